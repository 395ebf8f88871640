/*
 * Builds bar items of four kinds (titled, image, system, custom view) through factories that fill
 * a default item, and gives each a view for a bar to lay out. `layoutWidth` picks the width from
 * the explicit width, the custom view or the measured title. The title's measure is cached in
 * `m_titleWidth` until the title, style or possible titles change. `view()` lazily makes a private
 * view that holds the item weakly and calls `tap()` when a touch is lifted inside it. Background
 * images and title colours are kept per control state, and a background image falls back to the
 * normal state's.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/foundation/MainLoop.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace morvix::platform {

namespace {

// The view of an item without a custom view: it takes the touches that land on it, and a
// touch lifted inside it taps the item, as a person's finger would.
class BarButtonItemView final : public View {
public:
    // The item is held weakly, so the view does not keep its item alive, and once the item is gone
    // the view ignores touches.
    static std::shared_ptr<BarButtonItemView> create(const Rect& frame, std::weak_ptr<BarButtonItem> item)
    {
        std::shared_ptr<BarButtonItemView> view(new BarButtonItemView(frame));
        view->m_item = std::move(item);
        return view;
    }
    const char* className() const override { return "BarButtonItemView"; }
    // Began, moved and cancelled do nothing: only where the touch ends decides whether the item is
    // tapped.
    void touchesBegan(const TouchSet&, const Event&) override { }
    void touchesMoved(const TouchSet&, const Event&) override { }
    void touchesCancelled(const TouchSet&, const Event&) override { }
    void touchesEnded(const TouchSet& touches, const Event&) override
    {
        auto item = m_item.lock();
        // Only the first touch of the set is tested, converted into this view's coordinates and
        // checked against its bounds.
        if (!item || touches.empty() || !bounds().contains(touches.front()->locationIn(this)))
            return;
        item->tap();
    }

private:
    explicit BarButtonItemView(const Rect& frame) : View(frame) { }
    std::weak_ptr<BarButtonItem> m_item;
};

} // namespace

// Every factory returns a shared pointer because `view()` and `tap()` rely on `weak_from_this` and
// `shared_from_this`.
std::shared_ptr<BarButtonItem> BarButtonItem::create(std::string title, BarButtonStyle style)
{
    std::shared_ptr<BarButtonItem> item(new BarButtonItem);
    item->m_title = std::move(title);
    item->m_style = style;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithImage(std::shared_ptr<Image> image, BarButtonStyle style)
{
    std::shared_ptr<BarButtonItem> item(new BarButtonItem);
    item->m_image = std::move(image);
    item->m_style = style;
    return item;
}

// A system item has no title, so `shownTitle` falls back to the item's word.
std::shared_ptr<BarButtonItem> BarButtonItem::createSystem(BarButtonSystemItem systemItem)
{
    std::shared_ptr<BarButtonItem> item(new BarButtonItem);
    item->m_systemItem = systemItem;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithCustomView(std::shared_ptr<View> view)
{
    std::shared_ptr<BarButtonItem> item(new BarButtonItem);
    item->m_customView = std::move(view);
    return item;
}

// Clearing the cached width makes the next `layoutWidth` measure again; `setStyle` and
// `setPossibleTitles` do the same, since boldness and the set of titles change the measure.
void BarButtonItem::setTitle(std::string title)
{
    m_title = std::move(title);
    m_titleWidth.reset();
}

void BarButtonItem::setStyle(BarButtonStyle style)
{
    m_style = style;
    m_titleWidth.reset();
}

void BarButtonItem::setPossibleTitles(std::set<std::string> titles)
{
    m_possibleTitles = std::move(titles);
    m_titleWidth.reset();
}

// The made view is dropped so that, if the custom view is later cleared, `view()` builds a new
// default view.
void BarButtonItem::setCustomView(std::shared_ptr<View> view)
{
    m_customView = std::move(view);
    m_view.reset();
}

std::optional<Color> BarButtonItem::titleColor(ControlState state) const
{
    auto found = m_titleColors.find(state);
    if (found == m_titleColors.end())
        return std::nullopt;
    return found->second;
}

// Passing no colour removes the state's entry, so `titleColor` then reports none for it.
void BarButtonItem::setTitleColor(std::optional<Color> color, ControlState state)
{
    if (color)
        m_titleColors[state] = *color;
    else
        m_titleColors.erase(state);
}

std::shared_ptr<Image> BarButtonItem::backgroundImage(ControlState state) const
{
    auto found = m_backgroundImages.find(state);
    // Example: asking for a highlighted image with only a normal one set returns the normal one;
    // with none set, null.
    if (found == m_backgroundImages.end() && state != ControlState::Normal)
        found = m_backgroundImages.find(ControlState::Normal);
    return found == m_backgroundImages.end() ? nullptr : found->second;
}

void BarButtonItem::setBackgroundImage(std::shared_ptr<Image> image, ControlState state)
{
    if (image)
        m_backgroundImages[state] = std::move(image);
    else
        m_backgroundImages.erase(state);
}

// Example: a view 44 high at y 0 gives a frame 30 high at y 7; a view 20 high keeps its own height
// and y.
Rect BarButtonItem::backgroundFrame()
{
    Rect frame = view()->frame();
    double height = std::min(kBackgroundHeight, frame.height());
    return { frame.x(), frame.y() + (frame.height() - height) / 2, frame.width(), height };
}

void BarButtonItem::setTarget(std::weak_ptr<void> owner, Action action)
{
    // An owned action ignores `m_owner`; a target action runs only while `owner` can still be
    // locked.
    m_ownedAction = false;
    m_owner = std::move(owner);
    m_action = std::move(action);
}

void BarButtonItem::setAction(Action action)
{
    m_ownedAction = true;
    m_owner.reset();
    m_action = std::move(action);
}

namespace {

const char* systemItemWord(BarButtonSystemItem item)
{
    switch (item) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "+";
    case BarButtonSystemItem::FlexibleSpace: return "";
    case BarButtonSystemItem::FixedSpace: return "";
    case BarButtonSystemItem::Compose: return "Compose";
    case BarButtonSystemItem::Reply: return "Reply";
    case BarButtonSystemItem::Action: return "Share";
    case BarButtonSystemItem::Organize: return "Organize";
    case BarButtonSystemItem::Bookmarks: return "Bookmarks";
    case BarButtonSystemItem::Search: return "Search";
    case BarButtonSystemItem::Refresh: return "Refresh";
    case BarButtonSystemItem::Stop: return "Stop";
    case BarButtonSystemItem::Camera: return "Camera";
    case BarButtonSystemItem::Trash: return "Trash";
    case BarButtonSystemItem::Play: return "Play";
    case BarButtonSystemItem::Pause: return "Pause";
    case BarButtonSystemItem::Rewind: return "Rewind";
    case BarButtonSystemItem::FastForward: return "Forward";
    }
    return "";
}

} // namespace

std::string BarButtonItem::shownTitle() const
{
    // An explicit title wins over the system word, and a non-system item returns its title even
    // when empty.
    if (!m_title.empty() || !m_systemItem)
        return m_title;
    return systemItemWord(*m_systemItem);
}

bool BarButtonItem::hasBoldTitle() const
{
    return m_style == BarButtonStyle::Done || m_systemItem == BarButtonSystemItem::Done;
}

double BarButtonItem::layoutWidth() const
{
    // The flexible space is tested first, so it stays 0 even with an explicit width.
    if (isFlexibleSpace())
        return 0;
    if (m_width > 0)
        return m_width;
    if (m_customView)
        return m_customView->frame().width();
    std::string shown = shownTitle();
    if (shown.empty())
        return kDefaultWidth;
    if (!m_titleWidth) {
        // The bar draws one line of a title: a title of many lines, or one line longer than any
        // bar, is laid out only as far as that line shows.
        Font font = Font::system(kTitleFontSize, { .bold = hasBoldTitle() });
        auto measure = [&](const std::string& text) {
            return TextLayout(AttributedString(text, { .font = font }), { .wrapWidth = std::nullopt, .lineLimit = 1 }).size().width;
        };
        double title = measure(shown);
        // A possible title equal to the shown one is not measured again; the cache ends up holding
        // the widest measure.
        for (const auto& possible : m_possibleTitles)
            title = possible == shown ? title : std::max(title, measure(possible));
        m_titleWidth = title;
    }
    // Example: a title measuring 30.2 becomes 31 + 16 = 47; a system "+" measuring 10 becomes 26,
    // then 44.
    double width = std::ceil(*m_titleWidth) + 2 * kTitleMargin;
    // A system item's word may be short ("+"): it keeps the width of a touch.
    return m_title.empty() ? std::max(width, kDefaultWidth) : width;
}

std::shared_ptr<View> BarButtonItem::view()
{
    if (m_customView)
        return m_customView;
    if (!m_view) {
        // The view's width is fixed from `layoutWidth` when it is made, and its height is 44.
        m_view = BarButtonItemView::create(Rect(0, 0, layoutWidth(), 44), weak_from_this());
        m_view->setDebugName(m_title);
    }
    return m_view;
}

bool BarButtonItem::tap()
{
    assertOnMainThread();
    if (!m_enabled || !m_action)
        return false;
    if (!m_ownedAction && !m_owner.lock())
        return false;
    // Holding a strong reference keeps the item alive even if the action drops the last outside
    // reference to it.
    auto keep = shared_from_this();
    // Copying the action lets it call `setAction` or `setTarget` without destroying the function
    // that is running.
    auto action = m_action;
    action(*this);
    return true;
}

} // namespace morvix::platform
