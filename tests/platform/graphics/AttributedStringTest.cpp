/*
 * Tests AttributedString, which keeps its text as one string plus a list of runs, each a location,
 * a length and the TextAttributes over them. Each edit (append, set a colour or font over a range,
 * erase, fillIn) must leave the runs joined wherever neighbours end up with equal attributes, and
 * must clip ranges to the text. Equality compares the string and the runs, so texts built in
 * different ways compare equal when they end up alike.
 */
#include "platform/graphics/AttributedString.h"

#include <gtest/gtest.h>

using namespace morvix::platform;

namespace {

// Two distinct formattings, one setting only a colour and one only an underline, so runs that
// should stay apart never join by accident.
TextAttributes red()
{
    return { .foregroundColor = Color::fromRGBA(1, 0, 0) };
}

TextAttributes underlined()
{
    return { .underlineStyle = 1 };
}

} // namespace

TEST(AttributedStringTest, AdjacentRunsWithEqualAttributesAreJoined)
{
    AttributedString text;
    text.append("ab", red());
    // An empty append adds no run, so the red "cd" still joins the red "ab" into one run.
    text.append("", underlined());
    text.append("cd", red());
    text.append("ef", underlined());
    ASSERT_EQ(text.runs().size(), 2u);
    EXPECT_EQ(text.runs()[0], (AttributedString::Run { 0, 4, red() }));
    EXPECT_EQ(text.runs()[1], (AttributedString::Run { 4, 2, underlined() }));
    EXPECT_EQ(text.string(), "abcdef");
    EXPECT_EQ(text.attributesAt(5), underlined());
    // Offset 6 is the end of the six-character text, which has no attributes.
    EXPECT_EQ(text.attributesAt(6), TextAttributes {});
}

TEST(AttributedStringTest, SettingAColourOverARangeSplitsAndRejoinsRuns)
{
    AttributedString text("abcdef", underlined());
    // Colouring characters 2 and 3 splits the one run into three: 0-2, 2-4 and 4-6.
    text.setForegroundColor(Color::black(), 2, 2);
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[1].location, 2u);
    EXPECT_EQ(text.runs()[1].attributes.foregroundColor, Color::black());
    EXPECT_EQ(text.runs()[2].attributes, underlined());
    // The range runs past the end and is clipped; with the colour cleared, all three runs are
    // equal again and rejoin into one.
    text.setForegroundColor(std::nullopt, 0, 100);
    EXPECT_EQ(text, AttributedString("abcdef", underlined()));
}

TEST(AttributedStringTest, EraseShiftsTheRunsAfterIt)
{
    AttributedString text;
    text.append("  ", red());
    text.append("x", underlined());
    text.append("yz", red());
    // Removing the second space and "x" leaves the two red runs side by side, and they join into
    // one run of length 3.
    text.erase(1, 2);
    EXPECT_EQ(text.string(), " yz");
    ASSERT_EQ(text.runs().size(), 1u);
    EXPECT_EQ(text.runs()[0], (AttributedString::Run { 0, 3, red() }));
    text.erase(2, 50);
    EXPECT_EQ(text.string(), " y");
    // An erase starting past the end changes nothing.
    text.erase(9, 1);
    EXPECT_EQ(text.string(), " y");
}

TEST(AttributedStringTest, MergingTakesOnlyTheAttributesTheOtherSets)
{
    // An empty link still counts as set, so merging takes it.
    TextAttributes merged = red().mergedWith(underlined()).mergedWith({ .link = "" });
    EXPECT_EQ(merged.foregroundColor, Color::fromRGBA(1, 0, 0));
    EXPECT_EQ(merged.underlineStyle, 1);
    EXPECT_EQ(merged.link, "");
    EXPECT_FALSE(merged.font);
}

// A text whose formatting changes every character keeps a few bytes a run, not its attributes
// each time, and every change of a range still splits, rejoins and compares by attributes.
TEST(AttributedStringTest, ManyRunsOfFewFormattingsHoldAFewBytesEach)
{
    TextAttributes bold { .font = Font::system(14, { .bold = true }), .foregroundColor = Color::black() };
    TextAttributes plain { .font = Font::system(14), .foregroundColor = Color::black() };
    AttributedString text;
    constexpr std::size_t kRuns = 100000;
    for (std::size_t i = 0; i < kRuns; ++i)
        text.append(i % 2 ? "b" : "p", i % 2 ? bold : plain);
    ASSERT_EQ(text.runs().size(), kRuns);
    // For 100000 runs this allows 3,200,000 bytes of runs, 200,000 of text and 4096 more.
    EXPECT_LE(text.heldBytes(), 2 * kRuns * 16 + 2 * kRuns + 4096) << "runs of 16 bytes, with a vector's slack";
    EXPECT_EQ(text.attributesAt(kRuns - 1), bold);
    EXPECT_EQ(text.runs()[kRuns / 2 + 1].location, kRuns / 2 + 1);

    // A font over the first half joins its runs, and the plain run after them; the second half
    // keeps its own.
    text.setFont(plain.font, 0, kRuns / 2);
    EXPECT_EQ(text.runs().size(), kRuns / 2);
    EXPECT_EQ(text.runs()[0], (AttributedString::Run { 0, kRuns / 2 + 1, plain }));
    EXPECT_EQ(text.runs()[1], (AttributedString::Run { kRuns / 2 + 1, 1, bold }));
    // This keeps characters 0 and 50000 of the first run, leaving a text of 100000 - 49999
    // characters.
    text.erase(1, kRuns / 2 - 1);
    EXPECT_EQ(text.runs()[0], (AttributedString::Run { 0, 2, plain }));
    EXPECT_EQ(text.runs()[1], (AttributedString::Run { 2, 1, bold }));
    EXPECT_EQ(text.length(), kRuns / 2 + 1);

    // The same text and formatting compare equal however they were made.
    AttributedString copy;
    copy.append(text);
    EXPECT_EQ(copy, text);
    copy.setForegroundColor(Color::white(), 0, copy.length());
    EXPECT_NE(copy, text);
    // Setting a colour leaves each run's font as it was.
    EXPECT_EQ(copy.attributesAt(2).font, bold.font);
    copy.setForegroundColor(Color::black(), 0, copy.length());
    EXPECT_EQ(copy, text);
}

TEST(AttributedStringTest, FillingInSetsOnlyWhatARunLacks)
{
    AttributedString text;
    text.append("a", red());
    text.append("b", underlined());
    text.append("c", { .font = Font::system(30) });
    // Empty attributes give this character its own run rather than joining it to the run before.
    text.append("d", {});
    EXPECT_EQ(text.attributesAt(3), TextAttributes {}) << "{} is no attributes, not the first formatting kept";
    // fillIn gives each run the font or colour only when that run lacks one: run 0 keeps its red
    // and run 2 keeps its size 30.
    text.fillIn(Font::system(10), Color::white());
    ASSERT_EQ(text.runs().size(), 4u);
    EXPECT_EQ(text.runs()[3].attributes, (TextAttributes { .font = Font::system(10), .foregroundColor = Color::white() }));
    EXPECT_EQ(text.runs()[0].attributes, (TextAttributes { .font = Font::system(10), .foregroundColor = Color::fromRGBA(1, 0, 0) }));
    EXPECT_EQ(text.runs()[1].attributes, (TextAttributes { .font = Font::system(10), .foregroundColor = Color::white(), .underlineStyle = 1 }));
    EXPECT_EQ(text.runs()[2].attributes, (TextAttributes { .font = Font::system(30), .foregroundColor = Color::white() }));
}
