/*
 * Builds and refreshes the label of a text cell in a row template. apply reads "text" and "wrap"
 * from the cell's description, internalCreateView builds a clear container holding a label found
 * again through its tag, and updateWith restyles that label for each row's item and column.
 * applyText always runs before applyWrap, because applyWrap reads the line count that applyText
 * has just set when it chooses between truncating and clipping.
 */
#include "widgets/lists/TextCell.h"

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controls/Label.h"
#include "widgets/lists/TreeItem.h"
#include "widgets/text/AttributedStrings.h"
#include "widgets/text/FontHelper.h"

namespace morvix {

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutRelation;
using platform::Value;

void TextCell::apply(const Value& description)
{
    Cell::apply(description);
    // A description that is not an object, or a key that is missing or of the wrong type, leaves
    // no text and no wrapping. "wrap" accepts a boolean or a number, read through
    // platform::boolValue.
    auto text = description.is_object() ? description.find("text") : description.end();
    m_text = description.is_object() && text != description.end() && text->is_string() ? std::optional(text->get<std::string>()) : std::nullopt;
    auto wrap = description.is_object() ? description.find("wrap") : description.end();
    m_wrap = description.is_object() && wrap != description.end() && (wrap->is_boolean() || wrap->is_number()) && platform::boolValue(*wrap);
}

int TextCell::countLines(const std::string& text)
{
    // Counts the newline characters and adds one: "" gives 1, "a\nb" gives 2.
    int lines = 1;
    for (char character : text) {
        if (character == '\n')
            ++lines;
    }
    return lines;
}

platform::Font TextCell::effectiveFont(const TreeItem* item) const
{
    // The item's own font comes first, then the cell's font, then the default text font.
    if (item && item->font())
        return *item->font();
    return font().value_or(FontHelper::textFont());
}

std::shared_ptr<platform::View> TextCell::internalCreateView()
{
    auto container = makeContainer();
    auto label = platform::Label::create();
    label->setBackgroundColor(platform::Color::clear());
    label->setUserInteractionEnabled(isSelectable());
    label->setTag(kTag);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(label);
    // A cell with a binding gets its text per row in updateWith, so only an unbound cell shows its
    // static text here.
    if (!bindingIndex())
        applyText(m_text, *label, nullptr);
    applyWrap(*label);
    label->setFont(font().value_or(FontHelper::textFont()));
    label->setTextColor(foreground());
    label->setTextAlignment(horizontalAlignment() == "CENTER" ? platform::TextAlignment::Center
            : horizontalAlignment() == "RIGHT"                ? platform::TextAlignment::Right
                                                              : platform::TextAlignment::Left);
    // Ties the same edge of the label to the same edge of the container. Left and right are always
    // tied; the vertical edge follows the vertical alignment and defaults to Top.
    auto equal = [&](LayoutAttribute attribute) {
        container->addConstraint(LayoutConstraint::create(label, attribute, LayoutRelation::Equal, container, attribute));
    };
    equal(LayoutAttribute::Left);
    equal(LayoutAttribute::Right);
    equal(verticalAlignment() == "CENTER" ? LayoutAttribute::CenterY
            : verticalAlignment() == "BOTTOM" ? LayoutAttribute::Bottom
                                              : LayoutAttribute::Top);
    return container;
}

void TextCell::updateWith(const std::shared_ptr<TreeItem>& item, std::size_t column, platform::View& cellView)
{
    // With a null item, the background, foreground and text all fall back to the cell's own
    // values, and the text is cleared.
    cellView.setBackgroundColor((item ? item->backgroundForColumn(column) : std::nullopt).value_or(background()));
    auto label = std::dynamic_pointer_cast<platform::Label>(cellView.viewWithTag(kTag));
    // A view without the tagged label gets only the background.
    if (!label)
        return;
    label->setFont(effectiveFont(item.get()));
    label->setTextColor((item ? item->foregroundForColumn(column) : std::nullopt).value_or(foreground()));
    applyText(item ? std::optional(item->sentTextForColumn(column)) : std::nullopt, *label, item.get());
    applyWrap(*label);
}

void TextCell::applyText(const std::optional<std::string>& text, platform::Label& label, const TreeItem* item) const
{
    if (!markupEnabled()) {
        // On the plain path the line count comes from the raw text: "a\nb" gives 2, and no text
        // gives 1.
        label.setNumberOfLines(text ? countLines(*text) : 1);
        label.setText(text.value_or(std::string()));
        return;
    }
    // Cleared first, so that markup that parses to nothing leaves an empty label instead of the
    // text the reused view showed for an earlier row.
    label.setText("");
    std::optional<platform::Color> color;
    // The colour comes from the foreground of the item's bound column when there is one, and
    // otherwise from the cell's foreground.
    if (item && bindingIndex())
        color = item->foregroundForColumn(*bindingIndex());
    // Parsed in the font and colour it is drawn in, as a label parses its markup, so that bold,
    // italics and sizes of the markup stay.
    auto styled = AttributedStrings::attributedStringFromMarkupString(text, effectiveFont(item), color.value_or(foreground()));
    label.setNumberOfLines(styled ? countLines(styled->string()) : 1);
    if (styled)
        label.setAttributedText(std::move(*styled));
}

void TextCell::applyWrap(platform::Label& label) const
{
    if (m_wrap) {
        // A line count of 0 lets the label use as many lines as the word wrapping needs.
        label.setNumberOfLines(0);
        label.setLineBreakMode(platform::LineBreakMode::WordWrap);
        return;
    }
    // Without wrapping, a single line is truncated at the tail, while two or more lines are
    // clipped.
    label.setLineBreakMode(label.numberOfLines() < 2 ? platform::LineBreakMode::TruncateTail : platform::LineBreakMode::Clip);
}

} // namespace morvix
