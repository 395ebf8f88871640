#include "platform/ui/controls/Label.h"

#include "platform/foundation/MemoryCache.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace morvix::platform {

namespace {

// The grey of a disabled label's text.
constexpr float kDisabledGrey = 0.56f;

TextTruncation truncationFor(LineBreakMode mode)
{
    switch (mode) {
    case LineBreakMode::WordWrap:
    case LineBreakMode::CharWrap:
    case LineBreakMode::Clip:
        return TextTruncation::None;
    case LineBreakMode::TruncateHead:
        return TextTruncation::Head;
    case LineBreakMode::TruncateTail:
        return TextTruncation::Tail;
    case LineBreakMode::TruncateMiddle:
        return TextTruncation::Middle;
    }
    return TextTruncation::None;
}

// How far the ink of the laid out lines reaches past their logical box on the right: a slanted
// last letter leans out of its advance. 0 for lines measured without their ink.
double inkOverhang(const TextLayout& layout)
{
    double inkRight = -std::numeric_limits<double>::infinity();
    double logicalRight = 0;
    for (const auto& line : layout.lines()) {
        if (line.inkRight)
            inkRight = std::max(inkRight, line.x + *line.inkRight);
        logicalRight = std::max(logicalRight, line.x + line.width);
    }
    double overhang = inkRight - logicalRight;
    return std::isfinite(overhang) ? std::max(overhang, 0.0) : 0.0;
}

// Where the text shown ends when the line limit of `options` cuts off lines of `layout`: after
// the last line shown, less its line break. Nothing when the text shows whole, and when only the
// height limit cut it: the lines below that height never show, so they take no ellipsis.
std::optional<std::size_t> tailEnd(const std::string& characters, const TextLayout& layout, const TextLayout::Options& options)
{
    if (!layout.isCut() || layout.lines().empty())
        return std::nullopt;
    bool cutByHeight = options.heightLimit && layout.lineCount() < std::size_t(options.lineLimit)
        && layout.size().height >= *options.heightLimit;
    if (cutByHeight)
        return std::nullopt;
    std::size_t end = std::min(layout.lines().back().end, characters.size());
    while (end > 0 && (characters[end - 1] == '\n' || characters[end - 1] == '\r'))
        --end;
    return end;
}

// `text` up to `end`, followed by "…" in the attributes of its last character.
AttributedString shortened(const AttributedString& text, std::size_t end)
{
    AttributedString shown = text;
    shown.erase(end, shown.length() - end);
    shown.append("\u2026", text.attributesAt(end > 0 ? end - 1 : 0));
    return shown;
}

// What a label measured of a short plain text, kept for every label: the same text, font and
// settings always measure the same, whichever label asks.
struct SharedSize {
    Size size;
    double overhang = 0;
    std::optional<std::size_t> shownEnd;
    bool cutAtWidth = false;
};

// The longest plain text whose measurement labels share: a long line is measured only as far as
// the window shows, but finding that out lays out its first hundreds of characters.
constexpr std::size_t kSharedTextBytes = 4096;

// The measurements that labels share, so that labels showing the same text the same way (the
// rows of a list, a page shown again) lay it out once between them. The least recently used go
// first beyond 8,192 entries or about 2 MB, whatever texts come.
MemoryCache& sharedMeasurements()
{
    // Kept for the life of the process: labels may measure until its end.
    static const std::shared_ptr<MemoryCache>* cache = [] {
        auto* made = new std::shared_ptr<MemoryCache>(MemoryCache::create());
        (*made)->setCountLimit(8192);
        (*made)->setTotalCostLimit(std::size_t(2) << 20);
        return made;
    }();
    return **cache;
}

// The key of a measurement: every setting it depends on, then the face and the text. The
// numbers have fixed sizes and a face name holds no NUL, so two keys are equal only for equal
// settings, face and text. The colour changes nothing measured.
std::string sharedKey(const std::string& text, const Font& font, std::optional<double> wrapWidth, int lines,
    TextAlignment alignment, LineBreakMode mode, const TextLayout::Options& options)
{
    const double numbers[4] = { font.pointSize(), wrapWidth.value_or(-1), options.heightLimit.value_or(-1), options.widthLimit.value_or(-1) };
    const std::int32_t settings[6] = { lines, std::int32_t(alignment), std::int32_t(mode), wrapWidth.has_value(),
        options.heightLimit.has_value(), options.widthLimit.has_value() };
    std::string key;
    key.reserve(sizeof numbers + sizeof settings + font.faceName().size() + 1 + text.size());
    key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    key.append(reinterpret_cast<const char*>(settings), sizeof settings);
    key += font.faceName();
    key.push_back('\0');
    key += text;
    return key;
}

// The font a label starts with, resolved once: resolving it looks the face up among those
// installed (read once per process) and builds its description, which every label made did.
const Font& defaultFont()
{
    static const Font font = Font::system(Label::kDefaultFontSize);
    return font;
}

} // namespace

std::shared_ptr<Label> Label::create(const Rect& frame)
{
    return std::shared_ptr<Label>(new Label(frame));
}

Label::Label(const Rect& frame)
    : View(frame)
    , m_font(defaultFont())
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::textChanged()
{
    m_measured.clear();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(std::string text)
{
    m_text = AttributedString(std::move(text));
    textChanged();
}

AttributedString Label::attributedText() const
{
    AttributedString result = m_text;
    result.fillIn(m_font, m_textColor);
    return result;
}

AttributedString Label::plainTextInFont() const
{
    TextAttributes attributes;
    attributes.font = m_font;
    return AttributedString(m_text.string(), std::move(attributes));
}

void Label::setAttributedText(AttributedString text)
{
    m_text = std::move(text);
    textChanged();
}

void Label::setFont(Font font)
{
    m_font = std::move(font);
    textChanged();
}

void Label::setTextColor(Color color)
{
    m_textColor = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    m_numberOfLines = std::max(lines, 0);
    textChanged();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    m_lineBreakMode = mode;
    textChanged();
}

void Label::setPreferredMaxLayoutWidth(double width)
{
    m_preferredMaxLayoutWidth = std::max(width, 0.0);
    textChanged();
}

void Label::setEnabled(bool enabled)
{
    m_enabled = enabled;
    setNeedsDisplay();
}

Size Label::windowSize() const
{
    auto window = this->window();
    Size size = window ? window->bounds().size : Size {};
    Size screen = Screen::main().bounds().size;
    if (!(size.width > 0))
        size.width = screen.width;
    if (!(size.height > 0))
        size.height = screen.height;
    return size;
}

std::optional<double> Label::tallestText() const
{
    double height = windowSize().height;
    if (!(height > 0) || !std::isfinite(height))
        return std::nullopt;
    return height;
}

std::optional<double> Label::widestLine() const
{
    double width = windowSize().width;
    if (!(width > 0) || !std::isfinite(width))
        return std::nullopt;
    return width;
}

TextLayout::Options Label::layoutOptions(std::optional<double> wrapWidth, int lines) const
{
    TextLayout::Options options;
    options.wrapWidth = wrapWidth;
    options.lineLimit = lines;
    options.alignment = m_alignment;
    options.wrap = m_lineBreakMode == LineBreakMode::CharWrap ? TextWrap::Character : TextWrap::Word;
    options.truncation = truncationFor(m_lineBreakMode);
    options.heightLimit = tallestText();
    if (!wrapWidth)
        options.widthLimit = widestLine();
    return options;
}

Label::MeasuredSize Label::measure(std::optional<double> wrapWidth, int lines) const
{
    TextLayout::Options options = layoutOptions(wrapWidth, lines);
    MeasuredSize measured;
    measured.wrapWidth = wrapWidth;
    measured.lines = lines;
    measured.heightLimit = options.heightLimit;
    if (m_text.empty())
        return measured;
    if (auto known = keptSize(wrapWidth, lines, options.heightLimit))
        return *known;
    // A plain short text measures as any label with the same font and settings measured it.
    bool plain = m_text.runs().size() == 1 && m_text.runs().front().attributes == TextAttributes {};
    std::string key;
    if (plain && m_text.length() <= kSharedTextBytes) {
        key = sharedKey(m_text.string(), m_font, wrapWidth, lines, m_alignment, m_lineBreakMode, options);
        if (auto shared = sharedMeasurements().objectForKey<SharedSize>(key)) {
            measured.size = shared->size;
            measured.overhang = shared->overhang;
            measured.shownEnd = shared->shownEnd;
            measured.cutAtWidth = shared->cutAtWidth;
            keep(measured);
            return measured;
        }
    }
    // One layout gives the size and, for a few lines, the ink; a text that truncate-tail cuts
    // is laid out once more as it shows, since pango may shorten its last line for the "…".
    options.measuresInk = lines >= 1 && lines <= kInkLines;
    AttributedString text = plain ? plainTextInFont() : attributedText();
    TextLayout layout(text, options);
    measured.cutAtWidth = layout.isCutAtWidth();
    if (m_lineBreakMode == LineBreakMode::TruncateTail && lines > 0)
        measured.shownEnd = tailEnd(text.string(), layout, options);
    if (measured.shownEnd)
        layout = TextLayout(shortened(text, *measured.shownEnd), options);
    measured.size = layout.size();
    measured.overhang = inkOverhang(layout);
    keep(measured);
    if (!key.empty()) {
        // What the entry holds: its key, the table's links around it and the measurement.
        std::size_t cost = key.size() + 160;
        auto shared = std::make_shared<SharedSize>(SharedSize { measured.size, measured.overhang, measured.shownEnd, measured.cutAtWidth });
        sharedMeasurements().setObject(std::move(shared), key, cost);
    }
    return measured;
}

std::optional<Label::MeasuredSize> Label::keptSize(std::optional<double> wrapWidth, int lines, std::optional<double> heightLimit) const
{
    const MeasuredSize* unwrapped = nullptr;
    for (const auto& kept : m_measured) {
        if (kept.lines != lines || kept.heightLimit != heightLimit)
            continue;
        if (kept.wrapWidth == wrapWidth)
            return kept;
        if (!kept.wrapWidth)
            unwrapped = &kept;
    }
    // Lines that all fit a width do not wrap at it: measured at it, they are the same lines, cut
    // the same way. Lines cut at the window's width may not fit a wider one.
    if (unwrapped && wrapWidth && unwrapped->size.width <= *wrapWidth && !unwrapped->cutAtWidth) {
        MeasuredSize same = *unwrapped;
        same.wrapWidth = wrapWidth;
        return same;
    }
    return std::nullopt;
}

void Label::keep(const MeasuredSize& measured) const
{
    if (m_measured.size() == kMeasuredSizes)
        m_measured.erase(m_measured.begin());
    m_measured.push_back(measured);
}

void Label::forgetSharedMeasurementsForTesting()
{
    sharedMeasurements().removeAllObjects();
}

Size Label::textSize(std::optional<double> wrapWidth, int lines) const
{
    return measure(wrapWidth, lines).size;
}

Size Label::naturalSize(std::optional<double> wrapWidth, int lines) const
{
    MeasuredSize measured = measure(wrapWidth, lines);
    return { std::ceil(measured.size.width + measured.overhang), std::ceil(measured.size.height) };
}

Rect Label::textRect(const Rect& rect, int lines) const
{
    std::optional<double> wrap;
    if (rect.width() > 0)
        wrap = rect.width();
    Size size = textSize(wrap, std::max(lines, 0));
    return { rect.origin, { std::min(size.width, std::max(rect.width(), 0.0)), std::min(size.height, std::max(rect.height(), 0.0)) } };
}

Size Label::intrinsicContentSize() const
{
    std::optional<double> wrap;
    if (m_numberOfLines != 1 && m_preferredMaxLayoutWidth > 0)
        wrap = m_preferredMaxLayoutWidth;
    return naturalSize(wrap, m_numberOfLines);
}

Size Label::sizeThatFits(Size size) const
{
    std::optional<double> wrap;
    if (m_numberOfLines != 1 && size.width > 0)
        wrap = size.width;
    return naturalSize(wrap, m_numberOfLines);
}

std::pair<double, double> Label::textHeightAndAscent() const
{
    if (m_text.empty())
        return { m_font.lineHeight(), m_font.ascent() };
    std::optional<double> wrap;
    if (bounds().width() > 0)
        wrap = bounds().width();
    double textHeight = textSize(wrap, m_numberOfLines).height;
    return { textHeight, m_text.attributesAt(0).font.value_or(m_font).ascent() };
}

double Label::baselineOffsetFromBottom() const
{
    // The text is centred vertically: the first line's baseline lies one ascent below its top.
    double height = bounds().height();
    auto [textHeight, ascent] = textHeightAndAscent();
    double top = (height - textHeight) / 2;
    return height - (top + ascent);
}

View::BaselinePlacement Label::baselinePlacement() const
{
    auto [textHeight, ascent] = textHeightAndAscent();
    return { 0.5, ascent - textHeight / 2 };
}

int Label::drawnLineCount(const AttributedString& text, std::optional<double> wrapWidth, double height) const
{
    // No line is shorter than its font's size: more lines than this never show.
    double smallest = std::numeric_limits<double>::infinity();
    for (const auto& run : text.runs())
        smallest = std::min(smallest, run.attributes.font.value_or(m_font).pointSize());
    double most = std::ceil(height / std::max(smallest, 1.0)) + 1;
    int probe = most < double(std::numeric_limits<int>::max()) ? static_cast<int>(most) : std::numeric_limits<int>::max();
    if (m_numberOfLines != 0 && m_numberOfLines <= probe)
        return m_numberOfLines;
    // A text that fits shows whole: a label as tall as its text has nothing cut, however many
    // lines the probe would lay out. The measurement is the one the baseline and drawing use.
    if (measure(wrapWidth, m_numberOfLines).size.height <= height)
        return m_numberOfLines;
    TextLayout::Options options = layoutOptions(wrapWidth, probe);
    options.truncation = TextTruncation::None;
    TextLayout layout(text, options);
    if (!layout.isCut())
        return m_numberOfLines;
    // A line shows when at least half of it lies inside the bounds.
    int fitting = 0;
    double top = 0;
    for (const auto& line : layout.lines()) {
        if (top + line.height / 2 > height)
            break;
        top += line.height;
        ++fitting;
    }
    return std::max(fitting, 1);
}

void Label::draw(GraphicsContext& context, const Rect& rect)
{
    (void)rect;
    Rect box = bounds();
    if (m_text.empty() || !(box.width() > 0) || !(box.height() > 0))
        return;
    AttributedString text = attributedText();
    if (!m_enabled)
        text.setForegroundColor(Color::fromRGBA(kDisabledGrey, kDisabledGrey, kDisabledGrey), 0, text.length());
    std::optional<double> wrap = box.width();
    int lines = drawnLineCount(text, wrap, box.height());
    // A clipped single line runs on past the edge instead of losing its last words; one that
    // fits keeps the wrap width, which alignment needs.
    if (m_lineBreakMode == LineBreakMode::Clip && m_numberOfLines == 1 && textSize(std::nullopt, 1).width > box.width()) {
        wrap = std::nullopt;
        lines = 1;
    }
    // Where the text is cut and how tall it is come from the measurement kept for the natural
    // size and the baseline: a text is not measured again on every draw. Drawing lays out only
    // the lines the clip shows.
    MeasuredSize measured = measure(wrap, lines);
    if (measured.shownEnd)
        text = shortened(text, *measured.shownEnd);
    context.save();
    context.clipToRect(box);
    context.drawText(text, layoutOptions(wrap, lines), { box.x(), box.y() + (box.height() - measured.size.height) / 2 });
    context.restore();
}

} // namespace morvix::platform
