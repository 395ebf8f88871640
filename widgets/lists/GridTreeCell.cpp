/*
 * Shows one tree item in a reusable subtitle-style table cell: `create` builds the subviews once,
 * and `updateWith` resets every per-item setting each time the cell is given an item (or null).
 * From that item it sets the selection style, the first image, a disclosure accessory chosen from
 * the item's declared count and the tree's "altSelection" data, the title and detail text from
 * columns 0 and 1, and column 0's background for the whole row.
 */
#include "widgets/lists/GridTreeCell.h"

#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "widgets/images/ImageViewMorvix.h"
#include "widgets/lists/Tree.h"
#include "widgets/lists/TreeItem.h"
#include "widgets/text/AttributedStrings.h"

namespace morvix {

using platform::Color;
using platform::Value;

// The subviews are built only once the cell is owned by a shared_ptr and fully constructed.
std::shared_ptr<GridTreeCell> GridTreeCell::create(std::string reuseIdentifier)
{
    auto cell = std::shared_ptr<GridTreeCell>(new GridTreeCell(std::move(reuseIdentifier)));
    cell->buildSubviews();
    return cell;
}

GridTreeCell::GridTreeCell(std::string reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Subtitle, std::move(reuseIdentifier))
{
}

// A null item gives empty texts, no image, no selection highlight, clear label backgrounds and a
// null cell background.
void GridTreeCell::updateWith(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<Tree>& tree)
{
    m_item = item;
    // Walks a copy of the recognizer list, so removing recognizers does not change the list being
    // walked.
    auto recognizers = gestureRecognizers();
    for (const auto& recognizer : recognizers)
        removeGestureRecognizer(recognizer);
    setSelectionStyle(item ? platform::TableViewCellSelectionStyle::Blue : platform::TableViewCellSelectionStyle::None);
    updateImage(item);
    updateAccessory(item, tree);
    updateTexts(item, tree && tree->markupEnabled());
    auto background = item ? item->backgroundForColumn(0) : std::nullopt;
    textLabel()->setBackgroundColor(background.value_or(Color::clear()));
    detailTextLabel()->setBackgroundColor(background.value_or(Color::clear()));
    setBackgroundColor(background);
    contentView()->setBackgroundColor(background);
}

void GridTreeCell::updateImage(const std::shared_ptr<TreeItem>& item)
{
    const Value* image = nullptr;
    if (item && item->images().is_array() && !item->images().empty())
        image = &item->images()[0];
    // An image entry needs an array of at least three elements; otherwise any request still
    // running on this reused image view is cancelled before the image is cleared.
    if (!image || !image->is_array() || image->size() < 3) {
        ImageViewMorvix::cancelImageRequestOperation(*imageView());
        imageView()->setImage(nullptr);
        setNeedsLayout();
        return;
    }
    // The load callback holds the cell weakly, so a pending load does not keep the cell alive, and
    // an image that arrives after the cell is gone is dropped.
    std::weak_ptr<GridTreeCell> weak = std::static_pointer_cast<GridTreeCell>(shared_from_this());
    ImageViewMorvix::setImageWithProperties(imageView(), *image, item->client(),
        [weak](const auto&, const auto&, const std::shared_ptr<platform::Image>& loaded) {
            if (auto cell = weak.lock()) {
                cell->imageView()->setImage(loaded);
                cell->setNeedsLayout();
            }
        });
}

void GridTreeCell::updateAccessory(const std::shared_ptr<TreeItem>& item, const std::shared_ptr<Tree>& tree)
{
    using Accessory = platform::TableViewCellAccessory;
    auto altSelection = [&](const char* word) { return tree && tree->dataForKey("altSelection", Value(word)); };
    // For example, if altSelection("branch") holds, an item declaring 2 children gets
    // DetailDisclosureButton instead of DisclosureIndicator, while a count of 0 or less takes the
    // leaf branch.
    long count = item ? item->declaredCount() : 0;
    if (altSelection("all"))
        setAccessoryType(Accessory::DetailDisclosureButton);
    else if (count < 1)
        setAccessoryType(altSelection("leaf") ? Accessory::DetailDisclosureButton : Accessory::None);
    else
        setAccessoryType(altSelection("branch") ? Accessory::DetailDisclosureButton : Accessory::DisclosureIndicator);
}

void GridTreeCell::updateTexts(const std::shared_ptr<TreeItem>& item, bool markup)
{
    // The style's fonts are captured on the first update, before any item font is applied, so that
    // later items without a font go back to them.
    if (!m_defaultTextFont)
        m_defaultTextFont = textLabel()->font();
    if (!m_defaultDetailTextFont)
        m_defaultDetailTextFont = detailTextLabel()->font();
    struct Line {
        platform::Label& label;
        std::size_t column;
        const platform::Font& defaultFont;
    };
    Line lines[] = { { *textLabel(), 0, *m_defaultTextFont }, { *detailTextLabel(), 1, *m_defaultDetailTextFont } };
    for (auto& line : lines) {
        if (!item) {
            line.label.setText("");
            continue;
        }
        // The item's font draws the title; the detail line takes its face at the line's own
        // size, so that a bold row is bold throughout and its two lines keep their proportions.
        const auto& itemFont = item->font();
        platform::Font font = !itemFont ? line.defaultFont
            : line.column == 0          ? *itemFont
                                        : itemFont->withSize(line.defaultFont.pointSize());
        // Text is black when the column gives no foreground.
        Color color = item->foregroundForColumn(line.column).value_or(Color::black());
        if (markup) {
            // Parsed in the font the line is drawn in, as a label parses its markup, so that
            // bold, italics and sizes of the markup stay.
            auto text = AttributedStrings::attributedStringFromMarkupString(item->sentTextForColumn(line.column), font, color);
            // Markup that fails to parse shows as empty text; marked-up lines wrap without limit
            // and clip.
            line.label.setAttributedText(text.value_or(platform::AttributedString()));
            line.label.setNumberOfLines(0);
            line.label.setLineBreakMode(platform::LineBreakMode::Clip);
            continue;
        }
        line.label.setTextColor(color);
        // The font is set only when it differs from the label's current font.
        if (!(line.label.font() == font))
            line.label.setFont(font);
        line.label.setText(item->textForColumn(line.column).string());
        // Plain text stays on one line and is truncated at the tail.
        line.label.setNumberOfLines(1);
        line.label.setLineBreakMode(platform::LineBreakMode::TruncateTail);
    }
}

} // namespace morvix
