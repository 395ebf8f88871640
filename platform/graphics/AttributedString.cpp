/*
 * Keeps a UTF-8 text with a sorted vector of runs, each holding its end offset and an index into a
 * table of formattings. Appending goes through `style` to find or add a formatting, then
 * `appendInStyle` either extends the last run or adds a new one. Range edits split runs at both
 * ends with `splitAt` and then rewrite or drop the runs between. `normalize` then rejoins equal
 * neighbours and compacts the table, so style indices handed out earlier go stale after any change
 * other than appending.
 */
#include "platform/graphics/AttributedString.h"

#include <algorithm>

namespace morvix::platform {

namespace {

// How many of the latest formattings `style` compares before it adds one. Text has a few
// formattings, which are all found; a string of thousands of them (made by our own code, never
// by markup, whose formattings are few) keeps some twice rather than comparing each new run
// with all of them.
constexpr std::size_t kSearchedStyles = 64;

} // namespace

// Starts from a copy of these attributes and replaces only the fields that `other` sets; an unset
// field in `other` never clears one here.
TextAttributes TextAttributes::mergedWith(const TextAttributes& other) const
{
    TextAttributes merged = *this;
    if (other.font)
        merged.font = other.font;
    if (other.foregroundColor)
        merged.foregroundColor = other.foregroundColor;
    if (other.underlineStyle)
        merged.underlineStyle = other.underlineStyle;
    if (other.strikethroughStyle)
        merged.strikethroughStyle = other.strikethroughStyle;
    if (other.link)
        merged.link = other.link;
    return merged;
}

AttributedString::AttributedString(std::string text, TextAttributes attributes)
    : m_text(std::move(text))
{
    if (m_text.empty())
        return;
    m_styles.push_back(std::move(attributes));
    m_runs.push_back({ m_text.size(), 0 });
}

AttributedString::Run AttributedString::runAt(std::size_t index) const
{
    std::size_t location = locationOf(index);
    // A run's start is the end of the previous run, so only ends are stored.
    return { location, m_runs[index].end - location, m_styles[m_runs[index].style] };
}

std::size_t AttributedString::runIndexAt(std::size_t position) const
{
    // Finds the first run whose end lies past `position`: with run ends 5 and 9, position 5 gives
    // index 1 and position 9 gives 2, the run count.
    auto found = std::upper_bound(m_runs.begin(), m_runs.end(), position,
        [](std::size_t at, const StoredRun& run) { return at < run.end; });
    return static_cast<std::size_t>(found - m_runs.begin());
}

TextAttributes AttributedString::attributesAt(std::size_t position) const
{
    std::size_t index = runIndexAt(position);
    if (index == m_runs.size())
        return {};
    return m_styles[m_runs[index].style];
}

std::size_t AttributedString::heldBytes() const
{
    std::size_t bytes = m_text.capacity() + m_runs.capacity() * sizeof(StoredRun) + m_styles.capacity() * sizeof(TextAttributes);
    // The formattings' names and links, counted whole even where a string keeps a short one in
    // place.
    for (const auto& style : m_styles) {
        if (style.font)
            bytes += style.font->faceName().capacity() + style.font->familyName().capacity();
        if (style.link)
            bytes += style.link->capacity();
    }
    return bytes;
}

AttributedString::Style AttributedString::style(const TextAttributes& attributes)
{
    // Only the latest 64 formattings are compared: with 100 in the table, indices 99 down to 36
    // are tried, newest first, and a miss adds a possibly duplicate entry.
    std::size_t searched = std::min(m_styles.size(), kSearchedStyles);
    for (std::size_t index = m_styles.size(); index > m_styles.size() - searched; --index) {
        if (m_styles[index - 1] == attributes)
            return static_cast<Style>(index - 1);
    }
    m_styles.push_back(attributes);
    return static_cast<Style>(m_styles.size() - 1);
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes)
{
    if (text.empty())
        return;
    // The runs are joined already: only the last one can take the new text in.
    if (!m_runs.empty() && m_styles[m_runs.back().style] == attributes) {
        m_runs.back().end += text.size();
        m_text.append(text);
        return;
    }
    appendInStyle(text, style(attributes));
}

void AttributedString::appendInStyle(std::string_view text, Style style)
{
    if (text.empty())
        return;
    m_text.append(text);
    // Compares by index first and then by value, because the table may hold equal formattings
    // twice.
    bool joins = !m_runs.empty() && (m_runs.back().style == style || m_styles[m_runs.back().style] == m_styles[style]);
    if (joins)
        m_runs.back().end = m_text.size();
    else
        m_runs.push_back({ m_text.size(), style });
}

void AttributedString::append(const AttributedString& other)
{
    // Each of the other's formattings is looked up once.
    std::vector<std::optional<Style>> mapped(other.m_styles.size());
    std::size_t location = 0;
    for (const auto& run : other.m_runs) {
        auto& style = mapped[run.style];
        if (!style)
            style = this->style(other.m_styles[run.style]);
        appendInStyle(std::string_view(other.m_text).substr(location, run.end - location), *style);
        location = run.end;
    }
}

void AttributedString::splitAt(std::size_t position)
{
    std::size_t index = runIndexAt(position);
    // Returns without splitting past the end or where a run already starts. Otherwise the inserted
    // run ends at `position` and takes the old run's style, while the old run keeps its end.
    if (index == m_runs.size() || position == locationOf(index))
        return;
    m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(index), { position, m_runs[index].style });
}

void AttributedString::normalize()
{
    std::vector<StoredRun> joined;
    joined.reserve(m_runs.size());
    std::size_t location = 0;
    for (const auto& run : m_runs) {
        if (run.end == location)
            continue;
        location = run.end;
        if (!joined.empty() && (joined.back().style == run.style || m_styles[joined.back().style] == m_styles[run.style])) {
            joined.back().end = run.end;
            continue;
        }
        joined.push_back(run);
    }
    // Formattings no run uses any more go, so that the table never outgrows the runs.
    std::vector<std::optional<Style>> kept(m_styles.size());
    std::vector<TextAttributes> styles;
    for (auto& run : joined) {
        // Styles are renumbered in the order in which runs first use them, so the new table holds
        // only entries that some run uses.
        auto& style = kept[run.style];
        if (!style) {
            style = static_cast<Style>(styles.size());
            styles.push_back(std::move(m_styles[run.style]));
        }
        run.style = *style;
    }
    m_runs = std::move(joined);
    m_styles = std::move(styles);
}

template<typename Change>
void AttributedString::changeRange(std::size_t location, std::size_t length, Change change)
{
    // Clamps both ends to the text: location 8 with length 10 on a 12-byte text gives the range 8
    // to 12.
    location = std::min(location, m_text.size());
    std::size_t end = location + std::min(length, m_text.size() - location);
    if (location == end)
        return;
    // After both splits the range starts and ends on run boundaries, so the loop below covers
    // whole runs only.
    splitAt(location);
    splitAt(end);
    // Each formatting is changed once, however many runs have it.
    std::vector<std::optional<Style>> changed(m_styles.size());
    for (std::size_t index = runIndexAt(location); index < m_runs.size() && m_runs[index].end <= end; ++index) {
        auto& style = changed[m_runs[index].style];
        if (!style) {
            TextAttributes attributes = m_styles[m_runs[index].style];
            change(attributes);
            // New styles get indices past the size of `changed`. Each run's old style is read
            // before the run is reassigned, so `changed` is indexed only by styles that existed
            // before the loop.
            style = this->style(attributes);
        }
        m_runs[index].style = *style;
    }
    // Changed runs may now equal their neighbours, and some old formattings may have no run left.
    normalize();
}

void AttributedString::erase(std::size_t location, std::size_t length)
{
    location = std::min(location, m_text.size());
    length = std::min(length, m_text.size() - location);
    if (length == 0)
        return;
    std::size_t end = location + length;
    splitAt(location);
    splitAt(end);
    std::size_t first = runIndexAt(location);
    // `end - 1` is the last erased byte, so `last` is one past the final run that lies wholly
    // inside the range.
    std::size_t last = runIndexAt(end - 1) + 1;
    m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(first), m_runs.begin() + static_cast<std::ptrdiff_t>(last));
    // Runs after the gap move back by the erased length: erasing 3 bytes at 2 from runs ending at
    // 2, 5 and 9 leaves ends 2 and 6.
    for (std::size_t index = first; index < m_runs.size(); ++index)
        m_runs[index].end -= length;
    m_text.erase(location, length);
    normalize();
}

void AttributedString::setFont(const std::optional<Font>& font, std::size_t location, std::size_t length)
{
    changeRange(location, length, [&](TextAttributes& attributes) { attributes.font = font; });
}

void AttributedString::setForegroundColor(const std::optional<Color>& color, std::size_t location, std::size_t length)
{
    changeRange(location, length, [&](TextAttributes& attributes) { attributes.foregroundColor = color; });
}

void AttributedString::fillIn(const Font& font, const Color& color)
{
    // Only unset fields are filled, so runs that already have a font or colour keep it.
    changeRange(0, m_text.size(), [&](TextAttributes& attributes) {
        if (!attributes.font)
            attributes.font = font;
        if (!attributes.foregroundColor)
            attributes.foregroundColor = color;
    });
}

void AttributedString::shrinkToFit()
{
    m_text.shrink_to_fit();
    m_runs.shrink_to_fit();
    m_styles.shrink_to_fit();
}

bool AttributedString::operator==(const AttributedString& other) const
{
    // Comparing run counts is enough because every change joins adjacent runs of equal formatting.
    if (m_text != other.m_text || m_runs.size() != other.m_runs.size())
        return false;
    for (std::size_t index = 0; index < m_runs.size(); ++index) {
        if (m_runs[index].end != other.m_runs[index].end || !(m_styles[m_runs[index].style] == other.m_styles[other.m_runs[index].style]))
            return false;
    }
    return true;
}

} // namespace morvix::platform
