#include "shell/LogView.h"

#include "platform/foundation/MainLoop.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvix {

using platform::AttributedString;
using platform::Color;
using platform::Font;
using platform::TextAttributes;

namespace {

// The fonts are never destroyed: the rendering queue may still be laying out an entry while the
// process exits and runs the destructors of function statics.
const Font& regularFont()
{
    static const Font& font = *new Font(Font::withName("Menlo-Regular", LogView::kFontSize).value_or(Font::system(LogView::kFontSize)));
    return font;
}

const Font& boldFont()
{
    static const Font& font
        = *new Font(Font::withName("Menlo-Bold", LogView::kFontSize).value_or(Font::system(LogView::kFontSize, { .bold = true })));
    return font;
}

Color orange()
{
    return Color::fromRGBA(1, 0.5f, 0);
}

Color lightGray()
{
    return Color::fromRGBA(2 / 3.0f, 2 / 3.0f, 2 / 3.0f);
}

struct Marker {
    const char* text;
    Color color;
};

Marker markerFor(LogEntry::Type type)
{
    switch (type) {
    case LogEntry::Type::Error:
        return { "\u2298 ", Color::fromRGBA(1, 0, 0) };
    case LogEntry::Type::Warning:
        return { "! ", orange() };
    case LogEntry::Type::Info:
        return { "> ", Color::fromRGBA(22 / 255.0f, 126 / 255.0f, 251 / 255.0f) };
    case LogEntry::Type::Debug:
        return { "> ", orange() };
    case LogEntry::Type::Log:
        break;
    }
    return { "> ", lightGray() };
}

// The byte length of the UTF-8 character that starts `text`.
std::size_t firstCharacterLength(std::string_view text)
{
    if (text.empty())
        return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size());
}

// The bytes [location, location + length) of `text`, with their attributes. Only the runs in
// the range are visited, so that a piece of a long line costs what the piece holds.
AttributedString slice(const AttributedString& text, std::size_t location, std::size_t length)
{
    AttributedString part;
    std::size_t end = std::min(location + length, text.length());
    const auto& runs = text.runs();
    auto run = std::partition_point(runs.begin(), runs.end(),
        [&](const AttributedString::Run& each) { return each.location + each.length <= location; });
    for (; run != runs.end() && run->location < end; ++run) {
        std::size_t from = std::max(run->location, location);
        std::size_t to = std::min(run->location + run->length, end);
        part.append(std::string_view(text.string()).substr(from, to - from), run->attributes);
    }
    return part;
}

// Lines break between words, and inside a word only where it is longer than the line.
platform::TextLayout::Options wrapping(double width)
{
    platform::TextLayout::Options options;
    options.wrapWidth = std::max(width, 1.0);
    options.wrap = platform::TextWrap::Word;
    return options;
}

// The bytes of the line break at `at` in a message (LF, VT, FF, CR, NEL, U+2028, U+2029); 0
// where none starts.
std::size_t lineBreakWidth(const std::string& message, std::size_t at)
{
    auto byte = static_cast<unsigned char>(message[at]);
    if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r')
        return 1;
    if (message.compare(at, 2, "\u0085") == 0)
        return 2;
    if (message.compare(at, 3, "\u2028") == 0 || message.compare(at, 3, "\u2029") == 0)
        return 3;
    return 0;
}

// The entry as the log keeps it (see the class comment).
LogEntry keptEntry(const LogEntry& entry)
{
    const std::string& message = entry.message();
    std::size_t end = std::min(message.size(), LogView::kMostEntryBytes);
    std::size_t breaks = 0;
    for (std::size_t at = 0; at < end;) {
        std::size_t width = lineBreakWidth(message, at);
        if (width == 0) {
            ++at;
            continue;
        }
        if (++breaks == LogView::kMostEntryLines) {
            end = at;
            break;
        }
        at += width;
    }
    if (end == message.size())
        return entry;
    // A cut inside a character (a line break among them) takes the whole character out.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
        --end;
    return LogEntry(message.substr(0, end) + "\u2026", entry.type());
}

std::size_t entryCost(const LogEntry& entry)
{
    return entry.message().size() + LogView::kEntryCost;
}

// The height of one unwrapped piece of a message.
double pieceLineHeight()
{
    static const double height = platform::TextLayout(AttributedString(" ", { .font = regularFont() }), {}).size().height;
    return height;
}

// A line's height when none of its pieces wraps: what a line that has not shown yet counts.
double estimatedHeight(const LogText& line)
{
    const std::string& text = line.text.string();
    auto pieces = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    return pieces == 0 ? 0 : 5 + pieces * pieceLineHeight() + (pieces - 1);
}

// Where the marker ends: after the line's first blank.
std::size_t markerEnd(const std::string& text)
{
    std::size_t blank = text.find(' ');
    return blank == std::string::npos ? 0 : blank + 1;
}

// Measures a line's pieces at `width` in one layout of its message, whose paragraphs they are:
// the layout lays a long message out in small pieces, and each piece ends up where it would
// alone. Every piece of the message is in the regular font.
std::vector<std::pair<std::size_t, double>> pieceHeights(const std::string& message, double width)
{
    std::vector<std::pair<std::size_t, double>> pieces; // end and height of each
    if (message.empty()) {
        pieces.emplace_back(0, pieceLineHeight());
        return pieces;
    }
    platform::TextLayout measured(AttributedString(message, { .font = regularFont() }), wrapping(width));
    std::size_t end = std::min(message.find('\n'), message.size());
    pieces.emplace_back(end, 0);
    for (const auto& line : measured.lines()) {
        while (line.start > pieces.back().first) {
            std::size_t start = pieces.back().first + 1;
            pieces.emplace_back(std::min(message.find('\n', start), message.size()), 0);
        }
        pieces.back().second += line.height;
    }
    return pieces;
}

// The view as its tasks and main-thread hand-offs hold it: empty once its destruction began (a
// task that the destructor waits for may still ask).
std::weak_ptr<LogView> weakOf(LogView& view)
{
    return std::static_pointer_cast<LogView>(view.weak_from_this().lock());
}

} // namespace

void LogText::append(const LogText& other)
{
    std::size_t offset = text.length();
    text.append(other.text);
    for (auto background : other.backgrounds) {
        background.location += offset;
        backgrounds.push_back(background);
    }
    for (auto paragraph : other.paragraphs) {
        paragraph.location += offset;
        paragraphs.push_back(paragraph);
    }
}

std::shared_ptr<LogView> LogView::create()
{
    return std::shared_ptr<LogView>(new LogView({}));
}

LogView::LogView(const platform::Rect& frame)
    : TextView(frame)
    , m_queue(std::make_shared<platform::SerialQueue>(kQueueLabel))
{
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setContentInset({ 1, 0, 1, 0 });
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(true);
    setAlwaysBounceVertical(true);
    setAlwaysBounceHorizontal(false);
    setScrollEnabled(true);
    setEditable(false);
}

LogView::~LogView()
{
    // The queue goes first: its destruction waits for the task under way, which may still use
    // every member. Tasks hold the view by address, not by reference count, so that the last
    // owner never lets go on the queue's own thread and a process that ends with its owner gone
    // never finds that thread still laying text out while the libraries' exit handlers run.
    m_queue.reset();
}

void LogView::log(const LogEntry& entry)
{
    m_queue->async([this, entry = keptEntry(entry)] { takeIn(entry); });
}

void LogView::flush()
{
    m_queue->flush();
}

void LogView::takeIn(const LogEntry& entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
    m_heldBytes += entryCost(entry);
    if (m_heldBytes > kMostLogBytes) {
        dropOldestEntries();
        render();
    } else {
        printEntry(m_entries.size() - 1);
    }
    scrollToBottom();
}

void LogView::dropOldestEntries()
{
    // Down to three quarters, so that showing the rest anew happens once for many entries.
    std::size_t dropped = 0;
    while (dropped + 1 < m_entries.size() && m_heldBytes > kMostLogBytes / 4 * 3)
        m_heldBytes -= entryCost(m_entries[dropped++]);
    m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void LogView::clear()
{
    std::lock_guard lock(m_mutex);
    setFilter(0);
    m_entries.clear();
    m_heldBytes = 0;
    m_runEnd.reset();
    ++m_generation;
    onMainThread([weak = weakOf(*this)] {
        if (auto self = weak.lock())
            self->removeLines();
    });
}

void LogView::setFilter(unsigned filter)
{
    std::lock_guard lock(m_mutex);
    m_filter = filter;
    render();
    scrollToBottom();
}

unsigned LogView::filter() const
{
    std::lock_guard lock(m_mutex);
    return m_filter;
}

std::vector<LogEntry> LogView::logEntries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void LogView::didReceiveMemoryWarning()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.size() > kEntriesKeptOnLowMemory)
            m_entries.erase(m_entries.begin(), m_entries.end() - kEntriesKeptOnLowMemory);
        m_entries.emplace_back(kLowMemoryMessage, LogEntry::Type::Warning);
        m_heldBytes = 0;
        for (const auto& entry : m_entries)
            m_heldBytes += entryCost(entry);
    }
    setFilter(0);
}

// MARK: Rendering

void LogView::render()
{
    // Merges posted before this render carry an older generation and are dropped.
    ++m_generation;
    m_runEnd.reset();
    unsigned generation = m_generation;
    onMainThread([weak = weakOf(*this), generation] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_mutex);
        if (self->m_generation == generation)
            self->removeLines();
    });
    for (std::size_t index = 0; index < m_entries.size(); ++index)
        printEntry(index);
}

void LogView::printEntry(std::size_t index)
{
    const LogEntry& entry = m_entries[index];
    if (m_filter != 0 && m_filter != static_cast<unsigned>(entry.type()))
        return;
    unsigned long count = countOccurrences(index);
    m_runEnd = index;
    m_runCount = count;
    LogText line = createLogEntryLine(entry, count);
    unsigned generation = m_generation;
    onMainThread([weak = weakOf(*this), line = std::move(line), count,
                     generation]() mutable {
        if (auto self = weak.lock())
            self->merge(std::move(line), count, generation);
    });
}

unsigned long LogView::countOccurrences(std::size_t index) const
{
    // The run of equal entries that ends with this one, counting only what the filter shows:
    // one more than the run that ended at the last entry shown, when that one is equal. Kept
    // as it goes, so that a long run of repeats costs no more than other entries.
    if (m_runEnd && *m_runEnd < index && m_entries[*m_runEnd].isEqualToLogEntry(m_entries[index]))
        return m_runCount + 1;
    return 1;
}

void LogView::merge(LogText line, unsigned long count, unsigned generation)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return;
    }
    // Laid out once it shows (see `measureShownLines`).
    ShownLine shown;
    shown.height = estimatedHeight(line);
    double height = shown.height;
    std::size_t length = platform::utf16::length(line.text.string());
    shown.text = std::move(line);
    if (count >= 2 && !m_lines.empty()) {
        m_textHeight -= m_lines.back().height;
        m_textLength -= m_lastEntry.length;
        m_lines.back() = std::move(shown);
    } else {
        m_lines.push_back(std::move(shown));
    }
    m_textHeight += height;
    m_textLength += length;
    m_lastEntry = { m_textLength - length, length };
    showText();
}

void LogView::removeLines()
{
    m_lines.clear();
    m_textHeight = 0;
    m_textLength = 0;
    m_lastEntry = {};
    showText();
}

void LogView::showText()
{
    setContentSize({ bounds().width(), m_textHeight });
    setNeedsLayout();
    setNeedsDisplay();
}

LogText LogView::attributedText() const
{
    LogText all;
    for (const auto& line : m_lines)
        all.append(line.text);
    return all;
}

void LogView::scrollToBottom()
{
    if (!m_autoScroll)
        return;
    onMainThread([weak = weakOf(*this)] {
        auto self = weak.lock();
        if (!self)
            return;
        self->setContentOffset({ 0, self->bottomOffset() });
        // Switching scrolling off and on stops a scroll animation that would carry it away.
        self->setScrollEnabled(false);
        self->setScrollEnabled(true);
    });
}

double LogView::bottomOffset() const
{
    return std::max(-contentInset().top, contentSize().height + contentInset().bottom - bounds().height());
}

void LogView::onMainThread(std::function<void()> work)
{
    if (platform::MainLoop::main().isMainThread()) {
        work();
        return;
    }
    platform::MainLoop::main().post(std::move(work));
}

// MARK: Lines

std::vector<std::string> LogView::splitLines(const std::string& message)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t index = 0; index < message.size();) {
        std::size_t width = lineBreakWidth(message, index);
        if (width == 0) {
            ++index;
            continue;
        }
        pieces.push_back(message.substr(start, index - start));
        index += width;
        start = index;
    }
    pieces.push_back(message.substr(start));
    return pieces;
}

double LogView::indentForMarker(const std::string& marker)
{
    platform::TextLayout measured(AttributedString(marker, { .font = boldFont() }), {});
    return std::floor(measured.size().width);
}

LogText LogView::createLogEntryLine(const LogEntry& entry, unsigned long count)
{
    LogText line;
    Marker marker = markerFor(entry.type());
    std::string markerText = marker.text;
    line.text.append(markerText, { .font = boldFont() });
    line.text.setForegroundColor(marker.color, 0, firstCharacterLength(markerText));
    // Three markers, measured once each.
    static const double errorIndent = indentForMarker("\u2298 ");
    static const double warningIndent = indentForMarker("! ");
    static const double otherIndent = indentForMarker("> ");
    double indent = markerText == "! " ? warningIndent : markerText == "> " ? otherIndent : errorIndent;

    if (count >= 2) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "(%lu) ", count);
        std::size_t at = line.text.length();
        std::string text = counter;
        line.text.append(text.substr(0, text.size() - 1), { .font = regularFont(), .foregroundColor = Color::white() });
        line.text.append(" ", { .font = regularFont() });
        line.backgrounds.push_back({ at, text.size() - 1, lightGray() });
    }

    LogParagraphStyle first { .headIndent = indent, .spacingBefore = 5 };
    LogParagraphStyle others { .firstLineHeadIndent = indent, .headIndent = indent, .spacingBefore = 1 };
    bool isFirst = true;
    for (const auto& piece : splitLines(entry.message())) {
        std::size_t at = line.text.length();
        line.text.append(piece, { .font = regularFont() });
        line.text.append("\n", {});
        if (isFirst)
            line.paragraphs.push_back({ 0, piece.size(), first });
        else
            line.paragraphs.push_back({ at, piece.size(), others });
        isFirst = false;
    }
    return line;
}

// MARK: Laying out and drawing

LogView::LineLayout LogView::layOut(const LogText& line, double width)
{
    LineLayout layout;
    const std::string& text = line.text.string();
    layout.markerEnd = markerEnd(text);
    layout.indent = line.paragraphs.empty() ? 0 : line.paragraphs.back().style.headIndent;
    if (text.size() <= layout.markerEnd)
        return layout;
    // The message runs from the marker to the line break that ends the line.
    std::string message = text.substr(layout.markerEnd, text.size() - layout.markerEnd - 1);
    double y = 0;
    std::size_t start = 0;
    for (auto [end, height] : pieceHeights(message, width - layout.indent)) {
        y += layout.pieces.empty() ? 5 : 1; // the paragraphs' spacing before
        layout.pieces.push_back({ layout.markerEnd + start, layout.markerEnd + end, y, height });
        y += height;
        start = end + 1;
    }
    layout.height = y;
    return layout;
}

void LogView::setLayoutWidth(double width)
{
    if (width == m_layoutWidth)
        return;
    // A new width wraps every line anew: each counts its estimate again until it shows.
    m_layoutWidth = width;
    m_textHeight = 0;
    for (auto& line : m_lines) {
        line.height = estimatedHeight(line.text);
        line.layout.reset();
        m_textHeight += line.height;
    }
}

const LogView::LineLayout& LogView::laidOut(std::size_t index)
{
    ShownLine& line = m_lines[index];
    if (!line.layout) {
        line.layout = layOut(line.text, m_layoutWidth);
        m_textHeight += line.layout->height - line.height;
        line.height = line.layout->height;
    }
    return *line.layout;
}

void LogView::measureShownLines()
{
    platform::Rect box = bounds();
    // Whether the view shows the end of the text, as it was before any line was measured.
    bool following = m_autoScroll && box.y() >= bottomOffset() - 0.5;
    setLayoutWidth(box.width());
    if (m_layoutWidth > 0 && following) {
        // From the last line up, as far as the bounds reach; the end is followed again after.
        double covered = 0;
        double reach = box.height() + contentInset().top + contentInset().bottom;
        for (std::size_t index = m_lines.size(); index-- > 0 && covered < reach;)
            covered += laidOut(index).height;
        setContentSize({ box.width(), m_textHeight });
        setContentOffset({ 0, bottomOffset() });
        return;
    }
    double y = contentInset().top;
    for (std::size_t index = 0; m_layoutWidth > 0 && index < m_lines.size() && y <= box.maxY(); ++index) {
        if (y + m_lines[index].height >= box.minY())
            laidOut(index);
        y += m_lines[index].height;
    }
    setContentSize({ box.width(), m_textHeight });
}

void LogView::layoutSubviews()
{
    TextView::layoutSubviews();
    measureShownLines();
}

void LogView::drawLine(platform::GraphicsContext& context, const LogText& line, const LineLayout& layout, double y,
    const platform::Rect& box)
{
    if (layout.pieces.empty())
        return;
    double top = y + layout.pieces.front().top;
    context.drawText(slice(line.text, 0, layout.markerEnd), {}, { 0, top });
    for (const auto& background : line.backgrounds) {
        double x = platform::TextLayout(slice(line.text, layout.markerEnd, background.location - layout.markerEnd), {}).size().width;
        auto size = platform::TextLayout(slice(line.text, background.location, background.length), {}).size();
        context.setFillColor(background.color);
        context.fillRect({ layout.indent + x, top, size.width, size.height });
    }
    // Only the pieces inside the bounds are laid out again to be drawn.
    for (const auto& piece : layout.pieces) {
        double pieceTop = y + piece.top;
        if (pieceTop + piece.height < box.minY() || pieceTop > box.maxY())
            continue;
        context.drawText(slice(line.text, piece.start, piece.end - piece.start), wrapping(box.width() - layout.indent),
            { layout.indent, pieceTop });
    }
}

void LogView::draw(platform::GraphicsContext& context, const platform::Rect&)
{
    platform::Rect box = bounds();
    setLayoutWidth(box.width());
    double height = m_textHeight;
    double y = contentInset().top;
    context.save();
    context.clipToRect(box);
    for (std::size_t index = 0; index < m_lines.size(); ++index) {
        ShownLine& line = m_lines[index];
        if (y + line.height < box.minY() || y > box.maxY()) {
            // Only the lines that show keep their layout.
            line.layout.reset();
            y += line.height;
            continue;
        }
        drawLine(context, line.text, laidOut(index), y, box);
        y += line.height;
    }
    context.restore();
    // A line drawn before a layout pass measured it changed the height: the next pass sets the
    // content's size, and follows the end.
    if (m_textHeight != height)
        setNeedsLayout();
}

} // namespace morvix
