/*
 * A widget that shows a list of items the peer describes, in a delegating collection view, and
 * lets the peer drive it by calls. The peer sets the item count with "reload" and changes items in
 * batches with "update". While the view builds its cells and sizes, the peer answers the events it
 * receives with "describeItem" and "addItem". Every change the peer asks for goes through
 * `applyOutsideLayout`, which runs it on a later turn of the main loop, in order, while the view
 * is asking (`AskingScope`) or while earlier changes still wait. Reloads are merged: the view
 * empties at once and reloads when the loop is idle, and it reports no items in between. An update
 * is checked by the bounds of its (start, count) pairs; one that does not fit becomes a full
 * reload.
 */
#include "widgets/lists/CollectionView.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/objects/RemoteException.h"
#include "core/objects/TypeConverter.h"
#include "core/outgoing/Notification.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/WireNumber.h"
#include "platform/graphics/AttributedString.h"
#include "platform/ui/Animator.h"
#include "platform/ui/controls/RefreshControl.h"
#include "widgets/delegating/DelegatingCollectionView.h"
#include "widgets/foundation/ViewPlacement.h"
#include "widgets/foundation/Widget.h"
#include "widgets/lists/CollectionViewListCell.h"
#include "widgets/text/FontHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvix {

using platform::IndexPath;
using platform::Value;

namespace {

/// The number under `key` (a boolean counts as one); none when absent or not a number.
std::optional<double> numberIn(const Value* arguments, const char* key)
{
    // A null or non-object argument has no keys, so it yields none as an absent key would.
    if (!arguments || !arguments->is_object())
        return std::nullopt;
    auto found = arguments->find(key);
    if (found == arguments->end() || !TypeConverter::isNumber(*found))
        return std::nullopt;
    return found->is_boolean() ? (found->get<bool>() ? 1.0 : 0.0) : found->get<double>();
}

// Starts and counts of update pairs are clamped here first: far past any count a view may hold,
// and small enough that sums of them cannot overflow.
constexpr std::int64_t kLargestRun = std::int64_t(1) << 40;

/// The (start, count) pairs of one key of an "update", read but not expanded: a peer names a
/// million items with two numbers, so the pairs are checked by their bounds before any item is
/// listed.
struct Runs {
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    std::int64_t total = 0; // the items of every pair, saturated at kLargestRun

    /// Every pair lies within [0, count), and together they name no more than `count` items
    /// (more would name one twice, which a batch refuses).
    bool within(std::int64_t count) const
    {
        // The total is checked as well as each pair, because pairs may overlap. With count 10, (8,
        // 2) and (0, 3) pass: the total is 5 and 8 + 2 = 10. Both values are at most kLargestRun,
        // so the sum cannot overflow.
        return total <= count && std::all_of(pairs.begin(), pairs.end(), [count](const auto& pair) {
            return pair.first >= 0 && pair.first + pair.second <= count;
        });
    }
    std::vector<IndexPath> paths() const
    {
        std::vector<IndexPath> result;
        // Call this only after `within` has passed: the total then bounds both the reservation and
        // each item, so the casts to int below stay within the view's count.
        result.reserve(static_cast<std::size_t>(total));
        for (const auto& [first, count] : pairs)
            for (std::int64_t item = first; item < first + count; ++item)
                result.push_back({ 0, static_cast<int>(item) });
        return result;
    }
};

/// The consecutive (start, count) pairs under `key`; a trailing number is ignored, and so is a
/// pair whose count is below 1 or that is not two numbers (a boolean counts as a number). Starts
/// and counts are truncated toward zero.
Runs runsOfPairs(const Value& arguments, const char* key)
{
    Runs runs;
    // When the arguments are not an object, `end()` stands for "not found", so the same test below
    // covers both cases.
    auto found = arguments.is_object() ? arguments.find(key) : arguments.end();
    if (found == arguments.end() || !found->is_array())
        return runs;
    const Value& pairs = *found;
    // `index + 1 < size` stops before an odd last element, which is dropped. For example, [0, 2,
    // 5] yields only (0, 2).
    for (std::size_t index = 0; index + 1 < pairs.size(); index += 2) {
        // The floor of a start is -1, not 0, so a negative start is not pulled into range;
        // `within` then refuses it, because it asks for first >= 0.
        auto first = platform::WireNumber::clampedCount(pairs[index], -1, kLargestRun);
        auto count = platform::WireNumber::clampedCount(pairs[index + 1], 0, kLargestRun);
        // A value that is not a number gives no result and is skipped, as is a count of 0.
        if (!first || !count || *count < 1)
            continue;
        runs.pairs.emplace_back(*first, *count);
        // The sum saturates. Two pairs of 2^40 items each give a total of 2^40, not 2^41.
        runs.total = std::min(runs.total + *count, kLargestRun);
    }
    return runs;
}

// This event is fired from both `cellForItem` and `sizeForItem`. The "describeItem" answer must
// come during the event, since the caller reads the stored type and height right after it.
constexpr EventDeclaration kRequestInfoEvent {
    .name = "requestinfo",
    .attributes = R"({"index": number})",
    .sentWithoutListen = true,
    .note = "before the cell of item \"index\" is made, and when the layout asks the item's size; the peer answers "
            "with the call \"describeItem\" within the event",
};
// It is fired by `fillCell` only for a cell that holds no widget; the "addItem" answer names the
// widget that cell takes.
constexpr EventDeclaration kCreateItemEvent {
    .listen = "createitem",
    .name = "createitem",
    .attributes = R"({"type": number})",
    .sentWithoutListen = true,
    .note = "when a cell without a widget is about to show, with the \"type\" the last \"describeItem\" gave ({} "
            "without one); the peer answers with \"addItem\". Listening changes nothing",
};
// It is fired for every cell the view hands out, whether the cell was just filled or reused.
constexpr EventDeclaration kPopulateItemEvent {
    .listen = "populateitem",
    .name = "populateitem",
    .attributes = R"({"index": number, "widget": id})",
    .sentWithoutListen = true,
    .note = "every time the cell of item \"index\" shows, with the widget it holds (null for none), for the peer to "
            "fill. Listening changes nothing",
};
// Unlike the events above, this one is sent only while `m_selectionListener` is set.
constexpr EventDeclaration kSelectionEvent {
    .listen = "selection",
    .name = "selection",
    .attributes = R"({"index": number})",
    .note = "when the user selects an item",
};
// It is fired by `refreshRequested`, and only while "refreshListener" is set.
constexpr EventDeclaration kRefreshEvent {
    .listen = "refresh",
    .name = "refresh",
    .note = "when the user pulls the refresh control (\"refreshEnabled\"); the peer ends it with \"refreshIndicator\" false",
};

} // namespace

// The table is built once, on first use, on top of Control's events.
const WireTable& CollectionView::wire()
{
    static const WireTable table = WireTable::extend(Control::wire())
                                       .event(kRequestInfoEvent)
                                       .event(kCreateItemEvent)
                                       .event(kPopulateItemEvent)
                                       .event(kSelectionEvent)
                                       .event(kRefreshEvent);
    return table;
}

/// Marks the widget as being asked by its view for as long as it lives.
class CollectionView::AskingScope {
public:
    // The counter allows nesting: when building a cell leads to a size request, both scopes count,
    // and changes stay deferred until both end.
    explicit AskingScope(CollectionView& widget) : m_widget(widget) { ++m_widget.m_asking; }
    ~AskingScope() { --m_widget.m_asking; }
    AskingScope(const AskingScope&) = delete;
    AskingScope& operator=(const AskingScope&) = delete;

private:
    CollectionView& m_widget;
};

// The "itemHeight" getter reports none while no height is set, rather than 0.
const PropertyTable& CollectionView::properties()
{
    static const PropertyTable table = PropertyTable::extend<CollectionView>(Control::properties())
                                           .number("itemHeight", &CollectionView::setItemHeight,
                                               [](const CollectionView& self) -> std::optional<Value> {
                                                   if (!self.itemHeight())
                                                       return std::nullopt;
                                                   return TypeConverter::floatNumber(*self.itemHeight());
                                               })
                                           .boolean("refreshEnabled", &CollectionView::setRefreshEnabled, &CollectionView::refreshEnabled)
                                           .boolean("refreshIndicator", &CollectionView::setRefreshIndicator, &CollectionView::refreshIndicator)
                                           .string("refreshMessage", &CollectionView::setRefreshMessage, &CollectionView::refreshMessage)
                                           .flag("refreshListener", &CollectionView::m_refreshListener)
                                           .flag("createitemListener", &CollectionView::m_createitemListener)
                                           .flag("populateitemListener", &CollectionView::m_populateitemListener);
    return table;
}

// These are the names of the properties added to Control's list.
const PropertyNames& CollectionView::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(Control::remoteObjectProperties(),
        { "itemHeight", "refreshEnabled", "refreshIndicator", "refreshMessage" });
    return names;
}

// The delegates are not set here, because `shared_from_this` is not usable until construction is
// done; `didConstruct` sets them.
CollectionView::CollectionView(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_collectionView(DelegatingCollectionView::create())
{
    m_collectionView->setBackgroundColor(platform::Color::clear());
    m_collectionView->setCollectionViewLayout(newLayout(), platform::Animated::No);
    setForeground(std::nullopt);
    // Binds each member call to its wire name; every call returns no value. The handler captures
    // `this`, so it lives with the widget's selectors.
    auto call = [this](void (CollectionView::*method)(const Value*), const char* name) {
        registerSelector(CallHandler([this, method](const Value* arguments) -> std::optional<Value> {
            (this->*method)(arguments);
            return std::nullopt;
        }),
            name);
    };
    call(&CollectionView::addItem, "addItem");
    call(&CollectionView::reload, "reload");
    call(&CollectionView::update, "update");
    call(&CollectionView::reveal, "reveal");
    call(&CollectionView::describeItem, "describeItem");
}

CollectionView::~CollectionView() = default;

// The layout delegate, data source and delegate get the widget as a shared pointer, which only
// exists once the widget is owned by one.
void CollectionView::didConstruct()
{
    RemoteClass::didConstruct();
    auto self = std::static_pointer_cast<CollectionView>(shared_from_this());
    m_collectionView->setLayoutDelegate(self);
    m_collectionView->setDataSource(std::static_pointer_cast<platform::CollectionViewDataSource>(self));
    m_collectionView->setDelegate(std::static_pointer_cast<platform::CollectionViewDelegate>(self));
}

std::shared_ptr<platform::View> CollectionView::view() const
{
    return m_collectionView;
}

// With no client left, the warning is dropped.
void CollectionView::warn(const std::string& message)
{
    if (auto client = this->client())
        client->log(LogEntry(message, LogEntry::Type::Warning));
}

// NaN, zero and negative heights become 0; any other height is clamped to [1, kMaximumItemHeight].
// Only a changed, non-negative value warns. For example, 0.5 becomes 1 with a warning, 0 stays 0
// silently, and -5 becomes 0 silently. NaN also warns, because NaN != 0 and !(NaN < 0) are both
// true.
double CollectionView::boundedItemHeight(double height, const char* what)
{
    // Negative heights have always meant no height; they pass without a word.
    bool none = std::isnan(height) || height <= 0;
    double bounded = none ? 0 : platform::WireNumber::clampedNumber(Value(height), 1.0, kMaximumItemHeight).value_or(0);
    if (bounded != height && !(height < 0))
        warn(platform::format("collection view %@: %@ %@ clamped to %@", objectId(), what, Value(height), Value(bounded)));
    return bounded;
}

void CollectionView::fire(const EventDeclaration& event, Value attributes)
{
    if (auto notification = notificationForObject())
        notification->fire(event, std::move(attributes));
}

// MARK: Properties

void CollectionView::setItemHeight(std::optional<Value> height)
{
    // The height is reset first, so a value that is not a number clears it instead of keeping the
    // old one.
    m_itemHeight.reset();
    if (auto number = height ? platform::numberValue(*height) : std::nullopt)
        m_itemHeight = boundedItemHeight(*number, "item height");
    // The layout is rebuilt, so the new estimate from `newLayout` takes effect.
    invalidateLayout();
}

void CollectionView::setForeground(std::optional<platform::Color> color)
{
    // Without a colour, the active colour is used, so the foreground is never unset; it also
    // serves as the highlight colour.
    RemoteClass::setForeground(color.value_or(FontHelper::activeColor()));
}

void CollectionView::setRefreshEnabled(bool enabled)
{
    // Setting the current state again does nothing, so the control is never made twice or removed
    // when absent.
    if (enabled == refreshEnabled())
        return;
    if (!enabled) {
        m_refreshControl->removeFromSuperview();
        m_refreshControl.reset();
        return;
    }
    // The target holds the widget weakly, so the control does not keep the widget alive.
    m_refreshControl = platform::RefreshControl::create();
    auto self = std::static_pointer_cast<CollectionView>(shared_from_this());
    std::weak_ptr<CollectionView> weak = self;
    m_refreshControl->addTarget(self, [weak](platform::Control&, const platform::Event*) {
        if (auto widget = weak.lock())
            widget->refreshRequested();
    }, platform::ControlEventValueChanged);
    // Index 0 puts the control beneath the cells.
    m_collectionView->insertSubview(m_refreshControl, 0);
    m_collectionView->setAlwaysBounceVertical(true);
    // The message stored while refresh was off goes onto the new control.
    setRefreshMessage(m_refreshMessage);
}

bool CollectionView::refreshIndicator() const
{
    return m_refreshControl && m_refreshControl->isRefreshing();
}

void CollectionView::setRefreshIndicator(bool refreshing)
{
    // With refresh off, nothing is stored, so a "refreshIndicator" set before "refreshEnabled" is
    // lost.
    if (!m_refreshControl)
        return;
    if (refreshing)
        m_refreshControl->beginRefreshing();
    else
        m_refreshControl->endRefreshing();
}

void CollectionView::setRefreshMessage(std::optional<std::string> message)
{
    m_refreshMessage = std::move(message);
    if (m_refreshControl)
        m_refreshControl->setAttributedTitle(platform::AttributedString(m_refreshMessage.value_or("")));
}

// A pull after the widget is disposed fires nothing.
void CollectionView::refreshRequested()
{
    if (m_refreshListener && !isDisposed())
        fire(kRefreshEvent);
}

// MARK: Life cycle

void CollectionView::setParent(std::shared_ptr<RemoteObject> parent)
{
    RemoteClass::setParent(std::move(parent));
    // `update` only queues batches while the widget has no parent; gaining a parent runs the
    // queued ones.
    if (this->parent())
        applyOutsideLayout([](CollectionView& widget) { widget.performUpdates(); });
}

// Item widths follow the view's width (see `sizeForItem`), so the layout is rebuilt when the size
// changes.
void CollectionView::sizeChanged(platform::Size size)
{
    invalidateLayout();
    RemoteClass::sizeChanged(size);
}

// The estimate falls back to kEstimatedItemHeight when the item height is unset or 0.
std::shared_ptr<platform::CollectionViewFlowLayout> CollectionView::newLayout() const
{
    // A list whose items are sized as they show: the others count at the item height.
    double estimate = m_itemHeight.value_or(0) > 0 ? *m_itemHeight : kEstimatedItemHeight;
    platform::CollectionFlowLayout measures;
    measures.estimatedItemHeight = estimate;
    return platform::CollectionViewFlowLayout::create(measures);
}

void CollectionView::invalidateLayout()
{
    // The offset is saved before the layout is replaced and put back afterwards, so the list does
    // not jump.
    platform::Point offset = m_collectionView->contentOffset();
    m_collectionView->setCollectionViewLayout(newLayout(), platform::Animated::Yes);
    m_collectionView->setContentOffset(offset, platform::Animated::No);
}

void CollectionView::destroy()
{
    // Destroying twice does nothing; queued batches are dropped, so a later `performUpdates` finds
    // none.
    if (isDisposed())
        return;
    RemoteClass::destroy();
    m_updates.clear();
    if (m_refreshControl)
        m_refreshControl->removeTarget(this, platform::ControlEventValueChanged);
}

// MARK: Calls

void CollectionView::applyOutsideLayout(std::function<void(CollectionView&)> change)
{
    // A change runs at once only when the view is not asking and nothing waits. Otherwise it
    // queues behind the waiting changes, so the order of calls is kept.
    if (m_asking == 0 && m_deferred.empty()) {
        change(*this);
        return;
    }
    m_deferred.push_back(std::move(change));
    // Only the first change that is deferred posts the drain; later ones are picked up by the same
    // drain.
    if (m_deferred.size() > 1)
        return;
    std::weak_ptr<CollectionView> weak = std::static_pointer_cast<CollectionView>(shared_from_this());
    // The drain holds the widget weakly; if the widget is gone, nothing runs.
    platform::MainLoop::main().post([weak] {
        auto widget = weak.lock();
        if (!widget)
            return;
        // Changes deferred meanwhile join the queue and run in this same turn, in order.
        while (!widget->m_deferred.empty()) {
            auto change = std::move(widget->m_deferred.front());
            widget->m_deferred.pop_front();
            change(*widget);
        }
    });
}

void CollectionView::addItem(const Value* arguments)
{
    // The pending id is cleared first, so an argument that names no widget leaves none for the
    // next cell; `fillCell` takes the id for one cell only.
    m_widgetForCell.clear();
    if (!arguments || !arguments->is_object())
        return;
    auto widget = arguments->find("widget");
    if (widget == arguments->end() || !widget->is_string())
        return;
    const auto& id = widget->get_ref<const std::string&>();
    // The widget goes into a cell of this view: one whose view holds this view, or the root
    // view, would be put inside itself.
    auto client = this->client();
    // The named widget's view is checked against this view before the id is kept. An id that names
    // no widget is kept without the check, and `fillCell` checks again.
    if (auto* named = dynamic_cast<Widget*>(client ? client->objectById(id).get() : nullptr))
        ViewPlacement::check(named->view().get(), m_collectionView.get(), client.get(), "widget", id, objectId());
    m_widgetForCell = id;
}

bool CollectionView::enclosesView(const RemoteObject& object) const
{
    auto* widget = dynamic_cast<const Widget*>(&object);
    // This is true only for a Widget whose view the placement rules refuse to put inside this
    // view.
    return widget && ViewPlacement::isRefused(widget->view().get(), m_collectionView.get(), client().get());
}

void CollectionView::describeItem(const Value* arguments)
{
    // Each answer replaces both values, so a missing "type" or "height" clears what an earlier
    // answer gave.
    m_itemType = numberIn(arguments, "type");
    m_currentItemHeight = numberIn(arguments, "height");
    if (m_currentItemHeight)
        m_currentItemHeight = boundedItemHeight(*m_currentItemHeight, "height of an item");
}

void CollectionView::reload(const Value* arguments)
{
    // Negative counts and what is no number count as 0; counts past what a view may hold fail.
    Value asked = arguments && arguments->is_object() ? arguments->value("items", Value()) : Value();
    // A negative count or a value that is not a number gives 0. A count above kMaximumItemCount
    // throws before anything changes, so the old count stays.
    auto count = platform::WireNumber::clampedCount(asked, 0, std::numeric_limits<std::int64_t>::max());
    if (count.value_or(0) > platform::WireNumber::kMaximumItemCount)
        RemoteException::throwIncorrectParameter("collection view %@ cannot hold %@ items", objectId(), asked);
    // The count is set when the change runs, not when the call arrives, so changes deferred
    // earlier still see the old count.
    applyOutsideLayout([items = count.value_or(0)](CollectionView& widget) {
        widget.m_itemCount = items;
        widget.scheduleReload();
    });
}

void CollectionView::scheduleReload()
{
    // Only the first reload before the view goes idle empties the view and posts the work. Three
    // "reload" calls in one message make one reload now and one when idle, with the last count.
    if (std::exchange(m_reloadPending, true))
        return;
    // The cells go at once, as at any reload, so that what the peer does next in its message
    // finds them gone; the view counts no items, and so asks nothing, until the reload is done.
    m_collectionView->reloadData();
    std::weak_ptr<CollectionView> weak = std::static_pointer_cast<CollectionView>(shared_from_this());
    // The idle reload also passes through `applyOutsideLayout`, so it waits while the view is
    // asking.
    platform::MainLoop::main().postIdle([weak] {
        if (auto widget = weak.lock())
            widget->applyOutsideLayout([](CollectionView& widget) { widget.reloadIfPending(); });
    });
}

void CollectionView::reloadIfPending()
{
    // The flag is cleared before `reloadData`, so `numberOfItems` reports the real count during
    // the reload.
    if (std::exchange(m_reloadPending, false) && !isDisposed())
        m_collectionView->reloadData();
}

void CollectionView::update(const Value* arguments)
{
    // A null argument is queued as an empty object, which makes an empty batch.
    m_updates.push_back(arguments ? *arguments : Value::object());
    if (parent())
        applyOutsideLayout([](CollectionView& widget) { widget.performUpdates(); });
}

void CollectionView::reveal(const Value* arguments)
{
    // `!(x >= 0)` also rejects NaN.
    auto index = numberIn(arguments, "index");
    if (!index || !(*index >= 0))
        return;
    applyOutsideLayout([index = std::trunc(*index)](CollectionView& widget) {
        // The index is checked against the count when the change runs, since changes deferred
        // before it may alter the count.
        if (index >= static_cast<double>(widget.m_itemCount))
            return;
        // A pending reload is done first, so the view holds the item before it scrolls to it.
        widget.reloadIfPending();
        namespace Position = platform::CollectionViewScrollPosition;
        widget.m_collectionView->scrollToItem({ 0, static_cast<int>(index) },
            Position::CenteredVertically | Position::CenteredHorizontally, platform::Animated::Yes);
    });
}

void CollectionView::performUpdates()
{
    // The list is taken out first. A batch can make the view ask for cells, and calls the peer
    // makes then add to a new list for a later run instead of to the one being read.
    auto updates = std::move(m_updates);
    m_updates.clear();
    if (isDisposed())
        return;
    // The batches name items as the reloads before them left them.
    reloadIfPending();
    for (const auto& arguments : updates)
        performUpdate(arguments);
}

void CollectionView::performUpdate(const Value& arguments)
{
    auto reloads = runsOfPairs(arguments, "reload");
    auto removals = runsOfPairs(arguments, "remove");
    auto inserts = runsOfPairs(arguments, "insert");
    std::int64_t before = m_itemCount;
    // Removals and reloads are checked against the count before the batch, inserts against the
    // count after it. With 10 items, removing 3 and inserting 5 gives 12. A count above
    // kMaximumItemCount is clamped, so `counted != after` and the batch does not fit.
    std::int64_t counted = std::max<std::int64_t>(0, before - removals.total + inserts.total);
    std::int64_t after = std::min(counted, platform::WireNumber::kMaximumItemCount);
    bool fits = counted == after && reloads.within(before) && removals.within(before) && inserts.within(after);
    std::optional<std::pair<int, int>> move;
    auto moveValue = arguments.is_object() ? arguments.find("move") : arguments.end();
    if (moveValue != arguments.end() && moveValue->is_array() && moveValue->size() == 2) {
        const Value& from = (*moveValue)[0];
        const Value& to = (*moveValue)[1];
        // An item of the view on its side: a whole number (a boolean counts) in [0, count).
        auto whole = [](const Value& value, std::int64_t count) -> std::optional<int> {
            // A count of 0 gives the range [0, -1], so no move is accepted. A fraction such as 1.5
            // is also refused. An invalid move is dropped without making the batch fail.
            auto number = platform::WireNumber::number(value, 0, static_cast<double>(count) - 1);
            if (!number || std::trunc(*number) != *number)
                return std::nullopt;
            return static_cast<int>(*number);
        };
        auto first = whole(from, before);
        auto second = whole(to, after);
        if (first && second)
            move = { *first, *second };
    }
    // The count is set even when the batch does not fit, so the full reload below shows the count
    // after the batch.
    m_itemCount = after;
    if (!fits) {
        // The arguments are logged by their size only: the peer chose them, and they can be long.
        warn(platform::format("collection view %@: update naming %@ reloads, %@ removals and %@ inserts lies outside its "
                              "%@ items; reloading all %@",
            objectId(), Value(reloads.total), Value(removals.total), Value(inserts.total), Value(before), Value(after)));
        m_collectionView->reloadData();
        return;
    }
    // Checked: every list below is no longer than the items the view holds.
    auto& view = *m_collectionView;
    // Inside the batch, the move goes first, then reloads, removals and inserts.
    view.performBatchUpdates([&] {
        if (move)
            view.moveItem({ 0, move->first }, { 0, move->second });
        if (!reloads.pairs.empty())
            view.reloadItems(reloads.paths());
        if (!removals.pairs.empty())
            view.deleteItems(removals.paths());
        if (!inserts.pairs.empty())
            view.insertItems(inserts.paths());
    });
}

// MARK: Data source and delegate

namespace {

/// A whole number goes on the wire as an integer, anything else as it is.
Value wireNumber(double number)
{
    // Below 9e15, a whole double is exact and fits int64, so 3.0 is sent as 3, while 2.5 and
    // larger numbers stay doubles.
    if (std::trunc(number) == number && std::abs(number) < 9.0e15)
        return Value(static_cast<std::int64_t>(number));
    return Value(number);
}

} // namespace

int CollectionView::numberOfItems(platform::CollectionView&, int section)
{
    // While a reload is pending, the view sees no items, so it asks for no cells or sizes.
    if (section != 0 || m_reloadPending)
        return 0;
    // The count is clamped into int for the view's signature.
    return static_cast<int>(std::clamp<std::int64_t>(m_itemCount, 0, std::numeric_limits<std::int32_t>::max()));
}

std::shared_ptr<platform::View> CollectionView::cellForItem(platform::CollectionView& view, IndexPath indexPath)
{
    // The scope covers both events, so calls the peer makes while answering them are deferred.
    AskingScope asking(*this);
    fire(kRequestInfoEvent, Value { { "index", indexPath.item } });
    double type = m_itemType.value_or(0);
    // The type becomes a reuse identifier: NaN and infinities become 0, the clamp keeps the cast
    // from overflowing, and 2.7 becomes "CollectionListCell2". Each identifier is registered once.
    std::int64_t kind = std::isfinite(type) ? static_cast<std::int64_t>(std::clamp(type, -9.0e18, 9.0e18)) : 0;
    std::string identifier = "CollectionListCell" + std::to_string(kind);
    if (m_registeredClasses.insert(identifier).second)
        view.registerCell(identifier, [] { return CollectionViewListCell::create(); });
    auto cell = std::dynamic_pointer_cast<CollectionViewListCell>(view.dequeueReusableCell(identifier, indexPath));
    if (!cell)
        return nullptr;
    // A cell keeps its widget while it waits for reuse, out of the view: the peer may have put
    // this view inside that widget meanwhile.
    if (cell->widget() && enclosesView(*cell->widget())) {
        warn("collection view " + objectId() + ": the widget " + cell->widgetId() + " of a cell holds the view; the item stays empty");
        return nullptr;
    }
    // A reused cell that already has a widget is only repopulated; "createitem" is fired only for
    // an empty cell.
    if (!cell->widget())
        fillCell(*cell);
    Value attributes { { "index", indexPath.item } };
    attributes["widget"] = cell->widget() ? Value(cell->widgetId()) : Value();
    fire(kPopulateItemEvent, std::move(attributes));
    return cell;
}

void CollectionView::fillCell(CollectionViewListCell& cell)
{
    // The peer's "addItem" answer, given during this event, sets the id that the next line takes.
    fire(kCreateItemEvent, m_itemType ? Value { { "type", wireNumber(*m_itemType) } } : Value());
    std::string id = std::exchange(m_widgetForCell, std::string());
    auto client = this->client();
    auto object = client && !id.empty() ? client->objectById(id) : nullptr;
    if (!object)
        return;
    // Checked again: the peer may have moved this view into the widget since it named it.
    if (enclosesView(*object))
        return warn("collection view " + objectId() + ": the widget " + id + " holds the view; the cell stays empty");
    cell.setWidget(object);
}

std::optional<platform::Size> CollectionView::sizeForItem(platform::CollectionView& view, platform::CollectionViewFlowLayout&,
    IndexPath indexPath)
{
    AskingScope asking(*this);
    fire(kRequestInfoEvent, Value { { "index", indexPath.item } });
    // The item's own height is used only when the last "describeItem" gave both a type and a
    // height. For example, {height: 40} without a type falls back to the widget's item height, or
    // 0.
    double height = m_currentItemHeight && m_itemType ? *m_currentItemHeight : m_itemHeight.value_or(0);
    return platform::Size { view.bounds().width(), platform::WireNumber::singlePrecision(height) };
}

std::optional<platform::EdgeInsets> CollectionView::insetForSection(platform::CollectionView&,
    platform::CollectionViewFlowLayout&, int)
{
    // Zero insets and spacings, here and below, make the items flush, one per row.
    return platform::EdgeInsets {};
}

std::optional<double> CollectionView::minimumLineSpacing(platform::CollectionView&, platform::CollectionViewFlowLayout&, int)
{
    return 0.0;
}

std::optional<double> CollectionView::minimumInteritemSpacing(platform::CollectionView&, platform::CollectionViewFlowLayout&, int)
{
    return 0.0;
}

void CollectionView::animateHighlight(IndexPath indexPath, std::optional<platform::Color> color)
{
    // An item with no visible cell gets no highlight.
    auto cell = m_collectionView->cellForItem(indexPath);
    if (!cell)
        return;
    platform::Animator::shared().animate(kHighlightDuration, 0, platform::AnimationOption::AllowUserInteraction,
        [&] { cell->setBackgroundColor(color); });
}

void CollectionView::didHighlightItem(platform::CollectionView&, IndexPath indexPath)
{
    // The highlight uses the foreground colour, which `setForeground` never leaves unset.
    animateHighlight(indexPath, foreground());
}

void CollectionView::didUnhighlightItem(platform::CollectionView&, IndexPath indexPath)
{
    animateHighlight(indexPath, platform::Color::clear());
}

void CollectionView::didSelectItem(platform::CollectionView&, IndexPath indexPath)
{
    // Selection is reported only while a listener is set.
    if (m_selectionListener)
        fire(kSelectionEvent, Value { { "index", indexPath.item } });
}

} // namespace morvix
