/*
 * Shows a data source's items as cells placed by a flow layout inside a scroll view. `reloadData`
 * caches the item counts, `prepareLayout` has the layout work out frames and the content size, and
 * `tileCells` keeps `m_visible`, a map from (section, item) to cell, matching the items in the
 * bounds. Cells that leave the bounds go into pools by reuse identifier, and `dequeueReusableCell`
 * takes them back out. Insertions, deletions, reloads and moves collect in `m_pending` while a
 * batch is open and are applied when the outermost batch ends. Scrolling reaches the view through
 * `ScrollRelay`, and touches highlight and select the item under the first touch.
 */
#include "platform/ui/tables/CollectionView.h"

#include "platform/foundation/MainLoop.h"
#include "platform/ui/Touch.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/tables/CollectionViewCell.h"
#include "platform/ui/tables/CollectionViewFlowLayout.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace morvix::platform {

namespace {

// A batch names each item at most once on each side.
constexpr BatchUpdateCheck kBatchCheck("collection view", "items", BatchUpdateCheck::Repeats::Refused);

// A debug name for a cell: {0, 3} gives "item 3" and {2, 5} gives "item 2.5".
std::string itemName(IndexPath path)
{
    if (path.section == 0)
        return "item " + std::to_string(path.item);
    return "item " + std::to_string(path.section) + "." + std::to_string(path.item);
}

} // namespace

/// The scroll view's delegate: places the cells for the new offset and watches for a refresh
/// pull, then passes the call on to the collection view's delegate. Owned by the view, which the
/// scroll view's weak reference to it cannot outlive.
class CollectionView::ScrollRelay final : public ScrollViewDelegate {
public:
    explicit ScrollRelay(CollectionView& view) : m_view(view) { }

    // Cells are tiled for the new offset before the pull is checked and before the delegate is
    // told, so the delegate already sees the cells at the new offset.
    void scrollViewDidScroll(ScrollView& scrollView) override
    {
        m_view.m_deferredScroll.offsetChanged();
        m_view.tileCells();
        m_view.checkRefreshPull();
        if (auto delegate = m_view.m_delegate.lock())
            delegate->scrollViewDidScroll(scrollView);
    }
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override
    {
        // `checkRefreshPull` fires at most once per drag, and clearing the flag here lets the next
        // drag fire it again.
        m_view.m_pullTriggered = false;
        if (auto delegate = m_view.m_delegate.lock())
            delegate->scrollViewDidEndDragging(scrollView, willDecelerate);
    }
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override
    {
        if (auto delegate = m_view.m_delegate.lock())
            delegate->scrollViewDidEndDecelerating(scrollView);
    }

private:
    CollectionView& m_view;
};

std::shared_ptr<CollectionView> CollectionView::create(const Rect& frame)
{
    return std::shared_ptr<CollectionView>(new CollectionView(frame));
}

// Subclasses made by factories of their own get the relay too, so it is set up here.
CollectionView::CollectionView(const Rect& frame)
    : ScrollView(frame)
    , m_relay(std::make_shared<ScrollRelay>(*this))
    , m_layout(CollectionViewFlowLayout::create())
{
    ScrollView::setDelegate(m_relay);
}

CollectionView::~CollectionView() = default;

// MARK: Layout

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> layout, Animated)
{
    // A null layout is ignored and the current layout stays in use.
    if (!layout)
        return;
    m_layout = std::move(layout);
    // Before the first load only the layout is swapped; `reloadData` prepares it later.
    if (!m_loaded)
        return;
    prepareLayout();
    tileCells();
}

const CollectionFlowLayout& CollectionView::layout() const
{
    return m_layout->measures();
}

void CollectionView::setLayout(CollectionFlowLayout layout)
{
    m_layout->setMeasures(layout);
    if (!m_loaded)
        return;
    prepareLayout();
    tileCells();
}

void CollectionView::prepareLayout()
{
    // `layoutSubviews` compares the width against this value and prepares the layout again only
    // when the width has changed.
    m_preparedWidth = bounds().width();
    // The layout in use may be replaced while it asks the delegate; it stays alive until done.
    auto layout = m_layout;
    layout->prepare(*this);
    setContentSize(layout->contentSize());
}

std::optional<Rect> CollectionView::frameForItem(IndexPath indexPath) const
{
    return m_layout->frameForItem(indexPath);
}

// MARK: Cells

void CollectionView::registerCell(const std::string& identifier, CellFactory factory)
{
    // Registering an identifier that is already registered replaces its factory.
    m_factories[identifier] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier, IndexPath)
{
    auto pool = m_pools.find(identifier);
    // The pool works last in, first out: the cell enqueued most recently comes back first, after
    // `prepareForReuse`.
    if (pool != m_pools.end() && !pool->second.empty()) {
        auto cell = pool->second.back();
        pool->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto factory = m_factories.find(identifier);
    auto cell = factory != m_factories.end() && factory->second ? factory->second() : nullptr;
    // An unknown identifier, an empty factory or a factory that returns null is logged and gives
    // null, and `tileCells` then leaves that item without a cell.
    if (!cell) {
        std::fprintf(stderr, "collection view: no cell is registered for \"%s\"\n", identifier.c_str());
        return nullptr;
    }
    // Stamping the identifier is what lets `enqueue` pool this cell later.
    cell->m_reuseIdentifier = identifier;
    return cell;
}

void CollectionView::enqueue(const std::shared_ptr<View>& view)
{
    view->removeFromSuperview();
    auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view);
    // The view always leaves its superview, but only a `CollectionViewCell` with a non-empty
    // identifier is pooled; any other view is dropped.
    if (!cell || cell->reuseIdentifier().empty())
        return;
    // Clears the highlight so that a reused cell does not show an old press.
    cell->setHighlighted(false);
    m_pools[cell->reuseIdentifier()].push_back(cell);
}

// MARK: Items

void CollectionView::reloadData()
{
    // Counts every full reload, including those `applyBatch` falls back to.
    ++m_fullReloads;
    // Every visible cell goes back to its pool, and each item's cell is asked of the source again
    // by `tileCells`.
    auto shown = std::move(m_visible);
    m_visible.clear();
    for (const auto& [key, cell] : shown)
        enqueue(cell);
    // A press in progress is dropped, since its index path may now name a different item.
    m_touchItem.reset();
    loadCounts();
    // Set before the layout and tiling steps, because `tileCells` does nothing while the view is
    // not loaded.
    m_loaded = true;
    prepareLayout();
    tileCells();
}

void CollectionView::loadCounts()
{
    m_counts.clear();
    auto source = m_dataSource.lock();
    if (!source)
        return;
    // Negative counts from the source are treated as zero; for example, -3 sections gives none.
    int sections = std::max(source->numberOfSections(*this), 0);
    for (int section = 0; section < sections; ++section)
        m_counts.push_back(std::max(source->numberOfItems(*this, section), 0));
}

int CollectionView::numberOfItems(int section) const
{
    // A section out of range has zero items.
    if (section < 0 || section >= numberOfSections())
        return 0;
    return m_counts[static_cast<std::size_t>(section)];
}

std::vector<std::shared_ptr<View>> CollectionView::visibleCells() const
{
    std::vector<std::shared_ptr<View>> cells;
    for (const auto& [key, cell] : m_visible)
        cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const
{
    std::vector<IndexPath> paths;
    for (const auto& [key, cell] : m_visible)
        paths.push_back({ key.first, key.second });
    return paths;
}

std::shared_ptr<View> CollectionView::cellForItem(IndexPath indexPath) const
{
    auto found = m_visible.find({ indexPath.section, indexPath.item });
    return found == m_visible.end() ? nullptr : found->second;
}

std::optional<IndexPath> CollectionView::indexPathForItemAt(Point point) const
{
    return m_layout->itemAt(point);
}

void CollectionView::tileCells()
{
    // `m_tiling` keeps a call made while tiling is in progress from running a second pass over
    // `m_visible`.
    if (m_tiling || !m_loaded)
        return;
    m_tiling = true;
    // A list layout sizes the items it is about to show, which moves the ones below them.
    auto layout = m_layout;
    // The content size is taken only when items were sized, no batch is open and the layout was
    // not replaced during sizing.
    if (!isUpdating() && layout->sizeItemsIn(*this, bounds()) && layout == m_layout)
        setContentSize(layout->contentSize());
    std::set<Key> shown;
    for (IndexPath path : m_layout->itemsInRect(bounds()))
        shown.insert({ path.section, path.item });
    // Cells that have left the bounds are pooled before any new cell is asked for, so the source
    // can reuse them in this same pass.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        it = m_visible.erase(it);
        enqueue(cell);
    }
    auto source = m_dataSource.lock();
    for (const Key& key : shown) {
        IndexPath path { key.first, key.second };
        if (auto found = m_visible.find(key); found != m_visible.end()) {
            // A cell that is already shown is placed again, because sizing may have moved its
            // frame.
            placeCell(found->second, path);
            continue;
        }
        // An open batch keeps the items as they were: nothing is asked until it ends.
        if (isUpdating() || !source)
            continue;
        auto cell = source->cellForItem(*this, path);
        if (!cell)
            continue;
        m_visible[key] = cell;
        placeCell(cell, path);
    }
    placeRefreshControl();
    m_tiling = false;
}

void CollectionView::placeCell(const std::shared_ptr<View>& cell, IndexPath indexPath)
{
    // An item with no frame keeps the frame it had.
    if (auto frame = m_layout->frameForItem(indexPath))
        cell->setFrame(*frame);
    cell->setDebugName(itemName(indexPath));
    if (cell->superview().get() != this)
        addSubview(cell);
}

void CollectionView::scrollToItem(IndexPath indexPath, unsigned position, Animated animated)
{
    // The item is looked for when the scroll runs: before its first layout the view may not
    // have loaded its items.
    m_deferredScroll.request(*this, [this, indexPath, position, animated] { applyScroll(indexPath, position, animated); });
}

void CollectionView::applyScroll(IndexPath indexPath, unsigned position, Animated animated)
{
    // When the layout has no frame for the item, there is no offset and nothing scrolls.
    auto offset = offsetShowing(indexPath, position);
    // A list layout knows the items it has not sized by an estimate: those around the target
    // are sized first, and the target is placed by their sizes.
    auto layout = m_layout;
    // The offset is worked out twice: first to choose the rectangle to size, then again from the
    // sizes found there.
    if (offset && !isUpdating() && layout->sizeItemsIn(*this, Rect(*offset, bounds().size)) && layout == m_layout) {
        setContentSize(layout->contentSize());
        offset = offsetShowing(indexPath, position);
    }
    if (offset)
        setContentOffset(*offset, animated);
}

std::optional<Point> CollectionView::offsetShowing(IndexPath indexPath, unsigned position) const
{
    auto frame = m_layout->frameForItem(indexPath);
    if (!frame)
        return std::nullopt;
    namespace Position = CollectionViewScrollPosition;
    Point offset = contentOffset();
    Size size = bounds().size;
    // Top wins over CenteredVertically, which wins over Bottom, and with no vertical flag y stays
    // as it is. For example, an item with y 400 and height 100 centered in a 300-high view gives y
    // 450 - 150 = 300.
    if (position & Position::Top)
        offset.y = frame->y();
    else if (position & Position::CenteredVertically)
        offset.y = frame->midY() - size.height / 2;
    else if (position & Position::Bottom)
        offset.y = frame->maxY() - size.height;
    if (position & Position::Left)
        offset.x = frame->x();
    else if (position & Position::CenteredHorizontally)
        offset.x = frame->midX() - size.width / 2;
    else if (position & Position::Right)
        offset.x = frame->maxX() - size.width;
    Point lowest = minimumContentOffset();
    Point highest = maximumContentOffset();
    // The `std::max` keeps the upper bound from falling below the lower one when the content is
    // smaller than the view, since `std::clamp` needs lo <= hi. For example, lowest 0 and highest
    // -20 clamp to 0.
    return Point { std::clamp(offset.x, lowest.x, std::max(lowest.x, highest.x)),
        std::clamp(offset.y, lowest.y, std::max(lowest.y, highest.y)) };
}

void CollectionView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // On the first layout the items load when a data source is set and no batch is open.
    if (!m_loaded) {
        if (!isUpdating() && m_dataSource.lock())
            reloadData();
    } else if (bounds().width() != m_preparedWidth) {
        prepareLayout();
    }
    // The deferred scroll runs after the layout is prepared and before tiling, so the cells are
    // tiled at the scrolled offset.
    m_deferredScroll.run(*this);
    tileCells();
}

// MARK: Refresh

void CollectionView::placeRefreshControl()
{
    // Each refresh control is placed just above the content's origin, `kHeight` tall and as wide
    // as the view.
    for (const auto& subview : subviews()) {
        if (auto control = std::dynamic_pointer_cast<RefreshControl>(subview))
            control->setFrame({ 0, -RefreshControl::kHeight, bounds().width(), RefreshControl::kHeight });
    }
}

void CollectionView::checkRefreshPull()
{
    if (!isDragging()) {
        m_pullTriggered = false;
        return;
    }
    // Fires once the offset goes more than `kTriggerDistance` past the minimum offset; with a
    // minimum y of 0, any y below `-kTriggerDistance` fires.
    if (m_pullTriggered || contentOffset().y >= minimumContentOffset().y - RefreshControl::kTriggerDistance)
        return;
    auto subviews = this->subviews();
    auto control = std::find_if(subviews.begin(), subviews.end(),
        [](const auto& subview) { return std::dynamic_pointer_cast<RefreshControl>(subview) != nullptr; });
    if (control == subviews.end())
        return;
    // Set before the control is told, so one pull fires only once during a drag.
    m_pullTriggered = true;
    std::static_pointer_cast<RefreshControl>(*control)->pullTriggered();
}

// MARK: Batches

void CollectionView::performBatchUpdates(const std::function<void()>& updates, Completion completion)
{
    beginUpdates();
    if (updates)
        updates();
    endUpdates(std::move(completion));
}

void CollectionView::beginUpdates()
{
    // Only the outermost `beginUpdates` starts a new batch, and nested calls add to the same one.
    if (m_batchDepth++ == 0)
        m_pending = Batch {};
}

void CollectionView::endUpdates(Completion completion)
{
    // An `endUpdates` with no matching `beginUpdates` does nothing, and its completion is not
    // called.
    if (m_batchDepth == 0)
        return;
    if (--m_batchDepth == 0) {
        Batch batch = std::move(*m_pending);
        m_pending.reset();
        applyBatch(std::move(batch));
    }
    if (!completion)
        return;
    // Each completion runs on a later turn of the main loop, always with true, including
    // completions given to nested calls.
    MainLoop::main().post([completion = std::move(completion)] { completion(true); });
}

void CollectionView::record(const std::function<void(Batch&)>& change)
{
    // On its own this applies the change at once; inside an open batch it only adds the change to
    // that batch.
    beginUpdates();
    change(*m_pending);
    endUpdates({});
}

void CollectionView::insertItems(const std::vector<IndexPath>& paths)
{
    record([&](Batch& batch) { batch.inserts.insert(batch.inserts.end(), paths.begin(), paths.end()); });
}

void CollectionView::deleteItems(const std::vector<IndexPath>& paths)
{
    record([&](Batch& batch) { batch.deletes.insert(batch.deletes.end(), paths.begin(), paths.end()); });
}

void CollectionView::reloadItems(const std::vector<IndexPath>& paths)
{
    record([&](Batch& batch) { batch.reloads.insert(batch.reloads.end(), paths.begin(), paths.end()); });
}

void CollectionView::moveItem(IndexPath from, IndexPath to)
{
    record([&](Batch& batch) { batch.moves.emplace_back(from, to); });
}

void CollectionView::applyBatch(Batch batch)
{
    auto source = m_dataSource.lock();
    // Before the first load, or with no data source, a batch becomes a full reload.
    if (!m_loaded || !source) {
        reloadData();
        return;
    }
    auto counts = kBatchCheck.countsAfter(batch, numberOfSections(),
        [this](int section) { return numberOfItems(section); },
        [this, &source](int section) { return source->numberOfItems(*this, section); });
    // When `countsAfter` gives no counts, the batch is not applied item by item: `m_fallbacks`
    // counts it and everything reloads.
    if (!counts) {
        ++m_fallbacks;
        reloadData();
        return;
    }
    // Items that stay and items moved within their section keep their cells.
    std::map<Key, std::shared_ptr<View>> kept;
    for (const auto& [section, count] : *counts) {
        BatchUpdateCheck::Places places(batch, section, BatchUpdateCheck::Moves::Kept);
        BatchUpdateCheck::takeCells(batch, section, places, m_visible, kept, [this](const auto& cell) { enqueue(cell); });
    }
    // Cells that were kept return to `m_visible` under their keys after the batch.
    for (auto& [key, cell] : kept)
        m_visible[key] = std::move(cell);
    // Only the sections named in `counts` get new cached counts.
    for (const auto& [section, count] : *counts)
        m_counts[static_cast<std::size_t>(section)] = count;
    m_touchItem.reset();
    prepareLayout();
    m_appliedBatches.push_back(std::move(batch));
    // Tiling then asks the source for cells for inserted and reloaded items that lie in the
    // bounds.
    tileCells();
}

// MARK: Touches

std::optional<IndexPath> CollectionView::itemAtTouch(const TouchSet& touches) const
{
    // Only the first touch in the set is used, and an empty set names no item.
    if (touches.empty())
        return std::nullopt;
    return indexPathForItemAt((*touches.begin())->locationIn(this));
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event&)
{
    // The item is recorded even when it has no visible cell, but then it is not highlighted.
    m_touchItem = itemAtTouch(touches);
    if (!m_touchItem)
        return;
    if (auto cell = std::dynamic_pointer_cast<CollectionViewCell>(cellForItem(*m_touchItem)))
        cell->setHighlighted(true);
    if (auto delegate = m_delegate.lock())
        delegate->didHighlightItem(*this, *m_touchItem);
}

// Moving neither moves nor cancels the press; the item under the touch is compared only when the
// touch ends.
void CollectionView::touchesMoved(const TouchSet&, const Event&)
{
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event&)
{
    endTouch(true, touches);
}

void CollectionView::touchesCancelled(const TouchSet& touches, const Event&)
{
    endTouch(false, touches);
}

void CollectionView::endTouch(bool selects, const TouchSet& touches)
{
    if (!m_touchItem)
        return;
    IndexPath pressed = *m_touchItem;
    // Cleared before the cell and the delegate are told, so a second end for the same press
    // returns early.
    m_touchItem.reset();
    if (auto cell = std::dynamic_pointer_cast<CollectionViewCell>(cellForItem(pressed)))
        cell->setHighlighted(false);
    auto delegate = m_delegate.lock();
    if (delegate)
        delegate->didUnhighlightItem(*this, pressed);
    // Selects only when the touch ended rather than was cancelled, and was lifted over the pressed
    // item. For example, pressing item 0.3 and lifting over 0.4 unhighlights 0.3 and selects
    // nothing.
    if (selects && delegate && itemAtTouch(touches) == pressed)
        delegate->didSelectItem(*this, pressed);
}

} // namespace morvix::platform
