/*
 * Checks with GoogleTest how MarkupParser turns XML-like markup into an AttributedString, how
 * AttributedStrings wraps and reformats that result, and how MarkupPurger keeps only the text. The
 * fixture builds the expected attributes from one base font and colour. Well-formed markup yields
 * runs whose attributes follow the open elements. Malformed markup comes back whole in the base
 * formatting, less its leading spaces.
 */
#include "widgets/text/AttributedStrings.h"
#include "widgets/text/FontHelper.h"
#include "widgets/text/MarkupParser.h"
#include "widgets/text/MarkupPurger.h"

#include <gtest/gtest.h>

using namespace morvix;
using morvix::platform::AttributedString;
using morvix::platform::Color;
using morvix::platform::Font;
using morvix::platform::TextAttributes;

class MarkupParserTest : public ::testing::Test {
protected:
    // Each call builds a fresh parser, so no state carries over between these parses.
    AttributedString parse(const std::string& markup) { return MarkupParser(base, color).parse(markup); }
    TextAttributes plain() const { return { .font = base, .foregroundColor = color }; }
    TextAttributes withFont(const Font& font) const { return { .font = font, .foregroundColor = color }; }

    Font base = *Font::withName("DejaVuSerif", 20);
    Font bold = *Font::withName("DejaVuSerif-Bold", 20);
    Font italic = *Font::withName("DejaVuSerif-Italic", 20);
    Color color = Color::fromRGBA(0.2f, 0.4f, 0.6f);
};

TEST_F(MarkupParserTest, BoldElementUsesTheBoldFaceOfTheBaseFamily)
{
    AttributedString expected;
    expected.append("Hello ", plain());
    expected.append("World", withFont(bold));
    EXPECT_EQ(parse("Hello <b>World</b>"), expected);
    EXPECT_EQ(parse("Hello <STRONG>World</STRONG>"), expected);
    // XML names are case-sensitive: mismatched tags are malformed.
    EXPECT_EQ(parse("Hello <STRONG>World</strong>"), AttributedString("Hello <STRONG>World</strong>", plain()));
}

TEST_F(MarkupParserTest, NestedFontElementsDoNotCombine)
{
    AttributedString expected;
    expected.append("a", withFont(italic));
    expected.append("b", withFont(bold));
    expected.append("c", withFont(italic));
    // A font element replaces the face rather than merging with it, so b inside i gives plain
    // bold, and italic returns once b closes.
    EXPECT_EQ(parse("<i>a<b>b</b>c</i>"), expected);

    AttributedString big;
    big.append("x", withFont(base.withSize(25)));
    big.append("y", withFont(base.withSize(15)));
    // Inside b, big and small set the 20-point base face to 25 and 15 points and drop the bold.
    EXPECT_EQ(parse("<b><big>x</big><small>y</small></b>"), big);
}

TEST_F(MarkupParserTest, ClosingAnElementPopsItsOwnFormatting)
{
    // Without equality by value the bold would leak into "c".
    AttributedString expected;
    expected.append("a", withFont(bold));
    expected.append("b", withFont(italic));
    expected.append("c", plain());
    EXPECT_EQ(parse("<b>a</b><em>b</em>c"), expected);
}

TEST_F(MarkupParserTest, LinksUnderlinesAndStrikeThrough)
{
    AttributedString text = parse("<a href=\"http://x\">go</a> <ins>in</ins><del>out</del>");
    // The tags leave "go inout": index 0 is g, 2 the space, 3 the i of in, and 5 the o of out.
    EXPECT_EQ(text.string(), "go inout");
    EXPECT_EQ(text.attributesAt(0).link, "");
    EXPECT_EQ(text.attributesAt(0).font, base);
    EXPECT_FALSE(text.attributesAt(2).link);
    EXPECT_EQ(text.attributesAt(3).underlineStyle, 1);
    EXPECT_EQ(text.attributesAt(5).strikethroughStyle, 1);
    EXPECT_FALSE(text.attributesAt(5).underlineStyle);
}

TEST_F(MarkupParserTest, LineBreaksEntitiesAndUnknownElements)
{
    // br becomes a newline, an unknown element keeps its text but adds no formatting, and a
    // numeric reference comes out as UTF-8 bytes.
    EXPECT_EQ(parse("one<br/>two"), AttributedString("one\ntwo", plain()));
    EXPECT_EQ(parse("<font color=\"red\">x</font>"), AttributedString("x", plain()));
    EXPECT_EQ(parse("a &amp; b &lt;&#233;&gt;"), AttributedString("a & b <\xC3\xA9>", plain()));
}

TEST_F(MarkupParserTest, MalformedMarkupIsTheWholeInputInTheBaseFormatting)
{
    // Each input breaks XML rules; streaming the markup into the message names the case that
    // fails.
    for (const char* markup : { "a < b", "<b>open", "x&nbsp;y", "<b>a</i>", "</xml><xml>", "<![CDATA[x]]", "<?xml version=\"1.0\"?>" })
        EXPECT_EQ(parse(markup), AttributedString(markup, plain())) << markup;
}

TEST_F(MarkupParserTest, OnlyLeadingBlanksAreRemoved)
{
    // Only spaces are stripped, even past an opening tag. A tab stays, and malformed input still
    // loses its leading spaces.
    EXPECT_EQ(parse("   word"), AttributedString("word", plain()));
    EXPECT_EQ(parse(" <b> x</b>"), AttributedString("x", withFont(bold)));
    EXPECT_EQ(parse("\tword"), AttributedString("\tword", plain()));
    EXPECT_EQ(parse("   "), AttributedString());
    EXPECT_EQ(parse("  a <b"), AttributedString("a <b", plain()));
}

// Markup that changes its formatting every few characters keeps its whole text and at most the
// runs a label keeps, in a few bytes each; past them the text is in the base formatting.
TEST_F(MarkupParserTest, LongMarkupKeepsItsTextAndABoundedNumberOfRuns)
{
    // Each group is 56 bytes and yields five one-letter runs, b, i, u, s and p, each with
    // different attributes.
    const std::string group = "<b>b<i>i</i></b><ins>u</ins><small><del>s</del></small>p";
    std::string markup;
    // The loop stops at 2 * kMostRuns * 56 / 5 bytes, about 2 * kMostRuns / 5 groups, so about
    // twice kMostRuns runs.
    while (markup.size() < 2 * MarkupParser::kMostRuns * group.size() / 5)
        markup += group;
    MarkupParser parser(base, color);
    AttributedString text = parser.parse(markup);
    EXPECT_TRUE(parser.isCut());
    EXPECT_EQ(text.string(), MarkupPurger().purge(markup)) << "the whole text is kept";
    EXPECT_LE(text.runs().size(), MarkupParser::kMostRuns);
    EXPECT_GE(text.runs().size(), MarkupParser::kMostRuns - 1);
    EXPECT_LE(text.heldBytes(), 2 * text.length() + MarkupParser::kMostRuns * 16 + 4096);

    AttributedString first;
    first.append("b", withFont(bold));
    first.append("i", withFont(italic));
    first.append("u", { .font = base, .foregroundColor = color, .underlineStyle = 1 });
    first.append("s", { .font = base.withSize(15), .foregroundColor = color, .strikethroughStyle = 1 });
    first.append("p", plain());
    EXPECT_EQ(text.runs()[0], first.runs()[0]);
    for (std::size_t run = 0; run < 5; ++run)
        EXPECT_EQ(text.runs()[5 * 1000 + run].attributes, first.runs()[run].attributes) << run;
    auto last = text.runs().back();
    EXPECT_EQ(last.attributes, plain());
    // About half the groups fall past the cut and merge into one plain run, so that run exceeds a
    // third of the text.
    EXPECT_GT(last.length, text.length() / 3);

    // kMostRuns / 5 - 1 groups stay under the limit, so the flag set by the previous parse must
    // clear.
    parser.parse("<b>" + markup.substr(0, group.size() * (MarkupParser::kMostRuns / 5 - 1)) + "</b>");
    EXPECT_FALSE(parser.isCut()) << "a parser serves one parse at a time";
    // A long plain text with one bold letter gives just two runs, so the limit counts runs, not
    // characters.
    EXPECT_EQ(MarkupParser(base, color).parse(std::string(100000, 'x') + "<b>y</b>").runs().size(), 2u);
}

TEST(AttributedStringsTest, MarkupWithoutFontOrColourUsesTheSystemFontAndBlack)
{
    EXPECT_FALSE(AttributedStrings::attributedStringFromMarkupString(std::nullopt, std::nullopt, std::nullopt));
    auto text = AttributedStrings::attributedStringFromMarkupString("x", std::nullopt, std::nullopt);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, AttributedString("x", { .font = Font::system(14), .foregroundColor = Color::black() }));
}

TEST(AttributedStringsTest, ReplacesFontAndColourOfEveryRun)
{
    auto text = AttributedStrings::attributedStringFromMarkupString("a<b>b</b><ins>c</ins>", Font::system(10), Color::white());
    auto replaced = AttributedStrings::attributedString(text, Font::system(30), Color::black());
    ASSERT_TRUE(replaced);
    // Once every run has the same font and colour, a and b merge, while c stays separate through
    // its underline.
    ASSERT_EQ(replaced->runs().size(), 2u);
    EXPECT_EQ(replaced->runs()[0].attributes, (TextAttributes { .font = Font::system(30), .foregroundColor = Color::black() }));
    EXPECT_EQ(replaced->runs()[1].attributes.underlineStyle, 1);
    EXPECT_EQ(AttributedStrings::attributedString(text, std::nullopt, std::nullopt), text);
    EXPECT_FALSE(AttributedStrings::attributedString(std::nullopt, Font::system(1), std::nullopt));
}

TEST(MarkupPurgerTest, KeepsOnlyTheCharacters)
{
    // Python's ''.join(ElementTree.fromstring('<xml>' + s + '</xml>').itertext()) agrees.
    EXPECT_EQ(MarkupPurger().purge("<b>a</b>b"), "ab");
    // Unlike the parser, the purger drops br without adding a newline, keeps the outer spaces, and
    // returns malformed input unchanged.
    EXPECT_EQ(MarkupPurger().purge("a<br/>b"), "ab");
    EXPECT_EQ(MarkupPurger().purge(" x &amp; <i>y</i> "), " x & y ");
    EXPECT_EQ(MarkupPurger().purge("a < b"), "a < b");
    EXPECT_EQ(AttributedStrings::stringFromMarkupString(std::nullopt), std::nullopt);
    EXPECT_EQ(AttributedStrings::stringFromMarkupString("<del>z</del>"), "z");
}
