/*
 * Implements the combo box: a button titled with the selected item that opens a sheet string
 * picker when tapped and reports the user's pick back to the peer. The items and the index live
 * under `m_mutex`, and each setter copies what it needs under the lock and applies titles or
 * picker rows only after releasing it. A change of items flows through `setItems`, then
 * `updateSelectionIndex` and `setSelectionIndex`, down to `applySelectionTitle`. A tap flows
 * through `buttonUp`, then `pickerViewDidSelectRow` and `didSelectRow`, to `sendSelection`.
 * `didConstruct` must run before any of this, because it wires the button's delegate, tap target
 * and orientation observer. The static helpers take the button and renderer as arguments, so they
 * need no combo instance.
 */
#include "widgets/controls/Combo.h"

#include "Libraries/SheetPicker/Pickers/SheetStringPicker.h"
#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/controls/Label.h"
#include "widgets/controls/Scale.h"
#include "widgets/delegating/DelegatingButton.h"
#include "widgets/text/FontHelper.h"

#include <algorithm>

namespace morvix {

using platform::ControlState;
using platform::Value;

namespace {

// The same values serve as the content insets and as the stretch caps of the background images, so
// the title margins and the fixed, unstretched parts of each image agree.
constexpr platform::EdgeInsets kButtonInsets { 6, 6, 6, 20 };

// Fired with the picked index as its attribute; when listened, it takes precedence over
// "DefaultSelection".
constexpr EventDeclaration kSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .attributes = R"({"selectionIndex": number})",
    .note = "after the three properties, when the user picks an item, with its index",
};
constexpr EventDeclaration kDefaultSelectionEvent {
    .listen = "DefaultSelection",
    .name = "DefaultSelection",
    .note = "after the three properties, when the user picks an item and \"Selection\" is not listened",
};
// Added to the pick's message before any event is fired, together with the other two reports.
constexpr ReportDeclaration kListVisibleReport {
    .name = "listVisible",
    .kind = "boolean",
    .note = "false, when the user picks an item: with the event, else scheduled",
};
constexpr ReportDeclaration kSelectionReport {
    .name = "selection",
    .kind = "[0, length]",
    .note = "the picked item's text as a text selection, 0 to its length in UTF-16 code units, with \"listVisible\"",
};
constexpr ReportDeclaration kSelectionIndexReport {
    .name = "selectionIndex",
    .kind = "number",
    .note = "the picked item's index, with \"listVisible\"",
};

} // namespace

// Built once on the first call as a function-local static, extending `Control`'s table with the
// pick's events and reports.
const WireTable& Combo::wire()
{
    static const WireTable table = WireTable::extend(Control::wire())
                                       .event(kSelectionEvent)
                                       .event(kDefaultSelectionEvent)
                                       .report(kListVisibleReport)
                                       .report(kSelectionReport)
                                       .report(kSelectionIndexReport);
    return table;
}

const PropertyTable& Combo::properties()
{
    // Built once as a function-local static. "items" reads a copy taken under the lock. "enabled"
    // reads the button's own state. "background" reads `m_internalBackground`, so a null that was
    // set reads back as null even though white is shown.
    static const PropertyTable table = PropertyTable::extend<Combo>(Control::properties())
                                           .array("items", &Combo::setItems,
                                               [](const Combo& self) {
                                                   Value items = Value::array();
                                                   for (auto& item : self.items())
                                                       items.push_back(item);
                                                   return std::optional<Value>(std::move(items));
                                               })
                                           .number("selectionIndex", &Combo::setSelectionIndex,
                                               [](const Combo& self) { return std::optional<Value>(self.selectionIndex()); })
                                           .string("text", &Combo::setText,
                                               [](const Combo& self) { return std::optional<std::string>(self.text()); })
                                           .string("toolTip", &Combo::setToolTip, &Combo::toolTip)
                                           .boolean("enabled", &Combo::setEnabled, &Combo::buttonEnabled)
                                           .font("font", &Combo::setFont, &Combo::currentFont)
                                           .color("foreground", &Combo::setForeground, &Combo::foreground)
                                           .color("background", &Combo::setBackground, &Combo::internalBackground);
    return table;
}

const PropertyNames& Combo::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(Control::remoteObjectProperties(),
        { "text", "toolTip", "enabled", "selectionIndex", "items", "font" });
    return names;
}

// Only the button is made here; wiring that needs `shared_from_this` waits for `didConstruct`,
// since the object is not yet owned by a shared pointer during construction.
Combo::Combo(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_button(DelegatingButton::create(platform::ButtonType::Custom))
{
    initializeButton(*m_button);
}

Combo::~Combo() = default;

void Combo::didConstruct()
{
    RemoteClass::didConstruct();
    // From here on the object is owned by a shared pointer, so the delegate can be set and a weak
    // handle taken.
    auto self = std::static_pointer_cast<Combo>(shared_from_this());
    m_button->setDelegate(self);
    std::weak_ptr<Combo> weak = self;
    // The tap closure holds only a weak pointer, so the button's target does not keep the combo
    // alive; a tap after the combo is gone does nothing.
    m_button->addTarget(self, [weak](platform::Control&, const platform::Event*) {
        if (auto combo = weak.lock())
            combo->buttonUp();
    }, platform::ControlEventTouchUpInside);
    // The setters run once with null, which shows the default font, title colour, dots colour and
    // white background.
    setFont(std::nullopt);
    setForeground(std::nullopt);
    setBackground(std::nullopt);
    // The token is kept so that `destroy` can stop the observer; every orientation change
    // dismisses an open picker without reporting.
    m_rotationObserver = platform::NotificationCenter::defaultCenter()->addObserver(
        platform::DeviceInfo::kOrientationDidChangeNotification, nullptr, [weak](const platform::Notification&) {
            if (auto combo = weak.lock())
                combo->close();
        });
}

std::shared_ptr<platform::View> Combo::view() const
{
    return m_button;
}

// MARK: The shared picker button

void Combo::initializeButton(DelegatingButton& button)
{
    button.setClipsToBounds(true);
    button.setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
    button.titleLabel()->setBackgroundColor(platform::Color::clear());
    button.setTitle("", ControlState::Normal);
    button.setUserInteractionEnabled(true);
    button.layer().setBorderColor(platform::Color::fromRGBA(2 / 3.0f, 2 / 3.0f, 2 / 3.0f));
    // Only a scale of exactly 1 selects the larger radius and the thicker border.
    bool unitScale = platform::Screen::main().scale() == 1.0;
    button.layer().setCornerRadius(unitScale ? 8 : 5);
    button.layer().setBorderWidth(unitScale ? 0.6 : 0.4);
    button.setContentEdgeInsets(kButtonInsets);
    button.setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
}

void Combo::applyForeground(DelegatingButton& button, ComboImageRenderer& renderer, const std::optional<platform::Color>& color)
{
    // The title and the dots fall back to different defaults when no colour is given. The images
    // are rendered again because the renderer's colour changed.
    button.setTitleColor(color.value_or(FontHelper::textColor()), ControlState::Normal);
    renderer.setForeground(color.value_or(FontHelper::activeColor()));
    updateButtonImages(button, renderer);
}

void Combo::updateButtonImages(DelegatingButton& button, const ComboImageRenderer& renderer)
{
    auto resizable = [](const std::shared_ptr<platform::Image>& image) {
        // A null image maps to a null background, which clears that state's image.
        return image ? image->resizable(kButtonInsets, platform::ResizingMode::Stretch) : nullptr;
    };
    button.setBackgroundImage(resizable(renderer.enabledImage()), ControlState::Normal);
    button.setBackgroundImage(resizable(renderer.pressedImage()), ControlState::Highlighted);
    button.setBackgroundImage(resizable(renderer.disabledImage()), ControlState::Disabled);
}

void Combo::applyEnabled(DelegatingButton& button, bool enabled)
{
    button.setEnabled(enabled);
    button.setAlpha(enabled ? 1.0 : 0.5);
}

// MARK: Properties

std::vector<std::string> Combo::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

long Combo::selectionIndex() const
{
    std::lock_guard lock(m_mutex);
    return m_selectionIndex;
}

void Combo::setItems(std::optional<Value> items)
{
    std::vector<std::string> stored;
    // Anything other than an array, including null, leaves the list empty. Non-string entries are
    // stored as their serialized form, so the number 3 becomes "3".
    if (items && items->is_array()) {
        for (const auto& item : *items)
            stored.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    }
    {
        std::lock_guard lock(m_mutex);
        m_items = std::move(stored);
    }
    // Every wire update is a new array, so the picker's rows always follow.
    if (m_picker)
        m_picker->setData(pickerRows());
    updateSelectionIndex();
}

// The index is clamped only downward. For example, 5 with 3 items becomes 2, any index with 0
// items becomes -1, and a negative index stays as it is. Re-applying the index refreshes the title
// from the new items.
void Combo::updateSelectionIndex()
{
    long index;
    {
        std::lock_guard lock(m_mutex);
        long count = static_cast<long>(m_items.size());
        if (m_selectionIndex >= count)
            m_selectionIndex = count - 1;
        index = m_selectionIndex;
    }
    setSelectionIndex(Value(index));
}

void Combo::setSelectionIndex(std::optional<Value> index)
{
    // The index is stored as given, even past the items. The items are copied under the lock so
    // that the title is applied after it is released.
    long stored = saturatedInteger<long>(index);
    std::vector<std::string> items;
    {
        std::lock_guard lock(m_mutex);
        m_selectionIndex = stored;
        items = m_items;
    }
    // While the widget is being created, the warning waits for `processingFinished`, because items
    // later in the same message may still cover the index.
    if (!creationPhase() && stored >= static_cast<long>(items.size()))
        warnOfIndexPastItems(stored, items.size());
    applySelectionTitle(stored, items);
}

bool Combo::processingFinished()
{
    // The phase is read before the base call, so the check below runs only for the message that
    // finished the creation, against the items as that message left them.
    bool creating = creationPhase();
    bool keepObserving = RemoteClass::processingFinished();
    if (!creating)
        return keepObserving;
    long index;
    std::size_t count;
    {
        std::lock_guard lock(m_mutex);
        index = m_selectionIndex;
        count = m_items.size();
    }
    if (index >= static_cast<long>(count))
        warnOfIndexPastItems(index, count);
    return keepObserving;
}

void Combo::warnOfIndexPastItems(long index, std::size_t count) const
{
    if (auto client = this->client())
        client->log(LogEntry(platform::format("property 'selectionIndex' of widget '%@' is %@, past the end of its "
                                              "items (%@): the title is left as it was",
                                 objectId(), index, count),
            LogEntry::Type::Warning));
}

// A negative index blanks the title. An index past the items leaves the current title untouched,
// for example one set through "text".
void Combo::applySelectionTitle(long index, const std::vector<std::string>& items)
{
    if (index < 0) {
        m_button->setTitle("", ControlState::Normal);
        return;
    }
    if (index < static_cast<long>(items.size()))
        m_button->setTitle(items[static_cast<std::size_t>(index)], ControlState::Normal);
}

std::string Combo::text() const
{
    return m_button->titleLabel()->text();
}

void Combo::setText(std::optional<std::string> text)
{
    // Only the title changes; the index and the items are left as they were.
    m_button->setTitle(text.value_or(""), ControlState::Normal);
}

void Combo::setEnabled(bool enabled)
{
    applyEnabled(*m_button, enabled);
}

bool Combo::buttonEnabled() const
{
    return m_button->isEnabled();
}

void Combo::setForeground(std::optional<platform::Color> color)
{
    // The base class receives the text colour for null, while `applyForeground` gives the dots the
    // active colour.
    RemoteClass::setForeground(color.value_or(FontHelper::textColor()));
    applyForeground(*m_button, m_imageRenderer, color);
}

void Combo::setBackground(std::optional<platform::Color> color)
{
    // The raw value is kept so that "background" reads null after null was set, while white is
    // what is drawn.
    m_internalBackground = color;
    RemoteClass::setBackground(color.value_or(platform::Color::white()));
}

void Combo::setFont(std::optional<platform::Font> font)
{
    RemoteClass::setFont(font);
    m_button->titleLabel()->setFont(font.value_or(FontHelper::comboFont()));
}

platform::Font Combo::currentFont() const
{
    return font().value_or(FontHelper::comboFont());
}

// MARK: The picker

Value Combo::pickerRows() const
{
    Value rows = Value::array();
    // The blank first row shifts every item down by one; `pickerViewDidSelectRow` takes that shift
    // away again.
    if (m_openedWithEmptySelection)
        rows.push_back("");
    for (const auto& item : items())
        rows.push_back(item);
    return rows;
}

void Combo::buttonUp()
{
    long index;
    long count;
    {
        std::lock_guard lock(m_mutex);
        index = m_selectionIndex;
        count = static_cast<long>(m_items.size());
    }
    // An index past the items (set after them) opens like no selection: the blank row.
    m_openedWithEmptySelection = index < 0 || index >= count;
    long initialRow = m_openedWithEmptySelection ? 0 : index;
    auto self = std::static_pointer_cast<Combo>(shared_from_this());
    std::weak_ptr<Combo> weak = self;
    SheetStringPicker::SuccessAction action { "pickerViewDidSelectRow:", [weak](long row, const SheetPickerOrigin&) {
        if (auto combo = weak.lock())
            combo->pickerViewDidSelectRow(row);
    } };
    // The new picker replaces the previous one, which is released here unless other code still
    // holds it. Its rows are computed after the blank-row flag above is set.
    m_picker = SheetStringPicker::create(m_toolTip, pickerRows(), initialRow, SheetPickerTarget(self), std::move(action), {},
        SheetPickerOrigin(std::static_pointer_cast<platform::View>(m_button)));
    m_picker->showSheetPicker();
}

void Combo::pickerViewDidSelectRow(long row)
{
    // With a blank row, row 0 becomes -1 (no selection) and row 2 becomes item 1; without one,
    // rows map to indices directly.
    didSelectRow(row - (m_openedWithEmptySelection ? 1 : 0));
}

void Combo::didSelectRow(long index)
{
    // The items may have changed under the open wheel: a row past them is the last item, and
    // with no items nothing is selected.
    long count = static_cast<long>(items().size());
    // The upper bound is count - 1, so with 0 items both bounds are -1 and the result is -1; a row
    // past 3 items becomes 2.
    index = std::clamp(index, -1L, count - 1);
    setSelectionIndex(Value(index));
    sendSelection();
}

void Combo::sendSelection()
{
    // Without a message for this object nothing is reported, although the index has already been
    // set.
    auto message = notificationForObject();
    if (!message)
        return;
    long index;
    std::size_t length = 0;
    {
        std::lock_guard lock(m_mutex);
        index = m_selectionIndex;
        // The length is counted in UTF-16 code units and stays 0 when nothing is selected.
        if (index >= 0 && index < static_cast<long>(m_items.size()))
            length = platform::utf16::length(m_items[static_cast<std::size_t>(index)]);
    }
    message->report(kListVisibleReport, false);
    message->report(kSelectionReport, Value::array({ 0, length }));
    message->report(kSelectionIndexReport, index);
    // Exactly one of the three happens: the listened "Selection" event wins, then the listened
    // "DefaultSelection" event, and otherwise the reports are only scheduled.
    if (m_selectionListener) {
        Value attributes = Value::object();
        attributes["selectionIndex"] = index;
        message->fire(kSelectionEvent, std::move(attributes));
    } else if (m_defaultSelectionListener) {
        message->fire(kDefaultSelectionEvent);
    } else {
        message->schedule();
    }
}

void Combo::close()
{
    // The local copy keeps the picker alive while it dismisses, even if `m_picker` is replaced
    // meanwhile.
    if (auto picker = m_picker)
        picker->dismissPicker();
}

void Combo::destroy()
{
    // The observer is stopped first, so an orientation change can no longer call `close` on a
    // combo being destroyed.
    m_rotationObserver.reset();
    close();
    RemoteClass::destroy();
}

} // namespace morvix
