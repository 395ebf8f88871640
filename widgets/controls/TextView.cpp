/*
 * Implements the remote text widget, whose view is one delegating label. The static tables add its
 * properties and touch events to those of `Control`. `didConstruct` points the label's delegate
 * back at the widget and applies the defaults through the setters. The text, markup, font and
 * foreground setters each store their value and call `updateTextContent`, which fills in the
 * label's font and colour when none is set and passes everything to `showTextContent`. Alignment
 * and `maxLines` go straight to the label.
 */
#include "widgets/controls/TextView.h"

#include "widgets/delegating/DelegatingLabel.h"
#include "widgets/text/AttributedStrings.h"
#include "widgets/text/FontHelper.h"

#include <cmath>

namespace morvix {

using platform::Value;

namespace {

constexpr std::string_view kAbout =
    "`alignment` aligns the text: \"left\" (the default), \"center\" or \"right\"; any other value aligns left.";

} // namespace

const WireTable& TextView::wire()
{
    // Built on the first call and shared by every later one; the same holds for the two tables
    // below.
    static const WireTable table = WireTable::extend(Control::wire()).about(kAbout).events(Control::touchEvents());
    return table;
}

const PropertyTable& TextView::properties()
{
    static const PropertyTable table = PropertyTable::extend<TextView>(Control::properties())
                                           .string("text", &TextView::setText, &TextView::text)
                                           .string("alignment", &TextView::setAlignment, &TextView::alignment)
                                           .boolean("markupEnabled", &TextView::setMarkupEnabled, &TextView::markupEnabled)
                                           .number("maxLines", &TextView::setMaxLines, &TextView::maxLines)
                                           .font("font", &TextView::setFont, &TextView::currentFont);
    return table;
}

const PropertyNames& TextView::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(Control::remoteObjectProperties(),
        { "text", "alignment", "markupEnabled", "maxLines" });
    return names;
}

TextView::TextView(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_label(DelegatingLabel::create())
{
}

TextView::~TextView() = default;

void TextView::didConstruct()
{
    RemoteClass::didConstruct();
    // This is done here rather than in the constructor because `shared_from_this` needs an owning
    // `shared_ptr`, which does not exist yet while the object is being constructed.
    m_label->setDelegate(std::static_pointer_cast<TextView>(shared_from_this()));
    m_label->setBackgroundColor(platform::Color::clear());
    m_label->setUserInteractionEnabled(true);
    m_label->setClipsToBounds(true);
    m_label->setAutoresizingMask(platform::AutoresizingNone);
    m_label->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The defaults go through the setters, so the label ends up in the same state as when a client
    // sets them. The font and foreground calls each refresh the shown text.
    setAlignment(std::string("left"));
    setMaxLines(std::nullopt);
    setFont(std::nullopt);
    setForeground(std::nullopt);
}

std::shared_ptr<platform::View> TextView::view() const
{
    return m_label;
}

void TextView::setText(std::optional<std::string> text)
{
    m_text = std::move(text);
    updateTextContent();
}

void TextView::setAlignment(std::optional<std::string> alignment)
{
    m_alignment = std::move(alignment);
    auto aligned = platform::TextAlignment::Left;
    // A null optional compares unequal to both strings, so a null alignment falls through to left.
    if (m_alignment == "center")
        aligned = platform::TextAlignment::Center;
    else if (m_alignment == "right")
        aligned = platform::TextAlignment::Right;
    m_label->setTextAlignment(aligned);
}

void TextView::setMaxLines(std::optional<Value> lines)
{
    if (lines && !lines->is_number())
        lines.reset();
    m_maxLines = std::move(lines);
    // For example, 2.7 truncates to 2 lines, while null, a non-number, NaN or infinity all reach
    // the unlimited branch. The 1e6 cap keeps the `int` cast in range.
    double limit = m_maxLines ? m_maxLines->get<double>() : 0;
    if (std::isfinite(limit) && limit >= 1) {
        m_label->setNumberOfLines(static_cast<int>(std::min(limit, 1e6)));
        m_label->setLineBreakMode(platform::LineBreakMode::TruncateTail);
        return;
    }
    m_label->setNumberOfLines(0);
    m_label->setLineBreakMode(platform::LineBreakMode::WordWrap);
}

void TextView::setMarkupEnabled(bool enabled)
{
    m_markupEnabled = enabled;
    updateTextContent();
}

void TextView::setFont(std::optional<platform::Font> font)
{
    RemoteClass::setFont(std::move(font));
    updateTextContent();
}

std::optional<platform::Font> TextView::currentFont() const
{
    // This always returns a value, so the dereference in `updateTextContent` never meets an empty
    // optional.
    return font().value_or(FontHelper::labelFont());
}

void TextView::setForeground(std::optional<platform::Color> color)
{
    // A null colour is stored as the label colour already resolved, so `foreground()` reads back
    // the colour that is actually shown.
    RemoteClass::setForeground(color.value_or(FontHelper::labelColor()));
    updateTextContent();
}

void TextView::updateTextContent()
{
    showTextContent(*m_label, m_text, m_markupEnabled, *currentFont(), foreground().value_or(FontHelper::labelColor()), *this);
}

void TextView::showTextContent(platform::Label& label, const std::optional<std::string>& text, bool markup,
    const platform::Font& font, const platform::Color& color, const RemoteObject& shownBy)
{
    bool hasText = text && !text->empty();
    if (hasText && markup) {
        auto attributed = AttributedStrings::attributedStringFromMarkupString(text, font, color, &shownBy);
        // When parsing gives no result, an empty attributed string still replaces any previous
        // text.
        label.setAttributedText(attributed.value_or(platform::AttributedString("")));
        return;
    }
    // Setting the plain text replaces any attributed text, so no stale markup survives.
    // A font already shown is not given again: the text set right after measures the label
    // anew either way.
    label.setTextColor(color);
    if (!(label.font() == font))
        label.setFont(font);
    label.setText(hasText ? *text : std::string());
}

void TextView::setBackgroundImage(std::optional<Value> image)
{
    // A JSON null is treated like an absent image, so both clear the image and show the background
    // colour.
    if (image && image->is_null())
        image.reset();
    RemoteClass::setBackgroundImage(image);
    if (!image) {
        m_label->setBackgroundColor(background());
        return;
    }
    applyBackgroundImage(image, m_label);
}

} // namespace morvix
