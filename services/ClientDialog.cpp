/*
 * Presents a platform alert on behalf of a remote peer, built from the title, message and up to
 * three button labels held as properties. Each `open` replaces any earlier alert with a fresh one
 * and records which button index stands for which button property. When that alert is dismissed,
 * "Selection" is fired if its listener flag is set, then "ClientDialogClose" if its flag is set.
 * Reopening, `destroy` and the destructor take the alert down silently: its delegate is cleared
 * first, so no event follows.
 */
#include "services/ClientDialog.h"

#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"

namespace morvix {

using platform::Value;

namespace {

constexpr EventDeclaration kSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .attributes = R"({"buttonType": string})",
    .note = "when the user dismisses the dialog with a button: \"buttonOk\", \"buttonCancel\" or \"buttonNeutral\"",
};
constexpr EventDeclaration kCloseEvent {
    .listen = "ClientDialogClose",
    .name = "ClientDialogClose",
    .note = "when the dialog goes away in any way (\"close\" included), after \"Selection\"",
};

constexpr std::string_view kAbout =
    "`severity` is any text (\"info\", \"warning\", \"error\"...): it is kept and read back by \"get\", and "
    "changes nothing in the dialog.";

} // namespace

// Built once: the base object's wire table plus the severity note and the two events.
const WireTable& ClientDialog::wire()
{
    static const WireTable table =
        WireTable::extend(BasicObject::wire()).about(kAbout).event(kSelectionEvent).event(kCloseEvent);
    return table;
}

ClientDialog::ClientDialog(CreationKey key, std::string objectId, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(objectId), std::move(client))
{
    registerSelector(&ClientDialog::open, "open");
    registerSelector(&ClientDialog::close, "close");
}

ClientDialog::~ClientDialog()
{
    takeDownSilently();
}

const PropertyTable& ClientDialog::properties()
{
    // Title and message go through setters so that an alert already built shows the change; the
    // other texts and the listener flags are bound straight to fields and read only at `open` or
    // dismissal.
    static const PropertyTable table = PropertyTable::extend<ClientDialog>(BasicObject::properties())
                                           .string("title", &ClientDialog::setTitle, &ClientDialog::title)
                                           .string("message", &ClientDialog::setMessage, &ClientDialog::message)
                                           .string("severity", &ClientDialog::m_severity, &ClientDialog::m_severity)
                                           .string("buttonOk", &ClientDialog::m_buttonOk, &ClientDialog::m_buttonOk)
                                           .string("buttonCancel", &ClientDialog::m_buttonCancel, &ClientDialog::m_buttonCancel)
                                           .string("buttonNeutral", &ClientDialog::m_buttonNeutral, &ClientDialog::m_buttonNeutral)
                                           .flag("selectionListener", &ClientDialog::m_selectionListener)
                                           .flag("clientDialogCloseListener", &ClientDialog::m_clientDialogCloseListener);
    return table;
}

const PropertyNames& ClientDialog::remoteObjectProperties()
{
    // The two listener flags are not in this list.
    static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(),
        { "title", "message", "severity", "buttonOk", "buttonCancel", "buttonNeutral" });
    return names;
}

void ClientDialog::setTitle(std::optional<std::string> title)
{
    m_title = std::move(title);
    // An absent title is shown as empty text rather than keeping the old one.
    if (m_alert)
        m_alert->setTitle(m_title.value_or(""));
}

void ClientDialog::setMessage(std::optional<std::string> message)
{
    m_message = std::move(message);
    if (m_alert)
        m_alert->setMessage(m_message.value_or(""));
}

void ClientDialog::open(const Value*)
{
    // A new alert from the current properties: opened twice, it shows its buttons once.
    takeDownSilently();
    auto self = std::static_pointer_cast<ClientDialog>(shared_from_this());
    m_alert = platform::AlertView::create(m_title.value_or(""), m_message.value_or(""), std::weak_ptr<platform::AlertViewDelegate>(self));
    // Indices come from the new alert, so entries from an earlier alert must not survive.
    m_buttonMapping.clear();
    // Buttons are added neutral, cancel, ok; the cancel index goes to the cancel button, or to ok
    // when there is no cancel. For example, with only neutral and ok set, ok becomes the cancel
    // button.
    if (m_buttonNeutral)
        m_buttonMapping[m_alert->addButton(*m_buttonNeutral)] = "buttonNeutral";
    if (m_buttonCancel) {
        int index = m_alert->addButton(*m_buttonCancel);
        m_buttonMapping[index] = "buttonCancel";
        m_alert->setCancelButtonIndex(index);
    }
    if (m_buttonOk) {
        int index = m_alert->addButton(*m_buttonOk);
        m_buttonMapping[index] = "buttonOk";
        if (!m_buttonCancel)
            m_alert->setCancelButtonIndex(index);
    }
    m_alert->show();
}

void ClientDialog::close(const Value*)
{
    // Index -1 is in no button mapping, so this dismissal never fires "Selection"; the delegate
    // stays attached here, unlike in `takeDownSilently`.
    if (m_alert && m_alert->isVisible())
        m_alert->dismissWithClickedButtonIndex(-1, false);
}

void ClientDialog::didDismissWithButtonIndex(platform::AlertView& alert, int index)
{
    // Ignores a callback from an alert that `open` has since replaced.
    if (&alert != m_alert.get())
        return;
    // "Selection" goes out before "ClientDialogClose", the order the close event's note gives.
    if (m_selectionListener) {
        auto found = m_buttonMapping.find(index);
        if (found != m_buttonMapping.end()) {
            Value attributes = Value::object();
            attributes["buttonType"] = found->second;
            Notifications::forObject(objectId())->fire(kSelectionEvent, std::move(attributes));
        }
    }
    if (m_clientDialogCloseListener)
        Notifications::forObject(objectId())->fire(kCloseEvent);
}

void ClientDialog::takeDownSilently()
{
    if (!m_alert)
        return;
    // `m_alert` is emptied before dismissing, and the delegate is cleared, so this dismissal
    // reaches `didDismissWithButtonIndex` as no current alert and fires nothing.
    auto alert = std::move(m_alert);
    alert->setDelegate({});
    if (alert->isVisible())
        alert->dismissWithClickedButtonIndex(-1, false);
}

void ClientDialog::destroy()
{
    takeDownSilently();
    RemoteClass::destroy();
}

} // namespace morvix
