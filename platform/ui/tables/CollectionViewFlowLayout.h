#pragma once
// Places a collection view's items in rows, at sizes its delegate may give item by item.

#include "platform/ui/tables/CollectionView.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morvix::platform {

class CollectionViewFlowLayout;

/// A collection view delegate that may size the items and space the sections of a flow layout.
/// Every answer is optional; none takes the layout's own measure. Held weakly (it is the
/// collection view's delegate). Main thread.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual std::optional<Size> sizeForItem(CollectionView& collectionView, CollectionViewFlowLayout& layout,
        IndexPath indexPath)
    {
        (void)collectionView, (void)layout, (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSection(CollectionView& collectionView, CollectionViewFlowLayout& layout,
        int section)
    {
        (void)collectionView, (void)layout, (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacing(CollectionView& collectionView, CollectionViewFlowLayout& layout,
        int section)
    {
        (void)collectionView, (void)layout, (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacing(CollectionView& collectionView,
        CollectionViewFlowLayout& layout, int section)
    {
        (void)collectionView, (void)layout, (void)section;
        return std::nullopt;
    }
};

/// A vertical flow: the items of a section fill rows from left to right, `minimumInteritemSpacing`
/// apart, a row ending where the next item would pass the section's inset right edge (a row
/// always takes at least one item); rows are as high as their tallest item, which sets the others
/// at the row's top, and `minimumLineSpacing` apart; each section starts a new row inside its
/// insets.
///
/// Sizing, by the measures:
///  1. Without an estimated item height, `prepare` asks the delegate for every item's size (and
///     each section's insets and spacings) once and keeps the answers until the next `prepare`.
///  2. With one (`CollectionFlowLayout::estimatedItemHeight` above 0) the layout is a list: every
///     item has a row of its own at the section's left inset, rows are at least 0 apart, and
///     `prepare` asks the sections' insets and spacings but no item's size. `sizeItemsIn` asks
///     the sizes of the items a rectangle meets, at most `kMaximumSizedPerCall` of them per call,
///     and keeps them until the next `prepare`; an item not sized yet is `estimatedItemHeight`
///     high and as wide as its row. So the layout costs what the items shown cost, however many
///     there are, and its content size is an estimate until every item has been sized.
///
/// The collection view prepares its layout after a reload, after a batch, when the layout is
/// installed and when its width changes, and sizes the items it is about to show (scrolling asks
/// the sizes of the items it brings into view, and no others). A negative size counts as 0. The
/// content is as wide as the view, or wider when the items need it. Main thread only.
class CollectionViewFlowLayout final {
public:
    /// The most items one `sizeItemsIn` asks about: a rectangle crowded with items too thin to
    /// fill it gets the rest at later calls, as it scrolls.
    static constexpr int kMaximumSizedPerCall = 512;

    static std::shared_ptr<CollectionViewFlowLayout> create(CollectionFlowLayout measures = {});
    CollectionViewFlowLayout(const CollectionViewFlowLayout&) = delete;
    CollectionViewFlowLayout& operator=(const CollectionViewFlowLayout&) = delete;

    /// The measures taken where the delegate gives none. A change takes effect at the next
    /// `prepare`.
    const CollectionFlowLayout& measures() const { return m_measures; }
    void setMeasures(CollectionFlowLayout measures) { m_measures = measures; }
    /// Whether the layout sizes its items as they come into view (rule 2).
    bool sizesLazily() const { return m_lazy; }

    /// Places the items of `collectionView`'s sections, as the view counts them: every item, or
    /// (rule 2) none until it is sized.
    void prepare(CollectionView& collectionView);
    /// How many times `prepare` ran; for tests.
    int preparationCount() const { return m_preparations; }
    /// Rule 2: asks the delegate the sizes of the items `rect` meets that have none yet, again
    /// as the sizes move items into it, until none is left or `kMaximumSizedPerCall` were asked.
    /// Answers whether it asked any. Nothing under rule 1.
    bool sizeItemsIn(CollectionView& collectionView, const Rect& rect);
    /// How many item sizes the layout has asked its delegate for; for tests.
    int sizeRequests() const { return m_sizeRequests; }

    Size contentSize() const { return m_contentSize; }
    /// The item's frame in content coordinates (an estimate for an item not sized yet); none for
    /// an item the layout did not place.
    std::optional<Rect> frameForItem(IndexPath indexPath) const;
    /// The items whose frames share a positive area with `rect`, in order.
    std::vector<IndexPath> itemsInRect(const Rect& rect) const;
    /// The item whose frame contains `point`; none in the gaps.
    std::optional<IndexPath> itemAt(Point point) const;

private:
    /// An item of a list section that has been sized, with the sum of the differences from the
    /// estimated height of the sized items before it.
    struct SizedItem {
        int item = 0;
        Size size;
        double shift = 0;
    };
    /// A section of a list (rule 2).
    struct ListSection {
        EdgeInsets inset;
        double lineSpacing = 0;
        int count = 0;
        double top = 0; // where the section starts, its inset included
        std::vector<SizedItem> sized; // by item
        double totalShift = 0;
    };

    /// A section's insets and spacings, from the delegate or the measures.
    struct SectionMeasures {
        EdgeInsets inset;
        double lineSpacing = 0;
        double itemSpacing = 0;
    };

    explicit CollectionViewFlowLayout(CollectionFlowLayout measures) : m_measures(measures) { }
    SectionMeasures sectionMeasures(CollectionView& collectionView, int section);
    /// Places one section's items from `top`; answers where the next section starts.
    double placeSection(CollectionView& collectionView, int section, double top, double width);

    // Rule 2.
    void prepareList(CollectionView& collectionView);
    /// Sets the sections' tops and the content size from the sizes known now.
    void placeListSections();
    /// The item's frame, and whether it has been sized.
    std::pair<Rect, bool> listFrame(const ListSection& section, int item) const;
    /// The first item of the section whose bottom lies below `y`; the count when none does.
    int firstItemEndingBelow(const ListSection& section, double y) const;
    /// The items of the list that `rect` meets, by their frames now; with `unsizedOnly`, only
    /// those without a size.
    std::vector<IndexPath> listItemsInRect(const Rect& rect, bool unsizedOnly) const;

    CollectionFlowLayout m_measures;
    std::vector<std::vector<Rect>> m_frames;
    std::vector<double> m_tallest; // per section
    bool m_lazy = false;
    double m_width = 0;
    std::vector<ListSection> m_list;
    double m_widestSized = 0; // the widest sized item, with its insets
    Size m_contentSize;
    int m_preparations = 0;
    int m_sizeRequests = 0;
};

} // namespace morvix::platform
