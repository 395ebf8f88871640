#include "platform/ui/controls/Label.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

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

// What a plain text measures in a font with a label's settings: the same text, font and
// settings always measure the same, whichever label asks.
struct SharedKey {
    std::string text;
    std::string face;
    double pointSize = 0;
    std::optional<double> wrapWidth;
    int lines = 0;
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode mode = LineBreakMode::TruncateTail;
    std::optional<double> heightLimit;

    bool operator==(const SharedKey&) const = default;
};

struct SharedKeyHash {
    std::size_t operator()(const SharedKey& key) const
    {
        std::size_t hash = std::hash<std::string_view>()(key.text);
        auto mix = [&](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
        mix(std::hash<std::string_view>()(key.face));
        mix(std::hash<double>()(key.pointSize));
        mix(std::hash<double>()(key.wrapWidth.value_or(-1)));
        mix(std::hash<double>()(key.heightLimit.value_or(-1)));
        mix(std::size_t(key.lines) << 8 | std::size_t(key.alignment) << 4 | std::size_t(key.mode));
        return hash;
    }
};

struct SharedSize {
    Size size;
    double overhang = 0;
    std::optional<std::size_t> shownEnd;
};

// The measurements of short plain texts that any label made, so that labels showing the same
// text the same way (the rows of a list, a page shown again) lay it out once between them. The
// measurements live in two generations: when the newer one is full it becomes the older one and
// the older one is dropped, and a measurement found in the older one moves into the newer one.
// So what the labels measured lately stays, and the whole is bounded whatever texts come: at
// most two generations of `kEntries` entries or `kBytes` bytes each, of texts of at most
// `kTextBytes` bytes. Any thread.
class SharedMeasurements {
public:
    static constexpr std::size_t kTextBytes = 256;
    static constexpr std::size_t kEntries = 4096;
    static constexpr std::size_t kBytes = std::size_t(1) << 20;

    static SharedMeasurements& shared()
    {
        static SharedMeasurements* measurements = new SharedMeasurements;
        return *measurements;
    }

    std::optional<SharedSize> find(const SharedKey& key)
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_newer.find(key); found != m_newer.end())
            return found->second;
        auto found = m_older.find(key);
        if (found == m_older.end())
            return std::nullopt;
        SharedSize size = found->second;
        SharedKey moved = std::move(m_older.extract(found).key());
        insert(std::move(moved), size);
        return size;
    }

    void keep(SharedKey key, const SharedSize& size)
    {
        std::lock_guard lock(m_mutex);
        if (!m_newer.contains(key))
            insert(std::move(key), size);
    }

private:
    // An estimate of what an entry holds: its strings and the table's node around them.
    static std::size_t bytesOf(const SharedKey& key) { return key.text.size() + key.face.size() + 192; }

    void insert(SharedKey key, const SharedSize& size)
    {
        std::size_t bytes = bytesOf(key);
        if (m_newer.size() >= kEntries || m_newerBytes + bytes > kBytes) {
            m_older = std::move(m_newer);
            m_newer = {};
            m_newerBytes = 0;
        }
        m_newerBytes += bytes;
        m_newer.emplace(std::move(key), size);
    }

    std::mutex m_mutex;
    std::unordered_map<SharedKey, SharedSize, SharedKeyHash> m_newer;
    std::unordered_map<SharedKey, SharedSize, SharedKeyHash> m_older;
    std::size_t m_newerBytes = 0;
};

} // namespace

std::shared_ptr<Label> Label::create(const Rect& frame)
{
    return std::shared_ptr<Label>(new Label(frame));
}

Label::Label(const Rect& frame)
    : View(frame)
    , m_font(Font::system(kDefaultFontSize))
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
    for (const auto& run : m_text.runs()) {
        if (!run.attributes.font)
            result.setFont(m_font, run.location, run.length);
        if (!run.attributes.foregroundColor)
            result.setForegroundColor(m_textColor, run.location, run.length);
    }
    return result;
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

std::optional<double> Label::tallestText() const
{
    auto window = this->window();
    double height = window ? window->bounds().height() : 0;
    if (!(height > 0))
        height = Screen::main().bounds().height();
    if (!(height > 0) || !std::isfinite(height))
        return std::nullopt;
    return height;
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
    std::optional<SharedKey> key;
    if (m_text.runs().size() == 1 && m_text.runs().front().attributes == TextAttributes {}
        && m_text.length() <= SharedMeasurements::kTextBytes) {
        key = SharedKey { m_text.string(), m_font.faceName(), m_font.pointSize(), wrapWidth, lines, m_alignment,
            m_lineBreakMode, options.heightLimit };
        if (auto shared = SharedMeasurements::shared().find(*key)) {
            measured.size = shared->size;
            measured.overhang = shared->overhang;
            measured.shownEnd = shared->shownEnd;
            keep(measured);
            return measured;
        }
    }
    // One layout gives the size and, for a few lines, the ink; a text that truncate-tail cuts
    // is laid out once more as it shows, since pango may shorten its last line for the "…".
    options.measuresInk = lines >= 1 && lines <= kInkLines;
    AttributedString text = attributedText();
    TextLayout layout(text, options);
    if (m_lineBreakMode == LineBreakMode::TruncateTail && lines > 0)
        measured.shownEnd = tailEnd(text.string(), layout, options);
    if (measured.shownEnd)
        layout = TextLayout(shortened(text, *measured.shownEnd), options);
    measured.size = layout.size();
    measured.overhang = inkOverhang(layout);
    keep(measured);
    if (key)
        SharedMeasurements::shared().keep(std::move(*key), { measured.size, measured.overhang, measured.shownEnd });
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
    // the same way.
    if (unwrapped && wrapWidth && unwrapped->size.width <= *wrapWidth) {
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
