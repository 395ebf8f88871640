#pragma once
// Text with formatting runs.

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvix::platform {

/// The formatting of a stretch of text. Each attribute is optional: absent means "not set
/// here", so that sets of attributes can be merged. Plain value type.
struct TextAttributes {
    std::optional<Font> font = std::nullopt;
    std::optional<Color> foregroundColor = std::nullopt;
    /// Underline style; 1 is a single line.
    std::optional<int> underlineStyle = std::nullopt;
    /// Strike-through style; 1 is a single line.
    std::optional<int> strikethroughStyle = std::nullopt;
    /// A link target; may be the empty text.
    std::optional<std::string> link = std::nullopt;

    bool operator==(const TextAttributes&) const = default;

    /// These attributes with every attribute that `other` sets taking its value from `other`.
    TextAttributes mergedWith(const TextAttributes& other) const;
};

/// A UTF-8 text divided into runs, each with its attributes. Positions and lengths count bytes
/// of the UTF-8 text. Adjacent runs with equal attributes are joined, and there are no empty
/// runs, so two strings with the same text and formatting compare equal.
///
/// A text may change its formatting every few characters (markup from a peer does), so a run
/// holds no attributes of its own: it is where it ends and an index into a table of the
/// distinct formattings of the string (16 bytes a run, however large the attributes). Appending
/// is amortised constant time, finding a position's run takes a bisection, and every change of
/// a range is linear in the runs. Plain value type; any thread.
class AttributedString {
public:
    /// One run as read: a stretch of the text and its attributes. The attributes belong to the
    /// string, so a `Run` is valid only until the string changes or goes.
    struct Run {
        std::size_t location = 0;
        std::size_t length = 0;
        const TextAttributes& attributes;

        bool operator==(const Run& other) const
        {
            return location == other.location && length == other.length && attributes == other.attributes;
        }
    };

    /// The runs in order, as a random-access range of `Run` values made as they are read.
    class Runs {
    public:
        class Iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = Run;
            using difference_type = std::ptrdiff_t;
            using reference = Run;
            struct Arrow {
                Run run;
                const Run* operator->() const { return &run; }
            };
            using pointer = Arrow;

            Iterator() = default;
            Iterator(const AttributedString* text, std::size_t index)
                : m_text(text)
                , m_index(index)
            {
            }
            Run operator*() const { return m_text->runAt(m_index); }
            Arrow operator->() const { return { **this }; }
            Run operator[](difference_type offset) const { return *(*this + offset); }
            Iterator& operator++() { return ++m_index, *this; }
            Iterator operator++(int) { return { m_text, m_index++ }; }
            Iterator& operator--() { return --m_index, *this; }
            Iterator operator--(int) { return { m_text, m_index-- }; }
            Iterator& operator+=(difference_type offset) { return m_index += offset, *this; }
            Iterator& operator-=(difference_type offset) { return m_index -= offset, *this; }
            friend Iterator operator+(Iterator it, difference_type offset) { return it += offset; }
            friend Iterator operator+(difference_type offset, Iterator it) { return it += offset; }
            friend Iterator operator-(Iterator it, difference_type offset) { return it -= offset; }
            friend difference_type operator-(const Iterator& a, const Iterator& b)
            {
                return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
            }
            friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
            friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

        private:
            const AttributedString* m_text = nullptr;
            std::size_t m_index = 0;
        };

        explicit Runs(const AttributedString& text)
            : m_text(&text)
        {
        }
        std::size_t size() const { return m_text->m_runs.size(); }
        bool empty() const { return m_text->m_runs.empty(); }
        Run operator[](std::size_t index) const { return m_text->runAt(index); }
        Run front() const { return m_text->runAt(0); }
        Run back() const { return m_text->runAt(size() - 1); }
        Iterator begin() const { return { m_text, 0 }; }
        Iterator end() const { return { m_text, size() }; }

    private:
        const AttributedString* m_text;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    const std::string& string() const { return m_text; }
    std::size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    Runs runs() const { return Runs(*this); }
    /// The attributes at a byte position; empty attributes past the end.
    TextAttributes attributesAt(std::size_t position) const;
    /// The bytes the string holds: its text, its runs and its formattings, capacity included.
    std::size_t heldBytes() const;

    /// A formatting kept in the string's table, for appending many runs of a few formattings
    /// without comparing their attributes each time. Valid until the string next changes
    /// otherwise than by `append`.
    using Style = std::uint32_t;
    /// The style of these attributes, added to the table when they are not in it.
    Style style(const TextAttributes& attributes);
    /// The attributes of a style of this string.
    const TextAttributes& attributesOfStyle(Style style) const { return m_styles.at(style); }

    void append(std::string_view text, const TextAttributes& attributes);
    /// Appends in a style of this string. Named apart from `append`, which `{}` for no
    /// attributes would otherwise take to mean the first style.
    void appendInStyle(std::string_view text, Style style);
    void append(const AttributedString& other);
    /// Deletes `length` bytes at `location`; a range past the end is cut at the end.
    void erase(std::size_t location, std::size_t length);
    /// Sets the font (or, with nothing, removes it) over a range; a range past the end is cut
    /// at the end.
    void setFont(const std::optional<Font>& font, std::size_t location, std::size_t length);
    /// Sets the foreground colour (or, with nothing, removes it) over a range.
    void setForegroundColor(const std::optional<Color>& color, std::size_t location, std::size_t length);
    /// Runs without a font take `font`, runs without a colour take `color`.
    void fillIn(const Font& font, const Color& color);
    /// Gives back what the text and the runs hold beyond their size.
    void shrinkToFit();

    /// Equal text and equal runs; how the formattings are kept does not matter.
    bool operator==(const AttributedString& other) const;

private:
    struct StoredRun {
        std::size_t end = 0;
        Style style = 0;
    };

    Run runAt(std::size_t index) const;
    std::size_t locationOf(std::size_t index) const { return index == 0 ? 0 : m_runs[index - 1].end; }
    /// The index of the run holding `position`; the number of runs past the end.
    std::size_t runIndexAt(std::size_t position) const;
    /// Gives every run of the range [location, location + length), cut at the end of the text,
    /// the style that `change` makes of its attributes.
    template<typename Change>
    void changeRange(std::size_t location, std::size_t length, Change change);
    void splitAt(std::size_t position);
    /// Joins adjacent runs of equal attributes and drops the formattings no run uses.
    void normalize();

    std::string m_text;
    std::vector<StoredRun> m_runs;
    std::vector<TextAttributes> m_styles;
};

} // namespace morvix::platform
