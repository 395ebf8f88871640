/*
 * Places a collection view's items in one of two modes chosen at each `prepare`. With no estimated
 * item height it works as a grid: `prepare` asks every section's count and every item's size,
 * flows the items left to right into rows that wrap at the inset width, and keeps every frame,
 * each section's tallest item and the content size. With an estimated height it works as a list:
 * `prepare` keeps only each section's count, inset and spacing, frames are worked out on demand
 * from the estimate plus the height changes of items sized so far, and `sizeItemsIn` asks the
 * delegate for the items in a rectangle. `frameForItem`, `itemsInRect` and `itemAt` answer from
 * whichever mode the last `prepare` chose.
 */
#include "platform/ui/tables/CollectionViewFlowLayout.h"

#include <algorithm>
#include <cmath>

namespace morvix::platform {

namespace {

// A size as the layout takes it: negative, NaN and endless lengths count as 0.
Size usableSize(Size size)
{
    // NaN fails `isfinite`, so it becomes 0 along with infinities; for example a width of -5 and
    // an endless height both become 0.
    auto length = [](double value) { return std::isfinite(value) ? std::max(0.0, value) : 0.0; };
    return { length(size.width), length(size.height) };
}

bool sharesArea(const Rect& frame, const Rect& rect)
{
    Rect overlap = frame.intersection(rect);
    // An item that only touches the rectangle along an edge counts as outside it, so an item whose
    // bottom equals the visible top gets no cell.
    return overlap.width() > 0 && overlap.height() > 0;
}

} // namespace

std::shared_ptr<CollectionViewFlowLayout> CollectionViewFlowLayout::create(CollectionFlowLayout measures)
{
    return std::shared_ptr<CollectionViewFlowLayout>(new CollectionViewFlowLayout(measures));
}

void CollectionViewFlowLayout::prepare(CollectionView& collectionView)
{
    // `sizeItemsIn` compares this count before and after asking the delegate, to notice a
    // `prepare` run from inside a delegate answer.
    ++m_preparations;
    // The mode follows the current measures, so new measures that set or clear the estimate switch
    // modes at the next `prepare`.
    m_lazy = m_measures.estimatedItemHeight > 0;
    // Frames are measured against the width at this moment and do not follow a later resize until
    // the layout is prepared again.
    m_width = collectionView.bounds().width();
    // The state of both modes is cleared, so the unused mode holds nothing; in list mode the grid
    // loop in `itemAt` therefore finds nothing.
    m_frames.clear();
    m_tallest.clear();
    m_list.clear();
    m_widestSized = 0;
    if (m_lazy)
        return prepareList(collectionView);
    m_frames.assign(static_cast<std::size_t>(collectionView.numberOfSections()), {});
    m_tallest.assign(m_frames.size(), 0);
    // The content width starts at the bounds width and only grows, to the right edge plus right
    // inset of the furthest item.
    m_contentSize = { m_width, 0 };
    double top = 0;
    for (int section = 0; section < collectionView.numberOfSections(); ++section)
        top = placeSection(collectionView, section, top, m_width);
    m_contentSize.height = top;
}

CollectionViewFlowLayout::SectionMeasures CollectionViewFlowLayout::sectionMeasures(CollectionView& collectionView, int section)
{
    SectionMeasures measures { m_measures.sectionInset, m_measures.minimumLineSpacing, m_measures.minimumInteritemSpacing };
    auto delegate = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(collectionView.delegate());
    if (!delegate)
        return measures;
    // Each measure falls back on its own, so a delegate may override the inset and leave both
    // spacings to the layout.
    measures.inset = delegate->insetForSection(collectionView, *this, section).value_or(measures.inset);
    measures.lineSpacing = delegate->minimumLineSpacing(collectionView, *this, section).value_or(measures.lineSpacing);
    measures.itemSpacing = delegate->minimumInteritemSpacing(collectionView, *this, section).value_or(measures.itemSpacing);
    return measures;
}

double CollectionViewFlowLayout::placeSection(CollectionView& collectionView, int section, double top, double width)
{
    auto delegate = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(collectionView.delegate());
    auto [inset, lineSpacing, itemSpacing] = sectionMeasures(collectionView, section);
    double right = width - inset.right;
    double x = inset.left;
    double rowTop = top + inset.top;
    double rowHeight = 0;
    bool rowEmpty = true;
    auto& frames = m_frames[static_cast<std::size_t>(section)];
    for (int item = 0; item < collectionView.numberOfItems(section); ++item) {
        std::optional<Size> asked = delegate ? delegate->sizeForItem(collectionView, *this, { section, item }) : std::nullopt;
        Size size = asked.value_or(m_measures.itemSize);
        size = { std::max(0.0, size.width), std::max(0.0, size.height) };
        // A row wraps only when it already holds an item, so an item wider than the row still gets
        // a row of its own. With width 320, no insets, 100-wide items and spacing 10: x runs 0,
        // 110, 220, then 330 + 100 > 320 starts a new row.
        if (!rowEmpty && x + size.width > right) {
            // The next row starts below the tallest item of the row just ended, plus the line
            // spacing.
            rowTop += rowHeight + lineSpacing;
            x = inset.left;
            rowHeight = 0;
        }
        frames.push_back({ x, rowTop, size.width, size.height });
        m_contentSize.width = std::max(m_contentSize.width, x + size.width + inset.right);
        x += size.width + itemSpacing;
        rowHeight = std::max(rowHeight, size.height);
        m_tallest[static_cast<std::size_t>(section)] = std::max(m_tallest[static_cast<std::size_t>(section)], size.height);
        rowEmpty = false;
    }
    // An empty section still takes its top and bottom insets.
    return rowTop + rowHeight + inset.bottom;
}

// MARK: A list sized as it shows

void CollectionViewFlowLayout::prepareList(CollectionView& collectionView)
{
    for (int section = 0; section < collectionView.numberOfSections(); ++section) {
        auto measures = sectionMeasures(collectionView, section);
        ListSection list;
        list.inset = measures.inset;
        // Rows never overlap, so that the items lie in order down the list.
        list.lineSpacing = measures.lineSpacing > 0 ? measures.lineSpacing : 0;
        list.count = collectionView.numberOfItems(section);
        m_list.push_back(std::move(list));
    }
    // No sizes are asked here; items are sized only later, by `sizeItemsIn`.
    placeListSections();
}

void CollectionViewFlowLayout::placeListSections()
{
    double estimate = m_measures.estimatedItemHeight;
    double top = 0;
    for (auto& section : m_list) {
        section.top = top;
        // `totalShift` is the sum of each sized item's height less the estimate. For example, 3
        // items estimated at 44 with spacing 0 and item 1 sized 60 give 132 + 16 = 148.
        double rows = section.count == 0 ? 0 : section.count * estimate + (section.count - 1) * section.lineSpacing + section.totalShift;
        top += section.inset.top + rows + section.inset.bottom;
    }
    // The content is never narrower than the bounds and widens to the widest sized item with its
    // insets.
    m_contentSize = { std::max(m_width, m_widestSized), top };
}

std::pair<Rect, bool> CollectionViewFlowLayout::listFrame(const ListSection& section, int item) const
{
    double estimate = m_measures.estimatedItemHeight;
    auto sized = std::lower_bound(section.sized.begin(), section.sized.end(), item,
        [](const SizedItem& entry, int wanted) { return entry.item < wanted; });
    // `sized` is ordered by item, so the first entry at or after the item carries the shift of all
    // sized items above it; with none, every sized item lies above and the whole shift applies.
    double shift = sized == section.sized.end() ? section.totalShift : sized->shift;
    double top = section.top + section.inset.top + item * (estimate + section.lineSpacing) + shift;
    // Only an exact match is flagged sized; every other item gets the full inset width and the
    // estimated height.
    if (sized != section.sized.end() && sized->item == item)
        return { Rect(section.inset.left, top, sized->size.width, sized->size.height), true };
    double width = std::max(0.0, m_width - section.inset.left - section.inset.right);
    return { Rect(section.inset.left, top, width, estimate), false };
}

int CollectionViewFlowLayout::firstItemEndingBelow(const ListSection& section, double y) const
{
    // Bottoms never go back up: each item starts where the one before ends, plus the spacing.
    int low = 0;
    int high = section.count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (listFrame(section, middle).first.maxY() > y)
            high = middle;
        else
            low = middle + 1;
    }
    // Gives `count` when no item ends below `y`.
    return low;
}

std::vector<IndexPath> CollectionViewFlowLayout::listItemsInRect(const Rect& rect, bool unsizedOnly) const
{
    std::vector<IndexPath> items;
    for (std::size_t index = 0; index < m_list.size(); ++index) {
        const auto& section = m_list[index];
        // Tops only grow, so the scan starts at the first item ending below the rectangle's top
        // and stops at the first item starting at or below its bottom.
        for (int item = firstItemEndingBelow(section, rect.y()); item < section.count; ++item) {
            auto [frame, sized] = listFrame(section, item);
            if (frame.y() >= rect.maxY())
                break;
            // With `unsizedOnly`, items already sized are skipped; `sizeItemsIn` uses this to find
            // the ones it still has to ask for.
            if (!(unsizedOnly && sized) && sharesArea(frame, rect))
                items.push_back({ static_cast<int>(index), item });
        }
    }
    return items;
}

bool CollectionViewFlowLayout::sizeItemsIn(CollectionView& collectionView, const Rect& rect)
{
    // A grid has sized every item in `prepare`, so there is nothing to ask.
    if (!m_lazy)
        return false;
    auto delegate = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(collectionView.delegate());
    int preparation = m_preparations;
    // The delegate is asked at most `kMaximumSizedPerCall` times per call, so items in the
    // rectangle can stay unsized when the budget runs out.
    int budget = kMaximumSizedPerCall;
    bool asked = false;
    // Sizes move the items below them: those that come into the rectangle are sized in turn.
    while (budget > 0) {
        auto wanted = listItemsInRect(rect, true);
        if (wanted.empty())
            break;
        if (wanted.size() > static_cast<std::size_t>(budget))
            wanted.resize(static_cast<std::size_t>(budget));
        budget -= static_cast<int>(wanted.size());
        std::vector<Size> sizes;
        for (IndexPath path : wanted) {
            auto answer = delegate ? delegate->sizeForItem(collectionView, *this, path) : std::nullopt;
            sizes.push_back(usableSize(answer.value_or(m_measures.itemSize)));
        }
        m_sizeRequests += static_cast<int>(wanted.size());
        asked = true;
        // The delegate may have prepared this layout anew meanwhile: its answers are then stale.
        if (m_preparations != preparation)
            return true;
        for (std::size_t index = 0; index < wanted.size(); ++index) {
            auto& section = m_list[static_cast<std::size_t>(wanted[index].section)];
            // The shift set here is only a placeholder; the loop below works out every shift
            // again.
            section.sized.push_back({ wanted[index].item, sizes[index], 0 });
            m_widestSized = std::max(m_widestSized, section.inset.left + sizes[index].width + section.inset.right);
        }
        // New entries were appended at the end, so each section is sorted again before its running
        // shifts and `totalShift` are rebuilt.
        for (auto& section : m_list) {
            std::sort(section.sized.begin(), section.sized.end(), [](const auto& a, const auto& b) { return a.item < b.item; });
            section.totalShift = 0;
            for (auto& sized : section.sized) {
                sized.shift = section.totalShift;
                section.totalShift += sized.size.height - m_measures.estimatedItemHeight;
            }
        }
        // Section tops and the content size follow the new heights; the next pass sees the items
        // that moved into the rectangle.
        placeListSections();
    }
    // True when the delegate was asked at least once, even if the answers were dropped as stale.
    return asked;
}

// MARK: Finding items

std::optional<Rect> CollectionViewFlowLayout::frameForItem(IndexPath indexPath) const
{
    if (m_lazy) {
        if (indexPath.section < 0 || indexPath.section >= static_cast<int>(m_list.size()))
            return std::nullopt;
        const auto& section = m_list[static_cast<std::size_t>(indexPath.section)];
        // Item counts are those recorded at the last `prepare`.
        if (indexPath.item < 0 || indexPath.item >= section.count)
            return std::nullopt;
        // An unsized item gives its estimated frame.
        return listFrame(section, indexPath.item).first;
    }
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(m_frames.size()))
        return std::nullopt;
    const auto& frames = m_frames[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.item < 0 || indexPath.item >= static_cast<int>(frames.size()))
        return std::nullopt;
    return frames[static_cast<std::size_t>(indexPath.item)];
}

std::vector<IndexPath> CollectionViewFlowLayout::itemsInRect(const Rect& rect) const
{
    if (m_lazy)
        return listItemsInRect(rect, false);
    std::vector<IndexPath> items;
    for (std::size_t section = 0; section < m_frames.size(); ++section) {
        const auto& frames = m_frames[section];
        // Row tops never go back up, and no item reaches further down than the section's tallest
        // from its top: the search skips what lies wholly above the rectangle.
        double from = rect.y() - m_tallest[section];
        auto first = std::lower_bound(frames.begin(), frames.end(), from,
            [](const Rect& frame, double y) { return frame.y() < y; });
        // The scan stops at the first frame whose top reaches the rectangle's bottom.
        for (auto it = first; it != frames.end() && it->y() < rect.maxY(); ++it) {
            if (sharesArea(*it, rect))
                items.push_back({ static_cast<int>(section), static_cast<int>(it - frames.begin()) });
        }
    }
    return items;
}

std::optional<IndexPath> CollectionViewFlowLayout::itemAt(Point point) const
{
    // This loop runs only in list mode; the grid loop below then finds nothing, because `m_frames`
    // stays empty.
    for (std::size_t index = 0; m_lazy && index < m_list.size(); ++index) {
        const auto& section = m_list[index];
        for (int item = firstItemEndingBelow(section, point.y); item < section.count; ++item) {
            Rect frame = listFrame(section, item).first;
            // Once an item starts below the point, no later item can contain it.
            if (frame.y() > point.y)
                break;
            if (frame.contains(point))
                return IndexPath { static_cast<int>(index), item };
        }
    }
    // A linear scan that returns the first frame containing the point; points in the gaps match
    // nothing.
    for (std::size_t section = 0; section < m_frames.size(); ++section) {
        const auto& frames = m_frames[section];
        for (std::size_t item = 0; item < frames.size(); ++item) {
            if (frames[item].contains(point))
                return IndexPath { static_cast<int>(section), static_cast<int>(item) };
        }
    }
    return std::nullopt;
}

} // namespace morvix::platform
