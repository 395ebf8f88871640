#include "platform/graphics/Font.h"
#include "platform/graphics/FontBackend.h"
#include "platform/graphics/FontCatalog.h"
#include "platform/graphics/ResolvedFonts.h"
#include "platform/graphics/TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace morvix::platform;

// The machine's fonts are fonts-dejavu-core and fonts-liberation (tools/install-deps);
// fc-list and fc-match give the names expected here.

TEST(FontCatalogTest, ListsFamiliesByFirstNameAndFacesByPostScriptName)
{
    const auto& catalog = FontCatalog::installed();
    const auto& families = catalog.familyNames();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    EXPECT_TRUE(catalog.hasFamily("DejaVu Sans"));
    EXPECT_TRUE(catalog.hasFamily("Liberation Serif"));
    EXPECT_FALSE(catalog.hasFamily("dejavu sans"));
    // fontconfig gives the condensed and light faces "DejaVu Sans" as their first family.
    auto faces = catalog.faceNames("DejaVu Sans");
    for (const char* face : { "DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique",
             "DejaVuSansCondensed", "DejaVuSans-ExtraLight" })
        EXPECT_NE(std::find(faces.begin(), faces.end(), face), faces.end()) << face;
    EXPECT_TRUE(catalog.faceNames("No Such Family").empty());
}

TEST(FontCatalogTest, FaceStylesComeFromFontconfig)
{
    const auto& catalog = FontCatalog::installed();
    ASSERT_NE(catalog.face("DejaVuSans-BoldOblique"), nullptr);
    EXPECT_TRUE(catalog.face("DejaVuSans-BoldOblique")->isBold());
    EXPECT_TRUE(catalog.face("DejaVuSans-BoldOblique")->isItalic());
    EXPECT_FALSE(catalog.face("DejaVuSans")->isBold());
    EXPECT_FALSE(catalog.face("DejaVuSans-ExtraLight")->isBold());
    EXPECT_EQ(catalog.face("NoSuchFace"), nullptr);
    EXPECT_EQ(catalog.preferredBodyFace().faceName, "DejaVuSans");
    EXPECT_EQ(catalog.preferredBodyFace().familyName, "DejaVu Sans");
}

TEST(FontTest, MadeFromAnInstalledFaceOnly)
{
    auto font = Font::withName("DejaVuSerif-Italic", 13.5);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "DejaVu Serif");
    EXPECT_EQ(font->pointSize(), 13.5);
    EXPECT_FALSE(font->isBold());
    EXPECT_TRUE(font->isItalic());
    EXPECT_FALSE(Font::withName("HelveticaNeue", 12));
}

TEST(FontTest, ConsoleFacesStandInWithDejaVuSansMono)
{
    EXPECT_EQ(Font::withName("Menlo-Regular", 12)->faceName(), "DejaVuSansMono");
    EXPECT_EQ(Font::withName("Menlo-Bold", 12)->faceName(), "DejaVuSansMono-Bold");
    EXPECT_FALSE(Font::withName("Menlo-Italic", 12));
}

TEST(FontTest, SizesAreKeptWithinWhatPangoTakes)
{
    EXPECT_EQ(Font::withName("DejaVuSans", -3)->pointSize(), 0);
    EXPECT_EQ(Font::withName("DejaVuSans", std::numeric_limits<double>::quiet_NaN())->pointSize(), 0);
    EXPECT_EQ(Font::withName("DejaVuSans", 1e300)->pointSize(), Font::kMaximumPointSize);
}

TEST(FontTest, TraitVariantsStayInTheFamilyAndWidth)
{
    auto regular = *Font::withName("DejaVuSans", 14);
    EXPECT_EQ(regular.withTraits({ .bold = true })->faceName(), "DejaVuSans-Bold");
    EXPECT_EQ(regular.withTraits({ .italic = true })->faceName(), "DejaVuSans-Oblique");
    EXPECT_EQ(regular.withTraits({ true, true })->faceName(), "DejaVuSans-BoldOblique");
    auto condensed = *Font::withName("DejaVuSansCondensed", 14);
    EXPECT_EQ(condensed.withTraits({ .bold = true })->faceName(), "DejaVuSansCondensed-Bold");
    auto bold = *Font::withName("DejaVuSans-Bold", 14);
    EXPECT_EQ(bold.withTraits({})->faceName(), "DejaVuSans");
    // DejaVu Math TeX Gyre has a single regular face.
    EXPECT_FALSE(Font::withName("DejaVuMathTeXGyre-Regular", 14)->withTraits({ .bold = true }));
}

TEST(FontTest, SystemFontIsTheBodyFaceWithTraits)
{
    EXPECT_EQ(Font::system(12).faceName(), "DejaVuSans");
    EXPECT_EQ(Font::system(12, { .bold = true }).faceName(), "DejaVuSans-Bold");
    EXPECT_EQ(Font::system(12, { .italic = true }).faceName(), "DejaVuSans-Oblique");
}

TEST(FontTest, EqualByFaceSizeAndTraits)
{
    EXPECT_EQ(*Font::withName("DejaVuSans", 14), Font::system(14));
    EXPECT_NE(*Font::withName("DejaVuSans", 14), Font::system(15));
    EXPECT_NE(*Font::withName("DejaVuSans", 14), Font::system(14, { .bold = true }));
    EXPECT_EQ(Font::system(14).withSize(20), Font::system(20));
}

TEST(FontTest, MetricsScaleWithSizeAtOnePointPerUnit)
{
    Font font = Font::system(20);
    // DejaVu Sans: ascender 1901, descender 483 of 2048 units per em.
    EXPECT_NEAR(font.ascent(), 20 * 1901.0 / 2048, 0.05);
    EXPECT_NEAR(font.descent(), 20 * 483.0 / 2048, 0.05);
    EXPECT_GE(font.leading(), 0);
    EXPECT_NEAR(font.lineHeight(), font.ascent() + font.descent() + font.leading(), 1e-9);
    EXPECT_NEAR(Font::system(40).ascent(), 2 * font.ascent(), 0.05);
}

// A peer may give every label a size of its own. Each face at each size is resolved once per
// process and laid out again without pango looking it up again (pango alone keeps only its last
// hundred or so); past the bound, a new size is drawn as the nearest one resolved.
class ResolvedFontsTest : public ::testing::Test {
protected:
    // Counts from no pair resolved, and leaves none behind for the tests after it.
    void SetUp() override { ResolvedFonts::forgetForTesting(); }
    void TearDown() override { ResolvedFonts::forgetForTesting(); }
};

TEST_F(ResolvedFontsTest, EachSizeIsResolvedOnceAndSizesPastTheBoundDrawAsTheNearest)
{
    auto width = [](const Font& font) { return TextLayout(AttributedString("Label 12", { .font = font }), {}).size().width; };
    auto font = [](double size, bool bold) { return Font::system(size, { .bold = bold }); };
    std::vector<double> widths;
    for (int i = 0; i < 100; ++i) {
        for (bool bold : { false, true })
            widths.push_back(width(font(10 + i * 0.25, bold)));
    }
    EXPECT_EQ(ResolvedFonts::statistics().resolved, 200u);
    std::size_t loaded = FontBackend::fontsetsLoaded();
    for (int i = 0; i < 100; ++i) {
        for (bool bold : { false, true })
            EXPECT_EQ(width(font(10 + i * 0.25, bold)), widths[std::size_t(2 * i + bold)]);
    }
    EXPECT_EQ(FontBackend::fontsetsLoaded(), loaded) << "no description looked up again";
    EXPECT_EQ(ResolvedFonts::statistics().resolved, 200u);

    // 28 more sizes reach the bound; the next ones draw as the nearest size of their face.
    for (int i = 0; i < 40; ++i) {
        for (bool bold : { false, true })
            width(font(40 + i * 0.25, bold));
    }
    EXPECT_EQ(ResolvedFonts::statistics().resolved, ResolvedFonts::kMaximumFonts);
    EXPECT_EQ(ResolvedFonts::statistics().standIns, 24u);
    EXPECT_FALSE(font(46.75, true).isStandIn());
    EXPECT_TRUE(font(47, true).isStandIn());
    EXPECT_EQ(width(font(47, true)), width(font(46.75, true)));
    EXPECT_EQ(width(font(400, false)), width(font(46.75, false)));
    EXPECT_EQ(font(400, false).pointSize(), 400) << "the font still names the size asked for";
    auto serif = *Font::withName("DejaVuSerif", 20);
    EXPECT_TRUE(serif.isStandIn());
    EXPECT_EQ(width(serif), width(font(20, false))) << "a face never resolved takes one of its traits";
}

// Sizes a fraction of a point apart would have pango compare each with all the others of their
// point: a face takes at most eight within one point.
TEST_F(ResolvedFontsTest, AFaceResolvesAtMostEightSizesWithinOnePoint)
{
    auto width = [](const Font& font) { return TextLayout(AttributedString("Label 12", { .font = font }), {}).size().width; };
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(Font::system(60 + i / 16.0).isStandIn()) << i;
    Font ninth = Font::system(60.9);
    EXPECT_TRUE(ninth.isStandIn());
    EXPECT_EQ(width(ninth), width(Font::system(60 + 7 / 16.0)));
    EXPECT_FALSE(Font::system(61).isStandIn());
    EXPECT_FALSE(Font::system(60.9, { .bold = true }).isStandIn());
}
