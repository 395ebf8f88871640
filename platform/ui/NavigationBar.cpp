/*
 * Lays out a navigation bar from the item at the top of its stack: a back button built from the
 * item below it, left items placed rightwards from the leading edge, right items placed leftwards
 * from the trailing edge, and the top item's title view centred. layoutSubviews records the gap
 * left between the two runs of items, which titleFrame reads afterwards, so a title frame reflects
 * the last layout. replaceItemViews then makes the bar's subviews match the views that layout
 * placed. The measured title width is cached by its text.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace morvix::platform {


// Only views still under this bar that the new list drops are removed, and only those not yet
// under it are added, so a view in both lists stays attached throughout; `current` ends as the
// wanted list.
void NavigationBar::replaceItemViews(View& bar, std::vector<std::shared_ptr<View>>& current, std::vector<std::shared_ptr<View>> wanted)
{
    std::unordered_set<const View*> kept;
    for (const auto& view : wanted)
        kept.insert(view.get());
    for (const auto& view : current) {
        if (view->superview().get() == &bar && !kept.contains(view.get()))
            view->removeFromSuperview();
    }
    for (const auto& view : wanted) {
        if (view->superview().get() != &bar)
            bar.addSubview(view);
    }
    current = std::move(wanted);
}

void NavigationBar::placeItem(const std::shared_ptr<BarButtonItem>& item, double x, double height)
{
    item->view()->setFrame(Rect(x, 0, item->layoutWidth(), height));
}

std::shared_ptr<NavigationBar> NavigationBar::create(const Rect& frame)
{
    return std::shared_ptr<NavigationBar>(new NavigationBar(frame));
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items)
{
    m_items = std::move(items);
    setNeedsLayout();
}

void NavigationBar::setBackgroundImage(std::shared_ptr<Image> image)
{
    m_backgroundImage = std::move(image);
    setNeedsDisplay();
}

void NavigationBar::layoutSubviews()
{
    auto top = topItem();
    auto back = backItem();
    // The back button is made anew on each layout; the previous one's view leaves the bar through
    // replaceItemViews, since it is not in the new list.
    m_backButton.reset();
    std::vector<std::shared_ptr<BarButtonItem>> left;
    std::vector<std::shared_ptr<BarButtonItem>> right;
    if (top) {
        // A back button needs an item below the top one and must not be hidden by the top item;
        // left items hide it unless they supplement it.
        bool showBack = back && !top->hidesBackButton() && (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
        if (showBack) {
            auto backTitle = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
            m_backButton = BarButtonItem::create(backTitle.empty() ? "Back" : backTitle);
            // A title that would crowd the bar's own title gives way to the plain word.
            if (m_backButton->layoutWidth() > bounds().width() / 3)
                m_backButton->setTitle("Back");
            // The action holds the bar weakly: the bar keeps the button through `m_backButton`, so
            // a strong capture would keep both alive.
            std::weak_ptr<View> weakSelf = std::static_pointer_cast<View>(shared_from_this());
            m_backButton->setAction([weakSelf](BarButtonItem&) {
                auto bar = std::static_pointer_cast<NavigationBar>(weakSelf.lock());
                if (bar && bar->onBack)
                    bar->onBack();
            });
            left.push_back(m_backButton);
        }
        for (const auto& item : top->leftBarButtonItems())
            left.push_back(item);
        right = top->rightBarButtonItems();
    }
    // Items that would start past the bar's far edge cannot be seen: they are neither measured
    // nor placed, however many there are.
    std::vector<std::shared_ptr<View>> views;
    double height = bounds().height();
    double x = kItemSpacing;
    for (const auto& item : left) {
        if (x >= bounds().width())
            break;
        placeItem(item, x, height);
        x += item->layoutWidth() + kItemSpacing;
        views.push_back(item->view());
    }
    double rightEdge = bounds().width() - kItemSpacing;
    for (const auto& item : right) {
        if (rightEdge <= 0)
            break;
        // Each right item is placed at the edge minus its width, so the first one listed ends up
        // rightmost.
        rightEdge -= item->layoutWidth();
        placeItem(item, rightEdge, height);
        rightEdge -= kItemSpacing;
        views.push_back(item->view());
    }
    // Here x is one spacing past the last left item and rightEdge one spacing before the last
    // right item; titleFrame fits the title between them.
    m_titleRoomLeft = x;
    m_titleRoomRight = rightEdge;
    if (top && top->titleView()) {
        auto title = top->titleView();
        Rect frame = title->frame();
        // The title view keeps its own size and is centred in the whole bar, not in the room
        // between items.
        title->setFrame(Rect((bounds().width() - frame.width()) / 2, (height - frame.height()) / 2, frame.width(), frame.height()));
        views.push_back(title);
    }
    replaceItemViews(*this, m_itemViews, std::move(views));
}

double NavigationBar::titleWidth(const std::string& title) const
{
    // Measures only when the text differs from the last one measured; the width is rounded up to a
    // whole unit.
    if (title != m_measuredTitle) {
        // One line, laid out only as far as a line can show.
        TextLayout measured(AttributedString(title, { .font = titleFont() }), { .wrapWidth = std::nullopt, .lineLimit = 1 });
        m_measuredTitle = title;
        m_measuredTitleWidth = std::ceil(measured.size().width);
    }
    return m_measuredTitleWidth;
}

Rect NavigationBar::titleFrame() const
{
    auto top = topItem();
    double room = m_titleRoomRight - m_titleRoomLeft;
    // Written as `!(room > 0)` so that a room that is not a number also gives an empty frame.
    if (!top || top->title().empty() || !(room > 0))
        return {};
    double height = bounds().height();
    double width = titleWidth(top->title());
    if (width >= room)
        return Rect(m_titleRoomLeft, 0, room, height);
    // Example: bar width 320, title width 100, room 60 to 200: the centred x of 110 is clamped to
    // at most 100, so the title ends at 200.
    double x = std::clamp((bounds().width() - width) / 2, m_titleRoomLeft, m_titleRoomRight - width);
    return Rect(x, 0, width, height);
}

} // namespace morvix::platform
