/*
 * Implements the pop-up menu. `displayAt` records a one-point anchor and marks a show as pending.
 * At the end of processing, `processingFinished` builds a fresh action sheet from the current
 * `MenuItem` entries through `showMenu`, and the sheet's delegate callbacks pass a pick to its
 * item and send "Hide". The pending flag `m_show` is shared by `displayAt`, `updateOpenMenu` and
 * `showMenu`, so a sheet that is open while children change is closed and then rebuilt. Entries
 * are gathered anew both when buttons are built and when one is picked, so a button index maps to
 * the same sorted position both times.
 */
#include "widgets/containers/Menu.h"

#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "platform/foundation/DeviceInfo.h"
#include "widgets/containers/MenuItem.h"
#include "widgets/foundation/Display.h"
#include "widgets/text/Mnemonics.h"

#include <algorithm>

namespace morvix {

namespace {

float coordinate(const platform::Value* location, const char* key)
{
    // A null location, a non-object, a missing key or a non-numeric value all give 0, which
    // `displayAt` reads as "no anchor" only when both coordinates are 0.
    if (!location || !location->is_object() || !location->contains(key))
        return 0;
    return static_cast<float>(platform::numberValue((*location)[key]).value_or(0));
}

double orderOf(const MenuItem& item)
{
    // An item whose index is not a number sorts as 0.
    return platform::numberValue(item.index()).value_or(0);
}

constexpr EventDeclaration kShowEvent {
    .listen = "Show",
    .name = "Show",
    .note = "when the menu is asked to open (\"showMenu\", a context menu, a cascade item)",
};
constexpr EventDeclaration kHideEvent {
    .listen = "Hide",
    .name = "Hide",
    .note = "when the open menu goes away: an item was picked, \"Cancel\" was tapped, or it closed itself",
};

} // namespace

const WireTable& Menu::wire()
{
    // Built once on first use, from the base's table plus "Show" and "Hide".
    static const WireTable table = WireTable::extend(BasicObject::wire()).event(kShowEvent).event(kHideEvent);
    return table;
}

Menu::Menu(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
{
    registerSelector(&Menu::callShowMenu, "showMenu");
}

Menu::~Menu() = default;

const PropertyTable& Menu::properties()
{
    static const PropertyTable table = PropertyTable::extend<Menu>(BasicObject::properties())
                                           .boolean("enabled", &Menu::setEnabled, &Menu::enabled)
                                           .rect("position", &Menu::setPosition, &Menu::position)
                                           // A menu keeps no style: a set is taken and dropped,
                                           // a get answers nothing (null to the peer).
                                           .value("style", [](Menu&, std::optional<platform::Value>) {},
                                               [](const Menu&) { return std::optional<platform::Value>(); })
                                           .flag("showListener", &Menu::m_showListener)
                                           .flag("hideListener", &Menu::m_hideListener);
    return table;
}

const PropertyNames& Menu::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(), { "style" });
    return names;
}

std::optional<platform::Value> Menu::callShowMenu(const platform::Value* properties)
{
    // A call without properties passes a null value, so both coordinates come out 0 and the anchor
    // falls back to the cursor.
    displayAt(properties ? *properties : platform::Value());
    return std::nullopt;
}

void Menu::fire(const EventDeclaration& event)
{
    // Without a notification for this object, the event is dropped.
    if (auto notification = notificationForObject())
        notification->fire(event);
}

void Menu::displayAt(const platform::Value& location)
{
    platform::Point point { coordinate(&location, "x"), coordinate(&location, "y") };
    // Only both coordinates at 0 trigger the fallback: x = 0, y = 5 is kept as given. The cursor
    // is used only when the client's root object is a `Display`.
    if (point.x == 0 && point.y == 0) {
        auto client = this->client();
        if (auto display = std::dynamic_pointer_cast<Display>(client ? client->rootObject() : nullptr))
            point = display->cursorLocation();
    }
    m_position = { point.x, point.y, 1, 1 };
    // The sheet is built later, in `processingFinished`, not here.
    m_show = true;
    if (m_showListener)
        fire(kShowEvent);
}

std::vector<std::shared_ptr<MenuItem>> Menu::entries() const
{
    std::vector<std::shared_ptr<MenuItem>> items;
    for (const auto& child : objects()) {
        auto item = std::dynamic_pointer_cast<MenuItem>(child);
        if (item && item->isMenuEntry())
            items.push_back(std::move(item));
    }
    // Equal indices keep the order the items were added in.
    std::stable_sort(items.begin(), items.end(),
        [](const auto& a, const auto& b) { return orderOf(*a) < orderOf(*b); });
    return items;
}

void Menu::showMenu()
{
    // Cleared first, so the early return below still leaves no show pending.
    m_show = false;
    // Checked before replacement; it decides the animation argument passed to `showFromRect`.
    bool hadSheet = m_actionSheet != nullptr;
    // The old sheet is dropped, not dismissed.
    m_actionSheet = platform::ActionSheet::create("",
        std::static_pointer_cast<platform::ActionSheetDelegate>(std::static_pointer_cast<Menu>(shared_from_this())));
    m_actionSheet->setStyle(platform::ActionSheetStyle::BlackTranslucent);
    for (const auto& item : entries())
        m_actionSheet->addButton(Mnemonics::removeMnemonics(item->text()));
    // On a pad no Cancel button is added. Elsewhere its index is whatever `addButton` returned,
    // which makes it the last button.
    if (platform::DeviceInfo::current().idiom() != platform::DeviceIdiom::Pad)
        m_actionSheet->setCancelButtonIndex(m_actionSheet->addButton(kCancelTitle));
    // Only a pad menu with no entries ends up with no buttons and is not shown; elsewhere Cancel
    // alone keeps the sheet showable.
    if (m_actionSheet->buttonTitles().empty())
        return;
    // The anchor is a point of the page shown (a touch's, the display's last touch, the peer's
    // "x" and "y"), not of the page that was on top when the display was made.
    auto client = this->client();
    auto display = client ? client->rootObject() : nullptr;
    auto* widget = dynamic_cast<Display*>(display.get());
    // Animated only when no earlier sheet existed, so rebuilds after `updateOpenMenu` appear
    // without animation.
    m_actionSheet->showFromRect(m_position, widget ? widget->coordinateView() : nullptr, !hadSheet);
}

void Menu::updateOpenMenu()
{
    // Only a sheet on screen is refreshed: a menu that was closed stays closed until it is
    // asked to show again.
    if (!m_actionSheet || !m_actionSheet->isVisible())
        return;
    // Set before dismissing, so the next `processingFinished` rebuilds the sheet with the changed
    // entries.
    m_show = true;
    m_actionSheet->dismissWithClickedButtonIndex(-1, false);
}

bool Menu::processingFinished()
{
    if (m_show)
        showMenu();
    // The base's processing runs after the sheet is presented, and `true` is returned whether or
    // not a show was pending.
    RemoteClass::processingFinished();
    return true;
}

void Menu::addObject(std::shared_ptr<RemoteObject> child)
{
    RemoteClass::addObject(std::move(child));
    updateOpenMenu();
}

void Menu::destroy()
{
    if (isDisposed())
        return;
    // `m_actionSheet` is emptied before the dismissal, so nothing run from it can reach the old
    // sheet through the member.
    if (auto sheet = std::move(m_actionSheet))
        sheet->dismissWithClickedButtonIndex(-1, true);
    RemoteClass::destroy();
}

void Menu::clickedButtonAtIndex(platform::ActionSheet& sheet, int index)
{
    // Index -1 (as passed by `updateOpenMenu` and `destroy`) and the Cancel button select nothing.
    if (index < 0 || index == sheet.cancelButtonIndex())
        return;
    auto items = entries();
    // Entries are gathered again at pick time. An index past the current entries is ignored: with
    // 3 entries and Cancel at 3, Cancel returns above, and a stale index 5 falls through here.
    if (index < static_cast<int>(items.size()))
        items[static_cast<std::size_t>(index)]->itemSelected(m_position);
}

void Menu::willDismissWithButtonIndex(platform::ActionSheet&, int)
{
    // Sent for whatever index the sheet reports, the -1 dismissals included, while "Hide" is
    // listened for.
    if (m_hideListener)
        fire(kHideEvent);
}

} // namespace morvix
