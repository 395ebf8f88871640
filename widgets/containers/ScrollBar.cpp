/*
 * Implements a bar that has no view of its own and instead registers itself in its parent's
 * horizontal or vertical slot through `ScrollBarParent`. Its direction comes from the style word
 * HORIZONTAL, read into `m_horizontal` whenever the style is set and used only when the parent
 * changes. `setParent` and `destroy` take the bar out of the old parent's slots by identity, so a
 * bar never clears a slot another bar holds. The style and the listener flag are read and written
 * under `m_mutex`; slot changes and `m_horizontal` are not.
 */
#include "widgets/containers/ScrollBar.h"

#include "widgets/containers/ScrollBarParent.h"
#include "widgets/foundation/StyleWords.h"

namespace morvix {

namespace {

constexpr StyleDeclaration kHorizontalStyle {
    .word = "HORIZONTAL",
    .effect = "the horizontal bar of its parent; without it, the vertical one (read when the bar joins its parent)",
};
constexpr std::string_view kAbout =
    "A bar has no view: it stands for the horizontal or the vertical bar of its parent, a `zub.widgets.ScrolledComposite`, "
    "`zub.widgets.Grid` or `zub.widgets.List`. A composite scrolls only while it has a bar; a grid or a list from its "
    "first bar on (a list only from a vertical one), even once the bar is destroyed. Under any other parent a bar does "
    "nothing.";
// The vertical bar is the one without HORIZONTAL; the word says so where a peer writes it.
constexpr StyleDeclaration kVerticalStyle {
    .word = "VERTICAL",
    .effect = "the vertical bar of its parent, as a bar without HORIZONTAL is",
};

} // namespace

// Fired by `ScrolledComposite::didScroll` on each movement, for bars whose listener flag is set.
const EventDeclaration ScrollBar::kSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .note = "on each movement of the scrolled composite the bar belongs to; the position goes with the composite's "
            "scheduled \"horizontalBar.selection\" or \"verticalBar.selection\"",
};

ScrollBar::~ScrollBar() = default;

const WireTable& ScrollBar::wire()
{
    // Declares both direction words, although only HORIZONTAL is tested when choosing a slot.
    static const WireTable table = WireTable::extend(BasicObject::wire())
                                       .about(kAbout)
                                       .style(kHorizontalStyle)
                                       .style(kVerticalStyle)
                                       .event(kSelectionEvent);
    return table;
}

const PropertyTable& ScrollBar::properties()
{
    static const PropertyTable table = PropertyTable::extend<ScrollBar>(BasicObject::properties())
                                           .array("style", &ScrollBar::setStyle, &ScrollBar::style)
                                           .boolean("visibility", &ScrollBar::setVisibility, &ScrollBar::visibility)
                                           .boolean("selectionListener", &ScrollBar::setSelectionListener,
                                               &ScrollBar::selectionListener);
    return table;
}

bool ScrollBar::selectionListener() const
{
    // Read by the composite on each movement, under the same mutex as the setter.
    std::lock_guard lock(m_mutex);
    return m_selectionListener;
}

void ScrollBar::setSelectionListener(bool listen)
{
    std::lock_guard lock(m_mutex);
    m_selectionListener = listen;
}

std::optional<platform::Value> ScrollBar::style() const
{
    std::lock_guard lock(m_mutex);
    return m_style;
}

void ScrollBar::setStyle(std::optional<platform::Value> style)
{
    {
        std::lock_guard lock(m_mutex);
        m_style = std::move(style);
    }
    // Read through `style()` once the scope has closed, since `style()` locks `m_mutex` again. A
    // style change after attaching does not move the bar between slots; only the next `setParent`
    // uses it.
    m_horizontal = styleHasWord(this->style(), kHorizontalStyle);
}

void ScrollBar::detachFrom(const std::shared_ptr<RemoteObject>& parent)
{
    // A parent without bar slots holds no reference to the bar, so there is nothing to clear; a
    // null parent also ends here.
    auto* slots = dynamic_cast<ScrollBarParent*>(parent.get());
    if (!slots)
        return;
    // Both slots, by identity: the style may have changed since the bar attached, and a later
    // bar of the same direction may have taken the slot.
    if (slots->horizontalScrollBar().get() == this)
        slots->setHorizontalScrollBar(nullptr);
    if (slots->verticalScrollBar().get() == this)
        slots->setVerticalScrollBar(nullptr);
}

void ScrollBar::setParent(std::shared_ptr<RemoteObject> parent)
{
    auto old = this->parent();
    RemoteClass::setParent(parent);
    // The base's `setParent` has already run. Setting the same parent again leaves the slots as
    // they are, even if the style has changed since.
    if (old == parent)
        return;
    // Leaves the old parent's slots before filling the new one's, so a bar moved between parents
    // sits in at most one of them.
    detachFrom(old);
    auto* slots = dynamic_cast<ScrollBarParent*>(parent.get());
    if (!slots)
        return;
    auto self = std::static_pointer_cast<ScrollBar>(shared_from_this());
    // A bar takes its slot even if another bar of that direction holds it; the earlier bar stays a
    // child but no longer fills the slot.
    if (m_horizontal)
        slots->setHorizontalScrollBar(self);
    else
        slots->setVerticalScrollBar(self);
}

void ScrollBar::destroy()
{
    if (isDisposed())
        return;
    // Done before the base's destroy, while `parent()` still names the parent whose slot must be
    // cleared.
    detachFrom(parent());
    RemoteClass::destroy();
}

} // namespace morvix
