/*
 * Tests pango-backed layout of attributed text: single-line sizes, wrapping, line limits and
 * truncation, fonts kept per run, measured lines agreeing with the lines drawing walks, empty
 * text, and layouts on several threads. Helpers build a system-font string, build options with
 * only a wrap width set, and ask pango directly whether a layout was ellipsized. That last helper
 * holds the font backend lock for as long as the raw pango layout lives.
 */
#include "platform/graphics/TextLayout.h"

#include "platform/graphics/FontBackend.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace morvix::platform;

namespace {

// Size 14 and no traits unless given.
AttributedString text(const std::string& string, double size = 14, FontTraits traits = {})
{
    return AttributedString(string, { .font = Font::system(size, traits) });
}

// Only the wrap width is set; every other option keeps its default.
TextLayout::Options wrappedAt(double width)
{
    TextLayout::Options options;
    options.wrapWidth = width;
    return options;
}

bool ellipsized(const AttributedString& string, const TextLayout::Options& options)
{
    // The lock is declared first, so it is released last, after the unref, covering every pango
    // call here.
    auto lock = FontBackend::lock();
    PangoLayout* layout = TextLayout::createPangoLayout(string, options);
    bool result = pango_layout_is_ellipsized(layout);
    // The layout returned is released here by the caller.
    g_object_unref(layout);
    return result;
}

} // namespace

// Expected widths are those of `pango-view --dpi=72 --margin=0 --hinting=none
// --subpixel-positions` on the same text, font and width (the picture's width is the logical
// width rounded up). Heights are the lines' ascent + descent from the face's own metrics, not
// rounded per line as with hinted metrics. tests/widgets/text/PangoViewComparisonTest.cpp
// runs pango-view itself.
TEST(TextLayoutTest, SingleLineSizeMatchesPangoView)
{
    TextLayout layout(text("Hello World"), {});
    EXPECT_EQ(layout.lineCount(), 1u);
    // ceil compares the fractional width with the whole-pixel width of the reference picture.
    EXPECT_EQ(std::ceil(layout.size().width), 81);
    EXPECT_NEAR(layout.size().height, Font::system(14).lineHeight(), 0.01);
    EXPECT_NE(layout.size().width, std::floor(layout.size().width)); // unhinted, fractional

    TextLayout bold(text("Push", 16, { .bold = true }), {});
    EXPECT_EQ(std::ceil(bold.size().width), 45);
    EXPECT_EQ(std::ceil(bold.size().height), 19);
}

TEST(TextLayoutTest, WrapsBetweenWordsAndInsideOverlongWords)
{
    // A 100-point wrap gives four lines, and their height is exactly four line heights, with no
    // added spacing.
    TextLayout words(text("The quick brown fox jumps over the lazy dog"), wrappedAt(100));
    EXPECT_EQ(words.lineCount(), 4u);
    EXPECT_LE(words.size().width, 100);
    EXPECT_NEAR(words.size().height, 4 * Font::system(14).lineHeight(), 0.01);

    // A single word wider than 40 points is broken inside itself, here into five lines.
    TextLayout word(text("Incomprehensibilities"), wrappedAt(40));
    EXPECT_EQ(word.lineCount(), 5u);
    EXPECT_LE(word.size().width, 40);
    EXPECT_NEAR(word.size().height, 5 * Font::system(14).lineHeight(), 0.01);
}

TEST(TextLayoutTest, NoWrapWidthMeansOneLinePerParagraph)
{
    double single = TextLayout(text("The quick brown fox jumps over the lazy dog"), {}).size().width;
    // Zero, negative, infinite and NaN widths all mean no wrapping: the width equals the unwrapped
    // one.
    for (double width : { 0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ(TextLayout(text("The quick brown fox jumps over the lazy dog"), wrappedAt(width)).size().width, single);
    // A width far beyond pango's integer range is clamped, not overflowed.
    EXPECT_EQ(TextLayout(text("The quick brown fox"), wrappedAt(std::numeric_limits<double>::max())).lineCount(), 1u);
    // A newline starts a line even with no wrap width.
    EXPECT_EQ(TextLayout(text("one\ntwo"), {}).lineCount(), 2u);
}

TEST(TextLayoutTest, LineLimitDropsLaterLines)
{
    TextLayout::Options options = wrappedAt(100);
    // Of the four wrapped lines, only the first two are kept, and the height shrinks to match.
    options.lineLimit = 2;
    TextLayout limited(text("The quick brown fox jumps over the lazy dog"), options);
    EXPECT_EQ(limited.lineCount(), 2u);
    EXPECT_NEAR(limited.size().height, 2 * Font::system(14).lineHeight(), 0.01);
}

TEST(TextLayoutTest, TruncationEllipsizesTheLastLineShownAndCharacterWrapBreaksInsideWords)
{
    auto sentence = text("The quick brown fox jumps over the lazy dog");
    TextLayout::Options options = wrappedAt(100);
    options.lineLimit = 1;
    TextLayout words(sentence, options);
    // With no truncation set, the limit cuts later lines away and pango reports no ellipsis.
    EXPECT_FALSE(ellipsized(sentence, options)) << "word wrap drops what follows the first line";
    // Each mode must fit the one line within 100 points by ellipsizing it.
    for (auto truncation : { TextTruncation::Head, TextTruncation::Middle, TextTruncation::Tail }) {
        options.truncation = truncation;
        TextLayout truncated(sentence, options);
        EXPECT_EQ(truncated.lineCount(), 1u);
        EXPECT_LE(truncated.size().width, 100);
        EXPECT_TRUE(ellipsized(sentence, options)) << static_cast<int>(truncation);
    }
    options.lineLimit = 2;
    EXPECT_EQ(TextLayout(sentence, options).lineCount(), 2u);
    EXPECT_TRUE(ellipsized(sentence, options)) << "the second line is shortened";
    // truncation is still Tail from the loop, yet with no limit nothing is cut, so no ellipsis
    // appears.
    options.lineLimit = 0;
    EXPECT_EQ(TextLayout(sentence, options).lineCount(), 4u) << "no limit, nothing to truncate";
    EXPECT_FALSE(ellipsized(sentence, options));

    // Reset, so that only the wrap mode differs from wordWrapped.
    options = wrappedAt(100);
    options.wrap = TextWrap::Character;
    TextLayout characters(sentence, options);
    TextLayout wordWrapped(sentence, wrappedAt(100));
    EXPECT_GT(characters.lines()[0].width, wordWrapped.lines()[0].width) << "the first line is filled up to the width";
    EXPECT_LE(characters.size().width, 100);
}

TEST(TextLayoutTest, RunsKeepTheirOwnFonts)
{
    AttributedString mixed;
    mixed.append("small ", { .font = Font::system(10) });
    mixed.append("BIG", { .font = Font::system(30) });
    TextLayout layout(mixed, {});
    // The mixed width must equal the sum of each run laid out alone, and the height must follow
    // the larger font.
    double smallOnly = TextLayout(AttributedString("small ", { .font = Font::system(10) }), {}).size().width;
    double bigOnly = TextLayout(AttributedString("BIG", { .font = Font::system(30) }), {}).size().width;
    EXPECT_NEAR(layout.size().width, smallOnly + bigOnly, 0.01);
    EXPECT_NEAR(layout.size().height, Font::system(30).lineHeight(), 0.5);
}

TEST(TextLayoutTest, MeasuredLinesAreTheLinesDrawn)
{
    // A measurement leaves out what cannot change a line (colours), gives a text in one font
    // that font as its base, and reuses one pango layout from text to text; drawing does none
    // of that. Each text is measured after others of other fonts, tabs and decorations, and
    // must come out line for line, bit for bit, where drawing puts it.
    auto red = Color::fromRGBA(1, 0, 0);
    // Mixed sizes with tabs, with a colour on one run only.
    AttributedString fonts;
    fonts.append("small\t", { .font = Font::system(10), .foregroundColor = red });
    fonts.append("BIG\tend", { .font = Font::system(30) });
    // Two runs in one font and size that differ only in colour.
    AttributedString colours("\u0645\u0631", { .font = Font::system(17), .foregroundColor = red });
    colours.append("\u062d\u0628\u0627 AV\tWa", { .font = Font::system(17), .foregroundColor = Color::black() });
    TextLayout::Options wrapped = wrappedAt(100);
    wrapped.alignment = TextAlignment::Center;
    TextLayout::Options truncated = wrappedAt(120);
    truncated.lineLimit = 1;
    truncated.truncation = TextTruncation::Middle;
    TextLayout::Options ink;
    ink.measuresInk = true;
    TextLayout::Options right;
    right.alignment = TextAlignment::Right;
    struct Case {
        AttributedString text;
        TextLayout::Options options;
    };
    // "Row 1\n" ends in an empty second line, and the empty string gives no lines either way.
    const Case cases[] = {
        { text("Row 1599", 17), {} },
        { fonts, ink },
        { colours, ink },
        { AttributedString("Under\tlined", { .font = Font::system(14), .underlineStyle = 9 }), ink },
        { text("Leaning f", 24, { .italic = true }), ink },
        { text("The quick brown fox jumps over the lazy dog"), truncated },
        { text("The quick brown fox jumps over the lazy dog"), wrapped },
        { AttributedString("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\t1", { .font = Font::system(16) }), right },
        { text("Row 1\n", 17), ink },
        { AttributedString(), {} },
    };
    // Each text is measured, then walked by forEachLine, whose callback collects each line and
    // returns true.
    for (const auto& [string, options] : cases) {
        TextLayout measured(string, options);
        std::vector<TextLayout::Line> drawn;
        TextLayout::forEachLine(string, options, [&](const TextLayout::Line& line, PangoLayoutLine*) {
            drawn.push_back(line);
            return true;
        });
        // Counts must agree before lines are indexed side by side.
        ASSERT_EQ(measured.lineCount(), drawn.size()) << string.string();
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            const auto& line = measured.lines()[i];
            // Exact equality on every field, in one expectation, so a mismatch names the text and
            // the line index.
            EXPECT_TRUE(line.width == drawn[i].width && line.height == drawn[i].height && line.baseline == drawn[i].baseline
                && line.start == drawn[i].start && line.end == drawn[i].end && line.x == drawn[i].x && line.inkRight == drawn[i].inkRight)
                << string.string() << ", line " << i;
        }
    }
    TextLayout leaning(text("Leaning f", 24, { .italic = true }), ink);
    // value_or(0) makes a missing ink measurement fail this check.
    EXPECT_GT(leaning.lines()[0].inkRight.value_or(0), leaning.lines()[0].width) << "the slanted f leans past its advance";
    // The trailing newline makes a second line even without ink measuring.
    EXPECT_EQ(TextLayout(text("Row 1\n", 17), {}).lineCount(), 2u);
}

TEST(TextLayoutTest, EmptyTextHasNoSize)
{
    TextLayout layout(AttributedString(), {});
    // Empty text gives a zero size and no lines.
    EXPECT_EQ(layout.size(), Size {});
    EXPECT_EQ(layout.lineCount(), 0u);
}

TEST(TextLayoutTest, LayoutsFromSeveralThreadsAgree)
{
    // Pango is not thread-safe; the font backend's lock makes concurrent layouts safe.
    Size expected = TextLayout(text("Hello World"), wrappedAt(50)).size();
    // Each thread writes only its own slot, and all threads are joined before the slots are read.
    std::vector<Size> sizes(4);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        threads.emplace_back([&sizes, index] {
            // Twenty layouts at sizes 10 to 29 interleave different fonts between the threads
            // before the measurement that counts.
            for (int round = 0; round < 20; ++round)
                TextLayout(text("Hello World", 10 + round), wrappedAt(50));
            sizes[index] = TextLayout(text("Hello World"), wrappedAt(50)).size();
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Every thread's result must equal the size measured on the main thread.
    for (const auto& size : sizes)
        EXPECT_EQ(size, expected);
}
