/*
 * Base of the single- and multi-line text inputs: `create` picks the subclass from the "type"
 * property and gives it its starting colours, flags and font. Each property setter stores its
 * value where it keeps one and passes it to the native input, which `keyInput` reaches only when
 * `getTextInput()` is a `platform::KeyInput`. Native text changes arrive through the observer that
 * `bindTextInput` registers, which calls `textModified` to copy the selection back and send
 * "modify". Focus changes update the display's focus control and send "focus" or "blur". The Done
 * toolbar sends "accept" and ends editing, and `destroy` drops the observers before the base
 * teardown.
 */
#include "widgets/controls/TextInput.h"

#include "core/objects/ClientContext.h"
#include "core/objects/RemoteException.h"
#include "core/outgoing/Notification.h"
#include "platform/ui/controls/KeyInput.h"
#include "widgets/controls/MultiTextInput.h"
#include "widgets/controls/SingleTextInput.h"
#include "widgets/controls/TextEditing.h"
#include "widgets/foundation/Display.h"
#include "widgets/text/FontHelper.h"

namespace morvix {

using platform::Value;

namespace {

// Both variants use the "type" property; only the "multiline" value is tested (`isSingleLine`), so
// the empty value here is just the declared default.
constexpr CreationVariant kSingleLineVariant { .property = "type", .value = "", .kind = "a single-line input" };
constexpr CreationVariant kMultilineVariant { .property = "type", .value = "multiline", .kind = "a multi-line input" };

constexpr std::string_view kAbout =
    "`alignment` aligns the text: \"left\" (the default), \"center\" or \"right\"; any other value aligns left.";

constexpr EventDeclaration kModifyEvent {
    .listen = "modify",
    .name = "modify",
    .attributes = R"({"text": string})",
    .note = "on each change of the text, with the new text",
};
constexpr EventDeclaration kAcceptEvent {
    .listen = "accept",
    .name = "accept",
    .attributes = R"({"text": string})",
    .note = "on the return key of a single-line input or the Done item above the keyboard of a multi-line one",
};
constexpr EventDeclaration kFocusEvent {
    .listen = "focus",
    .name = "focus",
    .note = "when editing begins",
};
constexpr EventDeclaration kBlurEvent {
    .listen = "blur",
    .name = "blur",
    .note = "when editing ends",
};

} // namespace

TextInput::~TextInput() = default;

const WireTable& TextInput::wire()
{
    static const WireTable table = WireTable::extend(Control::wire())
                                       .about(kAbout)
                                       .variant(kSingleLineVariant)
                                       .variant(kMultilineVariant)
                                       .event(kModifyEvent)
                                       .event(kAcceptEvent)
                                       .event(kFocusEvent)
                                       .event(kBlurEvent);
    return table;
}

// A "type" is read only from an object whose "type" is a string; anything else leaves it null,
// which makes a single-line input.
std::shared_ptr<BasicObject> TextInput::create(const std::string& id, const Value* properties, std::shared_ptr<ClientContext> client)
{
    std::optional<std::string> type;
    if (properties && properties->is_object() && properties->contains("type") && properties->at("type").is_string())
        type = properties->at("type").get<std::string>();
    std::shared_ptr<TextInput> input;
    if (isSingleLine(type))
        input = SingleTextInput::make(id, std::move(client));
    else
        input = MultiTextInput::make(id, std::move(client));
    // The type is stored first, then the defaults are set: black on white, editable, enabled, the
    // client's correction and capitalisation defaults, and a null font, which `setFont` turns into
    // the text font.
    input->setType(type);
    input->setForeground(platform::Color::black());
    input->setBackground(platform::Color::white());
    input->setEditable(true);
    input->setEnabled(true);
    input->applyAutoCorrectionDefaults();
    input->applyAutoCapitalizationDefaults();
    input->setFont(std::nullopt);
    return input;
}

bool TextInput::isSingleLine(const std::optional<std::string>& type)
{
    // Everything but exactly "multiline" is single-line: null, "" and an unknown value such as
    // "password" all give true.
    return type != kMultilineVariant.value;
}

const PropertyTable& TextInput::properties()
{
    // The listener flags are bound straight to their fields, so turning one on or off only changes
    // whether the matching event is sent.
    static const PropertyTable table = PropertyTable::extend<TextInput>(Control::properties())
                                           .boolean("enabled", &TextInput::setEnabled, &TextInput::isEnabled)
                                           .boolean("editable", &TextInput::setEditable, &TextInput::editable)
                                           .boolean("autoCorrect", &TextInput::setAutoCorrect, &TextInput::autoCorrect)
                                           .boolean("autoCapitalize", &TextInput::setAutoCapitalize, &TextInput::autoCapitalize)
                                           .flag("focusListener", &TextInput::m_focusListener)
                                           .flag("blurListener", &TextInput::m_blurListener)
                                           .flag("acceptListener", &TextInput::m_acceptListener)
                                           .string("type", &TextInput::setType, &TextInput::type)
                                           .string("text", &TextInput::setText, &TextInput::text)
                                           .string("message", &TextInput::setMessage, &TextInput::message)
                                           .value("selection", &TextInput::setSelection, &TextInput::selection)
                                           .string("alignment", &TextInput::setAlignment, &TextInput::alignment)
                                           .string("keyboard", &TextInput::setKeyboard, &TextInput::keyboard)
                                           .font("font", &TextInput::setFont, &TextInput::currentFont);
    return table;
}

const PropertyNames& TextInput::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(Control::remoteObjectProperties(),
        { "type", "text", "enabled", "editable", "selection", "alignment", "keyboard", "autoCorrect", "autoCapitalize" });
    return names;
}

platform::KeyInput* TextInput::keyInput() const
{
    // Null when the inner view is no `KeyInput`; the setters that use it then only store their
    // value, or do nothing.
    return dynamic_cast<platform::KeyInput*>(getTextInput().get());
}

platform::TextRange TextInput::currentSelection() const
{
    auto* input = keyInput();
    // With no key input this is an empty range, so `textModified` would store a selection of {0,
    // 0}.
    return input ? input->selectedRange() : platform::TextRange {};
}

void TextInput::bindTextInput(const char* name)
{
    auto input = getTextInput();
    // The observer holds the widget weakly so that the registration does not keep it alive; the
    // token is kept in `m_observations` until `destroy` clears it.
    std::weak_ptr<TextInput> weak = std::static_pointer_cast<TextInput>(shared_from_this());
    // Every input posts this; only this widget's own view counts.
    m_observations.push_back(platform::NotificationCenter::defaultCenter()->addObserver(name, input.get(),
        [weak](const platform::Notification&) {
            if (auto self = weak.lock())
                self->textModified();
        }));
}

// MARK: Properties

void TextInput::setAutoCorrect(bool correct)
{
    m_autoCorrect = correct;
    if (auto* input = keyInput())
        input->setAutocorrectionType(correct ? platform::AutocorrectionType::Yes : platform::AutocorrectionType::No);
}

void TextInput::setAutoCapitalize(bool capitalize)
{
    m_autoCapitalize = capitalize;
    if (auto* input = keyInput())
        input->setAutocapitalizationType(capitalize ? platform::AutocapitalizationType::Sentences : platform::AutocapitalizationType::None);
}

std::optional<std::string> TextInput::text() const
{
    auto* input = keyInput();
    // Null only when there is no key input; `setText` treats null as the empty string.
    return input ? std::optional<std::string>(input->text()) : std::nullopt;
}

void TextInput::setText(std::optional<std::string> text)
{
    if (auto* input = keyInput())
        input->setText(text.value_or(std::string()));
}

void TextInput::setSelection(std::optional<Value> selection)
{
    // A JSON null counts the same as no value and clears the stored selection.
    if (selection && selection->is_null())
        selection.reset();
    // A value that fails the check throws before anything is stored, so the previous selection and
    // the native one stay as they were.
    if (selection && !textediting::isSelectionValue(*selection))
        RemoteException::throwIncorrectParameter("property \"selection\" expects null or two numbers, got %@", selection->dump());
    m_selection = std::move(selection);
    if (auto* input = keyInput())
        textediting::applySelection(*input, m_selection);
}

void TextInput::setAlignment(std::optional<std::string> alignment)
{
    m_alignment = std::move(alignment);
    auto input = getTextInput();
    if (!input)
        return;
    // "right" and "center" are the only values that change the alignment; null or any other string
    // gives left.
    auto native = platform::TextAlignment::Left;
    if (m_alignment == "right")
        native = platform::TextAlignment::Right;
    else if (m_alignment == "center")
        native = platform::TextAlignment::Center;
    textediting::setTextAlignment(*input, native);
}

void TextInput::setKeyboard(std::optional<std::string> keyboard)
{
    m_keyboard = std::move(keyboard);
    if (auto* input = keyInput())
        input->setKeyboardType(textediting::keyboardNamed(m_keyboard.value_or(std::string())));
}

void TextInput::setForeground(std::optional<platform::Color> color)
{
    // The base stores the colour as given (null included), while the native input shows black in
    // place of null.
    Control::setForeground(color);
    if (auto input = getTextInput())
        textediting::setTextColor(*input, color.value_or(platform::Color::black()));
}

void TextInput::setFont(std::optional<platform::Font> font)
{
    // Same split as the foreground: the base keeps null, the native input gets the text font, and
    // `currentFont` reports it.
    Control::setFont(font);
    if (auto input = getTextInput())
        textediting::setFont(*input, font.value_or(FontHelper::textFont()));
}

std::optional<platform::Font> TextInput::currentFont() const
{
    return font().value_or(FontHelper::textFont());
}

void TextInput::applyAutoCorrectionDefaults()
{
    if (auto* input = keyInput())
        textediting::applyCorrectionDefault(*input, client().get());
}

void TextInput::applyAutoCapitalizationDefaults()
{
    if (auto* input = keyInput())
        textediting::applyCapitalizationDefault(*input, client().get());
}

// MARK: Editing and events

void TextInput::textModified()
{
    // The selection is copied back as [location, end]; e.g. a caret after the fifth unit gives [5,
    // 5]. Going through `setSelection` also applies it to the native input again.
    auto range = currentSelection();
    setSelection(Value::array({ range.location, range.end() }));
    if (!m_modifyListener)
        return;
    // "modify" goes out only with a listener and carries the current text, or "" when there is no
    // key input.
    if (auto message = notificationForObject())
        message->fire(kModifyEvent, { { "text", text().value_or(std::string()) } });
}

void TextInput::defaultSelected(const void* sender)
{
    (void)sender;
    // `sender` is not used; "accept" depends only on the listener flag.
    if (!m_acceptListener)
        return;
    if (auto message = notificationForObject())
        message->fire(kAcceptEvent, { { "text", text().value_or(std::string()) } });
}

void TextInput::focusedIn()
{
    auto client = this->client();
    // The focus control is set only when the client's root object is a `Display`; otherwise the
    // step is skipped.
    if (auto display = std::dynamic_pointer_cast<Display>(client ? client->rootObject() : nullptr))
        display->setFocusControl(objectId());
    // Without a stored selection the caret goes to the end, counted in UTF-16 units: "a😀" has
    // length 3, giving [3, 3].
    if (!m_selection) {
        std::size_t length = platform::utf16::length(text().value_or(std::string()));
        setSelection(Value::array({ length, length }));
    }
    if (!m_focusListener)
        return;
    if (auto message = notificationForObject())
        message->fire(kFocusEvent);
}

void TextInput::focusedOut()
{
    auto client = this->client();
    // Clears the display's focus control whatever it was, before "blur" is considered.
    if (auto display = std::dynamic_pointer_cast<Display>(client ? client->rootObject() : nullptr))
        display->setFocusControl(std::nullopt);
    if (!m_blurListener)
        return;
    if (auto message = notificationForObject())
        message->fire(kBlurEvent);
}

bool TextInput::shouldBeginEditing(platform::View& input)
{
    // The Done toolbar is attached only to an enabled input; returning false for a disabled one
    // stops editing from starting.
    if (m_enabled) {
        if (auto* keys = dynamic_cast<platform::KeyInput*>(&input))
            keys->setInputAccessoryView(accessoryView());
    }
    return m_enabled;
}

std::shared_ptr<platform::View> TextInput::accessoryView()
{
    // The callback holds the widget weakly, so the toolbar does not keep it alive once it is gone.
    return textediting::doneToolbar(weak_from_this(), [weak = std::weak_ptr<TextInput>(std::static_pointer_cast<TextInput>(shared_from_this()))] {
        if (auto self = weak.lock())
            self->clickedDone();
    });
}

void TextInput::clickedDone()
{
    auto input = getTextInput();
    // "accept" is sent before focus is given up, so it goes out ahead of any "blur" that resigning
    // leads to.
    defaultSelected(input.get());
    // Resigning, so that the input hears that editing ended (and "blur" goes out).
    if (input)
        input->resignFirstResponder();
}

void TextInput::destroy()
{
    // Dropping the observations first means text-change notifications no longer reach
    // `textModified` while the base tears the control down.
    m_observations.clear();
    Control::destroy();
}

} // namespace morvix
