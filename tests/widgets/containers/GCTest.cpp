// The canvas's drawing context driven through its calls, checked by pixels of its bitmap.

#include "widgets/containers/GC.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/RemoteException.h"
#include "core/session/MorvixHTTPClient.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/SessionBudget.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/net/URLRequest.h"
#include "platform/net/Url.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestHttpServer.h"
#include "widgets/images/ImageCache.h"
#include "widgets/images/ImageViewMorvix.h"
#include "widgets/text/FontHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

namespace morvix {
namespace {

using platform::Pixel;
using platform::Value;

// A ClientContext for the tests. It looks objects up in its own registry and keeps the text of
// each log entry in `logged`. It counts picture reads, and it resolves relative picture paths
// against either the temporary folder or its HTTP client.
class DrawingSession final : public ClientContext {
public:
    std::shared_ptr<RemoteObject> objectById(const std::string& id) override { return registry->objectById(id); }
    void removeObjectById(const std::string& id) override { registry->removeObjectById(id); }
    // Only the message text is kept; later checks match these strings by prefix, by substring and
    // exactly.
    void log(const LogEntry& entry) override { logged.push_back(entry.message()); }
    // Session time is fixed at zero, so nothing here depends on elapsed session time.
    double timeInSession() const override { return 0; }
    // Pictures are files of the test's folder, as a session with a local root finds them, unless
    // the session has an HTTP client: then they resolve against its server.
    std::shared_ptr<platform::Image> imageFromPath(const std::string& path) const override
    {
        // The count goes up before the path is parsed, so reads that find no file still count;
        // with one read of the test picture and one of "missing.png", the first list in the image
        // test makes 2.
        ++picturesRead;
        auto url = platform::Url::parse(path);
        // A path that doesn't parse, or parses to a non-file URL, yields no picture; a file URL
        // whose path doesn't decode is read as the empty path.
        return url && url->isFileURL() ? platform::Image::readFile(url->decodedPath().value_or("")) : nullptr;
    }
    std::optional<platform::Url> relativeURLToServer(const std::string& text) const override
    {
        // Without an HTTP client, "gc-test-42.png" becomes a file URL for that name inside
        // `folder`, which is where the image test writes its picture.
        return http ? http->relativeURLToServer(text) : platform::Url::fileURL((folder / text).string());
    }
    std::shared_ptr<MorvixHTTPClient> httpClient() const override { return http; }

    // Each session gets its own registry, so ids such as "g" don't collide between tests.
    std::shared_ptr<ObjectRegistry> registry = ObjectRegistry::create();
    std::shared_ptr<MorvixHTTPClient> http;
    // Mutable because `imageFromPath` is const yet must count.
    mutable int picturesRead = 0;
    std::vector<std::string> logged;
    std::filesystem::path folder = std::filesystem::temp_directory_path();
};

// Each test runs once per screen scale given to `INSTANTIATE_TEST_SUITE_P` (1 and 2); point
// coordinates stay the same while the bitmap's pixel size scales.
class GCTest : public ::testing::TestWithParam<double> {
protected:
    // The scale is set before any GC exists, so every bitmap made in the test takes it; `TearDown`
    // resets the screen for the next test.
    void SetUp() override { platform::Screen::main().setScale(GetParam()); }
    void TearDown() override { platform::Screen::main().resetForTesting(); }

    // Every GC has the id "g", which the warning check in the bounds test matches as the "GC g "
    // prefix; "init" sizes the bitmap and must come before any "draw".
    std::shared_ptr<GC> makeGC(const Value& init = { { "width", 100 }, { "height", 120 } })
    {
        auto gc = std::static_pointer_cast<GC>(GC::create("g", nullptr, session));
        gc->callWithProperties(&init, "init");
        return gc;
    }
    // `operations` is JSON text: an array of arrays, each headed by the operation's name and
    // followed by its arguments.
    static void draw(GC& gc, const char* operations)
    {
        Value properties = { { "operations", Value::parse(operations) } };
        gc.callWithProperties(&properties, "draw");
    }
    // The pixel under the point (x, y), at the bitmap's scale.
    Pixel at(GC& gc, double x, double y)
    {
        auto image = gc.image();
        double scale = GetParam();
        return image->pixelAt(int(std::floor(x * scale)), int(std::floor(y * scale)));
    }
    // Writes the bitmap where pictures of tests are kept, when asked for.
    void keepPicture(GC& gc, const std::string& name)
    {
        // Nothing is written unless MORVIX_RENDER_DIR is set; the file is named like
        // "gc-paths-2.png", and a failed write is ignored.
        if (const char* folder = std::getenv("MORVIX_RENDER_DIR"))
            (void)gc.image()->writePNG(std::string(folder) + "/gc-" + name + "-" + std::to_string(int(GetParam())) + ".png");
    }

    // gtest builds a new fixture for each test, so every test starts with a fresh session,
    // registry and log.
    std::shared_ptr<DrawingSession> session = std::make_shared<DrawingSession>();
};

constexpr Pixel kRed { 255, 0, 0, 255 };
constexpr Pixel kBlue { 0, 0, 255, 255 };
constexpr Pixel kClear { 0, 0, 0, 0 };

TEST_P(GCTest, ColourFillAndStrokeKeepThePathWhileAGradientFillConsumesIt)
{
    // The rect spans 10 to 30; the 2-wide stroke is centred on its edges, so it covers x 9 to 11,
    // while (20, 20) shows only the red fill.
    auto gc = makeGC();
    draw(*gc, R"([["fillStyle",[255,0,0]],["strokeStyle",[0,0,255]],["lineWidth",2],
        ["beginPath"],["rect",10,10,20,20],["fill"],["stroke"]])");
    EXPECT_EQ(at(*gc, 20, 20), kRed);
    EXPECT_EQ(at(*gc, 10, 20), kBlue);
    EXPECT_EQ(at(*gc, 5, 5), kClear);

    // The gradient runs along x from 50 to 70, from red to green, and the stop colours are given
    // with three and four components.
    draw(*gc, R"([["createLinearGradient",50,0,70,0],["addColorStop",0,[255,0,0]],["addColorStop",1,[0,255,0,255]],
        ["fillStyle","linearGradient"],["beginPath"],["rect",50,10,20,20],["fill"],["stroke"]])");
    // Half a point inside each end, the colour is still almost wholly that end's stop.
    EXPECT_GT(at(*gc, 50.5, 20).red, 240);
    EXPECT_GT(at(*gc, 69.5, 20).green, 240);
    // The "stroke" after the gradient fill finds no path, so the left edge at x=50 gets no blue.
    EXPECT_EQ(at(*gc, 50, 20).blue, 0) << "the gradient fill consumed the path";
    EXPECT_EQ(at(*gc, 70.5, 20), kClear);

    // A stop inserted in front shifts the others; a single stop fills solid; no stops fill
    // nothing but still take the path.
    draw(*gc, R"([["createLinearGradient",0,0,1,0],["addColorStop",0,[0,0,255]],["fillStyle","x"],
        ["beginPath"],["rect",10,40,20,20],["fill"],
        ["createLinearGradient",0,0,1,0],["rect",50,40,20,20],["fill"],["fillStyle",[255,0,0]],["fill"]])");
    // The single blue stop fills 10..30 solidly; this test picks the last created gradient with
    // "linearGradient" and with "x", and a later test uses "g".
    EXPECT_EQ(at(*gc, 20, 50), kBlue);
    // The stopless gradient fills nothing but empties the path, so the red fill after it has
    // nothing to cover; for the same reason (20, 50) stays blue rather than red.
    EXPECT_EQ(at(*gc, 60, 50), kClear);
    keepPicture(*gc, "paths");
}

TEST_P(GCTest, SaveRestoreMoveRecordAndContextTogether)
{
    auto gc = makeGC();
    // Inside the save, red and lineWidth 7 are set, and the restore brings back blue and the
    // default width of 1.
    draw(*gc, R"([["fillStyle",[0,0,255]],["save"],["fillStyle",[255,0,0]],["lineWidth",7],["restore"],
        ["beginPath"],["rect",0,0,10,10],["fill"]])");
    EXPECT_EQ(at(*gc, 5, 5), kBlue);
    EXPECT_EQ(gc->propertiesStack().peek()->lineWidth, 1);

    // Unmatched restores keep the base record and leave the context usable.
    draw(*gc, R"([["restore"],["restore"],["beginPath"],["rect",20,0,10,10],["fill"]])");
    // The base record stays, as its only entry.
    EXPECT_EQ(gc->propertiesStack().count(), 1u);
    EXPECT_EQ(at(*gc, 25, 5), kBlue);

    // clearRect goes through the transform; a singular scale draws nothing until the restore.
    draw(*gc, R"([["beginPath"],["rect",0,20,40,40],["fill"],["save"],["translate",10,30],["clearRect",0,0,10,10],
        ["scale",0,0],["rect",0,0,5,5],["restore"],["globalAlpha",0.5],["fillStyle",[255,0,0]],
        ["beginPath"],["rect",50,50,10,10],["fill"]])");
    // The blue square spans 0..40 by 20..60; clearRect at (0,0,10,10) after translate(10,30)
    // clears 10..20 by 30..40, which holds (15, 35) but not (5, 25) or (25, 45).
    EXPECT_EQ(at(*gc, 15, 35), kClear);
    EXPECT_EQ(at(*gc, 5, 25), kBlue);
    EXPECT_EQ(at(*gc, 25, 45), kBlue);
    // 0.5 × 255 = 127.5, hence a tolerance of one.
    EXPECT_NEAR(at(*gc, 55, 55).alpha, 128, 1);
    // globalAlpha was set after the restore, so it lands in the base record.
    EXPECT_EQ(gc->propertiesStack().peek()->globalAlpha, 0.5);
}

TEST_P(GCTest, ArcsFollowTheirFlagAndEllipsesCentreOnTheirPoint)
{
    auto gc = makeGC();
    // 1.5707964 is a quarter turn in single precision. With the first flag string, the point 15
    // above the centre is filled and the lower-right quarter is not, so the sweep is three
    // quarters. With "00" below it, only the lower-right quarter is filled.
    draw(*gc, R"([["beginPath"],["arc",50,50,20,0,1.5707964," +0yes"],["fill"],
        ["beginPath"],["arc",50,100,20,0,1.5707964,"00"],["fill"]])");
    EXPECT_GT(at(*gc, 50, 35).alpha, 200);
    // (62, 62) lies 17 from the centre, inside the radius, but beyond the chord from (70, 50) to
    // (50, 70), so the filled three-quarter shape leaves it out.
    EXPECT_EQ(at(*gc, 62, 62).alpha, 0);
    EXPECT_EQ(at(*gc, 50, 85).alpha, 0);
    EXPECT_GT(at(*gc, 62, 112).alpha, 200);

    auto ellipse = makeGC();
    // The ellipse has radii 30 across and 10 down, and the sweep of 7 radians covers more than a
    // full turn. The second ellipse has a zero x radius.
    draw(*ellipse, R"([["beginPath"],["ellipse",50,50,30,10,0,0,7,false],["fill"],
        ["beginPath"],["ellipse",10,10,0,10,0,0,7,false],["fill"]])");
    EXPECT_GT(at(*ellipse, 22, 50).alpha, 200);
    EXPECT_GT(at(*ellipse, 78, 50).alpha, 200);
    // This point is 12 above the centre, past the 10 radius, while (50, 42) is 8 above and inside.
    EXPECT_EQ(at(*ellipse, 50, 38).alpha, 0);
    EXPECT_GT(at(*ellipse, 50, 42).alpha, 200);
    EXPECT_EQ(at(*ellipse, 10, 10).alpha, 0);

    // A sweep of many turns is one circle, at once.
    draw(*ellipse, R"([["beginPath"],["arc",50,100,5,0,1e30,false],["stroke"]])");
    // (55, 100) lies on the ring of radius 5, so the stroke covers it.
    EXPECT_GT(at(*ellipse, 55, 100).alpha, 100);
}

TEST_P(GCTest, InitSizesTheBitmapAndKeepsTheRecords)
{
    auto gc = makeGC({ { "width", 10.3 }, { "height", 10 } });
    auto image = gc->image();
    // The width is multiplied in single precision and truncated: at scale 2, 10.3 gives 20.6 and
    // so 20 pixels.
    EXPECT_EQ(image->pixelWidth(), int(10.3f * GetParam()));
    EXPECT_EQ(image->pixelHeight(), int(10 * GetParam()));

    draw(*gc, R"([["lineWidth",5],["beginPath"],["rect",0,0,5,5],["fill"]])");
    Value again = { { "width", 10 }, { "height", 10 }, { "fillStyle", "red" } };
    // A second "init" clears the bitmap (the pixel filled before is clear again), while the
    // records keep lineWidth 5 from the earlier draw; init also reads record properties such as
    // fillStyle.
    gc->callWithProperties(&again, "init");
    EXPECT_EQ(at(*gc, 2, 2), kClear);
    EXPECT_EQ(gc->propertiesStack().peek()->lineWidth, 5);
    EXPECT_EQ(gc->propertiesStack().peek()->fillStyle, platform::Color::black()) << "an unreadable colour keeps the old";

    // A negative width, a NaN height, a size of 1e9, and a width of 0.2 each leave no bitmap and a
    // zero size. The drawing after each one must not fail.
    for (Value size : { Value { -1, 10 }, Value { 10, NAN }, Value { 1e9, 1e9 }, Value { 0.2, 10 } }) {
        Value init = { { "width", size[0] }, { "height", size[1] } };
        gc->callWithProperties(&init, "init");
        EXPECT_EQ(gc->image(), nullptr) << size.dump();
        EXPECT_EQ(gc->size().width, 0);
        draw(*gc, R"([["fillStyle",[1,2,3]],["beginPath"],["rect",0,0,5,5],["fill"]])");
    }
    // Operations still update the records when there is no bitmap: the colour [1,2,3] is kept as
    // components of 255.
    EXPECT_EQ(gc->propertiesStack().peek()->fillStyle, platform::Color::fromRGBA(1 / 255.0f, 2 / 255.0f, 3 / 255.0f));
}

TEST_P(GCTest, TextLinesSitOnTheirBaselines)
{
    // The font value lists the families first, then the size and two flags.
    auto gc = makeGC({ { "width", 200 }, { "height", 120 }, { "font", Value::parse(R"([["DejaVu Sans"],20,false,false])") } });
    // Three lines of "H" are drawn, with the last baseline given as y=100.
    draw(*gc, R"([["fillText","H\nH\nH",false,true,false,10,100]])");
    auto font = FontHelper::getFont({ "DejaVu Sans" }, 20, false, false);
    ASSERT_EQ(font.familyName(), "DejaVu Sans");
    double lineHeight = font.ascent() + font.descent() + font.leading();
    double scale = GetParam();
    auto image = gc->image();
    int stem = -1;
    // The first opaque column between x 10 and 30, at 5 above the last baseline, falls inside the
    // H's left stem, which all three lines share since they start at the same x.
    for (int x = int(10 * scale); x < int(30 * scale) && stem < 0; ++x)
        if (image->pixelAt(x, int(95 * scale)).alpha > 200)
            stem = x;
    ASSERT_GE(stem, 0);
    for (int line = 0; line < 3; ++line) {
        double baseline = (100 - (2 - line) * lineHeight) * scale;
        // Two pixels above each baseline are inked, and one pixel below is clear, for every line.
        EXPECT_GT(image->pixelAt(stem, int(std::floor(baseline)) - 2).alpha, 200) << line;
        EXPECT_EQ(image->pixelAt(stem, int(std::ceil(baseline)) + 1).alpha, 0) << line;
    }

    // Each call makes a fresh 120 by 40 context, so its pixels depend only on the alignment.
    auto pictureFor = [&](const char* align) {
        auto text = makeGC({ { "width", 120 }, { "height", 40 } });
        draw(*text, (std::string(R"([["textAlign",")") + align + R"("],["fillText","A&b\tc",true,false,false,60,30]])").c_str());
        return text->image();
    };
    // Compares pixel by pixel over `a`'s size, which both pictures share here.
    auto same = [](const std::shared_ptr<platform::Image>& a, const std::shared_ptr<platform::Image>& b) {
        for (int y = 0; y < a->pixelHeight(); ++y)
            for (int x = 0; x < a->pixelWidth(); ++x)
                if (!(a->pixelAt(x, y) == b->pixelAt(x, y)))
                    return false;
        return true;
    };
    EXPECT_TRUE(same(pictureFor("right"), pictureFor("end")));
    EXPECT_TRUE(same(pictureFor("left"), pictureFor("start")));
    // "sideways" draws the same pixels as "left".
    EXPECT_TRUE(same(pictureFor("left"), pictureFor("sideways")));
    EXPECT_FALSE(same(pictureFor("left"), pictureFor("right")));
    // The point just left of x=60 is clear.
    EXPECT_EQ(pictureFor("left")->pixelAt(int(59 * scale), int(25 * scale)).alpha, 0) << "start text begins at x";
}

TEST_P(GCTest, ImagesStandUprightAndCutOutsStretch)
{
    // The picture has a red top half and a blue bottom half, in the bitmap's own coordinates.
    platform::BitmapContext picture(20, 20);
    picture.context().setFillColor(platform::Color::fromRGBA(1, 0, 0));
    picture.context().fillRect({ 0, 0, 20, 10 });
    picture.context().setFillColor(platform::Color::fromRGBA(0, 0, 1));
    picture.context().fillRect({ 0, 10, 20, 10 });
    // The process id keeps concurrent test runs from sharing a file; the file goes into the
    // session's folder so that the bare name resolves to it.
    auto name = "gc-test-" + std::to_string(::getpid()) + ".png";
    ASSERT_TRUE(picture.image()->writePNG((session->folder / name).string()));

    auto gc = makeGC();
    // The first draw at (10,10) keeps the picture's natural 20 by 20 size; the second stretches
    // the cut at (0, 9.5, 20, 1) to 40 by 40 at (50,50). "missing.png" finds no file, and the list
    // goes on.
    draw(*gc, (R"([["drawImage",")" + name + R"(",10,10],["drawImage",")" + name
        + R"(",0,9.5,20,1,50,50,40,40],["drawImage","missing.png",60,0]])").c_str());
    EXPECT_EQ(at(*gc, 10.5, 10.5), kRed);
    // The blue lower half stays at the bottom, so the picture is not drawn flipped.
    EXPECT_EQ(at(*gc, 11, 29.5), kBlue);
    EXPECT_EQ(at(*gc, 30.5, 20), kClear);
    // Rows 9 and 10 of the picture, rounded outward, fill the 40-point square half and half.
    EXPECT_EQ(at(*gc, 70, 55), kRed);
    EXPECT_EQ(at(*gc, 70, 85), kBlue);
    EXPECT_EQ(session->picturesRead, 2) << "each picture is read and decoded once per list";
    draw(*gc, (R"([["drawImage",")" + name + R"(",10,10],["drawImage",")" + name + R"(",10,10]])").c_str());
    // One more read, though the list uses the picture twice: nothing read in the previous list is
    // reused.
    EXPECT_EQ(session->picturesRead, 3);
    std::filesystem::remove(session->folder / name);
    keepPicture(*gc, "images");
}

TEST_P(GCTest, AFailingOperationEndsTheListAndKeepsWhatWasDrawn)
{
    auto gc = makeGC();
    // Only an "Incorrect Parameter" RemoteException counts as a failure; any other exception
    // escapes the lambda and fails the test.
    auto fails = [&](const char* operations) {
        try {
            draw(*gc, operations);
        } catch (const RemoteException& exception) {
            return exception.isIncorrectParameter();
        }
        return false;
    };
    // lineTo with one argument stops the list, after the first rect was filled and before the
    // second.
    EXPECT_TRUE(fails(R"([["beginPath"],["rect",0,0,10,10],["fill"],["lineTo",5],["rect",20,0,10,10],["fill"]])"));
    // drawImage is given seven numbers.
    EXPECT_TRUE(fails(R"([["drawImage","x.png",1,2,3,4,5,6,7],["rect",20,0,10,10],["fill"]])"));
    // A radius of 1e39 is beyond single precision.
    EXPECT_TRUE(fails(R"([["arc",50,50,1e39,0,1,false]])"));
    EXPECT_TRUE(fails(R"([["createLinearGradient",0,0,1,0],["addColorStop",1,[0,0,0]]])"));
    // The colour has only two components.
    EXPECT_TRUE(fails(R"([["addColorStop",0,[0,0]]])"));
    // A coordinate given as a string.
    EXPECT_TRUE(fails(R"([["moveTo","1",2]])"));
    // An operation whose name is not a string.
    EXPECT_TRUE(fails(R"([[5]])"));
    // The font value lacks its two flags.
    EXPECT_TRUE(fails(R"([["font",[["DejaVu Sans"],12]]])"));
    // An empty operation, an unknown name, a name in the wrong case and moveTo with booleans all
    // pass without an exception.
    EXPECT_FALSE(fails(R"([[],["noSuchOperation",1],["BEGINPATH"],["fillStyle",[0,0,0]],["beginPath"],["lineTo",30,0],["lineTo",40,0],["lineTo",40,10],["fill"],
        ["moveTo",true,false]])"));
    EXPECT_EQ(at(*gc, 5, 5).alpha, 255);
    EXPECT_EQ(at(*gc, 25, 8).alpha, 0) << "operations after the failure did not run";
    // Since the lineTo to (30,0) finds no current point, the triangle runs (30,0), (40,0),
    // (40,10), and (38, 2) lies inside it.
    EXPECT_GT(at(*gc, 38, 2).alpha, 200);
    EXPECT_EQ(at(*gc, 20, 3).alpha, 0) << "a lineTo without a current point starts the subpath there";
    keepPicture(*gc, "failures");
    // Under a scale of 1e6 this arc is refused, though its own arguments are small.
    EXPECT_TRUE(fails(R"([["scale",1e6,1e6],["arc",0,0,100,0,1,false]])"));
}

TEST_P(GCTest, GradientsHoldABoundedNumberOfStopsAndNumbersStayWithinSinglePrecision)
{
    auto gc = makeGC();
    // Returns the reason of an "Incorrect Parameter" refusal, and the empty string when the list
    // runs.
    auto refusal = [&](const std::string& operations) -> std::string {
        try {
            draw(*gc, operations.c_str());
        } catch (const RemoteException& exception) {
            return exception.isIncorrectParameter() ? exception.reason() : "";
        }
        return "";
    };
    // Stops inserted at the front move every later one: the count is capped, so that a long
    // list costs no more than a bounded amount per stop.
    std::string stops = R"([["createLinearGradient",0,0,1,0])";
    // Exactly the maximum number of stops is accepted.
    for (std::size_t i = 0; i < GCLinearGradient::kMaximumStopCount; ++i)
        stops += R"(,["addColorStop",0,[0,0,255]])";
    EXPECT_EQ(refusal(stops + "]"), "");
    // The gradient outlives its list, so one more stop in the next list is refused, and the fill
    // behind it never runs.
    EXPECT_EQ(refusal(R"([["addColorStop",0,[255,0,0]],["fillStyle","g"],["rect",0,0,10,10],["fill"]])"),
        "GC operation addColorStop argument 1 has no room: the gradient holds as many stops as it can");
    EXPECT_EQ(refusal(R"([["fillStyle","g"],["beginPath"],["rect",0,0,10,10],["fill"]])"), "");
    // Every stop is blue, so the gradient paints solid blue.
    EXPECT_EQ(at(*gc, 5, 5), kBlue) << "the full gradient still paints";

    // Numbers beyond single precision are refused (or make no bitmap), not converted.
    EXPECT_EQ(refusal(R"([["lineWidth",1e300]])"), "GC operation lineWidth argument 1 is not a finite number");
    EXPECT_EQ(refusal(R"([["font",[["DejaVu Sans"],-1e39,false,false]]])"), "GC operation font argument 1 has no font size");
    // A width of 1e300 leaves no bitmap instead of failing.
    Value init = { { "width", 1e300 }, { "height", 10 } };
    gc->callWithProperties(&init, "init");
    EXPECT_EQ(gc->image(), nullptr);
}

TEST_P(GCTest, LongPathsAndListsAreCutAtTheirBoundsWithOneWarningEach)
{
    auto gc = makeGC();
    // A path of the most segments it holds, in a corner, then two lines across: left out.
    Value operations = Value::parse(R"([["strokeStyle",[255,0,0]],["lineWidth",4],["beginPath"],["moveTo",5,5]])");
    // moveTo is one segment, and the loop adds the maximum less one lineTos, alternating y between
    // 5 and 6, so the two long lines after them find the path full.
    for (std::size_t i = 1; i < GC::kMaximumPathSegments; ++i)
        operations.push_back(Value::array({ "lineTo", 5, 5 + double(i % 2) }));
    for (const char* tail : { R"(["lineTo",5,100])", R"(["lineTo",90,100])", R"(["stroke"])" })
        operations.push_back(Value::parse(tail));
    Value properties = { { "operations", operations } };
    gc->callWithProperties(&properties, "draw");
    EXPECT_EQ(gc->pathSegments(), GC::kMaximumPathSegments);
    EXPECT_EQ(at(*gc, 5, 5), kRed);
    EXPECT_EQ(at(*gc, 5, 60), kClear);
    EXPECT_EQ(at(*gc, 50, 100), kClear);

    // Strokes of one line, again and again in one list, draw up to the list's bound; what comes
    // after draws nothing. Each bound says so once.
    std::string strokes = R"([["strokeStyle",[0,0,255]],["beginPath"],["moveTo",20,0],["lineTo",20,120])";
    // Two thousand strokes of the same line run the list into its work bound before the stroke at
    // x=50 is reached.
    for (int i = 0; i < 2000; ++i)
        strokes += R"(,["stroke"])";
    strokes += R"(,["beginPath"],["moveTo",50,0],["lineTo",50,120],["stroke"]])";
    double before = gc->drawnWork();
    draw(*gc, strokes.c_str());
    // The work drawn from this list lies between half the bound and the bound itself.
    EXPECT_LE(gc->drawnWork() - before, GC::kMaximumListWork);
    EXPECT_GT(gc->drawnWork() - before, GC::kMaximumListWork / 2);
    EXPECT_EQ(at(*gc, 20, 60), kBlue);
    EXPECT_EQ(at(*gc, 50, 60), kClear);
    // One warning for the full path and one for the list's work, each starting with "GC g ".
    EXPECT_EQ(std::count_if(session->logged.begin(), session->logged.end(),
                  [](const std::string& line) { return line.rfind("GC g ", 0) == 0; }),
        2)
        << ::testing::PrintToString(session->logged);

    // A new path and a new list start afresh.
    draw(*gc, R"([["beginPath"],["moveTo",5,100],["lineTo",90,100],["stroke"],["moveTo",50,0],["lineTo",50,120],["stroke"]])");
    EXPECT_EQ(at(*gc, 50, 100), kBlue);
    EXPECT_EQ(at(*gc, 50, 60), kBlue);
    // Four segments, two moveTos and two lineTos: the second moveTo adds to the same path, since
    // no beginPath came between.
    EXPECT_EQ(gc->pathSegments(), 4u);
}

// Each GCTest case runs at scale 1 and at scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, GCTest, ::testing::Values(1.0, 2.0));

// Pictures from a loopback server, with the process clock in the test's hands.
class GCNetworkPictureTest : public ::testing::Test {
protected:
    // With a ManualClock installed, time moves only by `advanceBy`, so the picture deadline can be
    // reached exactly.
    void SetUp() override
    {
        platform::MainLoop::main().resetForTesting();
        platform::Clock::install(clock);
        platform::Screen::main().setScale(1);
    }
    void TearDown() override
    {
        // The context and session are released first, then the server stops, and then the loop,
        // clock and screen are reset.
        gc.reset();
        session.reset();
        server.stop();
        platform::MainLoop::main().resetForTesting();
        platform::Clock::install(nullptr);
        platform::Screen::main().resetForTesting();
    }

    void draw(const char* operations)
    {
        Value properties = { { "operations", Value::parse(operations) } };
        gc->callWithProperties(&properties, "draw");
    }
    // Reads pixels, not points; the scale is 1 here.
    Pixel at(int x, int y) { return gc->image()->pixelAt(x, y); }
    // Counts recorded requests whose path matches exactly.
    std::size_t requestsFor(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == path;
        return count;
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    testing::TestHttpServer server;
    std::shared_ptr<DrawingSession> session = std::make_shared<DrawingSession>();
    std::shared_ptr<GC> gc;
};

TEST_F(GCNetworkPictureTest, PicturesAreFetchedAheadOnceAndThoseNotInByTheDeadlineAreDrawnAsMissing)
{
    platform::BitmapContext red(4, 4);
    red.context().setFillColor(platform::Color::fromRGBA(1, 0, 0));
    red.context().fillRect({ 0, 0, 4, 4 });
    auto png = red.image()->pngData();
    // The picture is served as octet-stream, yet it still draws red.
    server.route("/red.png", testing::TestResponse().withHeader("Content-Type", "application/octet-stream")
                                 .withBody(std::string(png.begin(), png.end())));
    auto never = std::make_shared<testing::TestGate>();
    // The gate is never opened, so this request gets no reply.
    server.handle("/silent.png", [never](const testing::RecordedRequest&, testing::ResponseWriter& writer) { writer.waitFor(*never); });
    auto trickleEnded = std::make_shared<std::atomic<bool>>(false);
    // Chunks go out every 20 ms until a write fails, and only then is the flag set, which shows
    // that the client stopped reading.
    server.handle("/trickle.png", [trickleEnded](const testing::RecordedRequest&, testing::ResponseWriter& writer) {
        writer.writeHead(200, { { "Content-Type", "image/png" }, { "Transfer-Encoding", "chunked" } });
        while (writer.writeChunk("x"))
            writer.delay(std::chrono::milliseconds(20));
        *trickleEnded = true;
    });
    server.start();
    // Paths beginning with "/" are fetched at the server's root, as `requestsFor("/red.png")`
    // shows.
    session->http = MorvixHTTPClient::create(server.url("/app/"), {});
    gc = std::static_pointer_cast<GC>(GC::create("g", nullptr, session));
    Value init = { { "width", 100 }, { "height", 60 } };
    gc->callWithProperties(&init, "init");
    // True once the shared image cache holds a picture for the URL.
    auto arrived = [](const std::string& url) {
        return ImageViewMorvix::sharedImageCache()->cachedImageForRequest(platform::URLRequest(platform::Url::parse(url))) != nullptr;
    };

    // The list waits for its pictures, with the main thread free: the draw returns at once.
    draw(R"([["drawImage","/red.png",0,0],["drawImage","/silent.png",10,0],["drawImage","/trickle.png",20,0],
        ["drawImage","/red.png",30,0],["fillStyle",[0,0,255]],["rect",50,0,10,10],["fill"],["lineTo",5]])");
    // Runs the main loop until the first picture is cached, with up to ten seconds allowed.
    ASSERT_TRUE(platform::MainLoop::main().runUntil([&] { return arrived(server.url("/red.png")); }, std::chrono::seconds(10)));
    EXPECT_EQ(at(55, 5), kClear) << "the list still waits for its other pictures";
    // One millisecond before the deadline, the list is still waiting.
    platform::MainLoop::main().advanceBy(MorvixHTTPClient::kPictureDeadline - std::chrono::milliseconds(1));
    EXPECT_EQ(at(55, 5), kClear);
    // At the deadline the list runs: the unanswered pictures are drawn as missing, and the blue
    // rect is filled. Then the one-argument lineTo fails, and the failure is logged.
    platform::MainLoop::main().advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(at(1, 1), kRed);
    EXPECT_EQ(at(31, 1), kRed);
    EXPECT_EQ(at(11, 1), kClear);
    EXPECT_EQ(at(21, 1), kClear);
    EXPECT_EQ(at(55, 5), kBlue);
    // Both drawImage calls for red share one fetch.
    EXPECT_EQ(requestsFor("/red.png"), 1u) << "one fetch for both operations";
    ASSERT_FALSE(session->logged.empty());
    EXPECT_EQ(session->logged.back(), "catching 'Incorrect Parameter' reason 'GC operation lineTo argument 2 is missing'");
    EXPECT_TRUE(platform::MainLoop::main().runUntil([&] { return trickleEnded->load(); }, std::chrono::seconds(10)))
        << "the late fetch was given up";

    // An "init" runs the list that waits first; a picture at hand is drawn without waiting.
    draw(R"([["drawImage","/silent.png",0,0]])");
    // "init" first runs the list still waiting on "/silent.png".
    gc->callWithProperties(&init, "init");
    draw(R"([["drawImage","/red.png",0,40]])");
    // The cached picture is drawn at once, without another request.
    EXPECT_EQ(at(1, 41), kRed);
    EXPECT_EQ(requestsFor("/red.png"), 1u);
}

} // namespace
} // namespace morvix

namespace morvix {
namespace {

// Pictures held for a list count in the session's bitmap pixels, beside the contexts' bitmaps,
// and go back when the list has run.
TEST_F(GCNetworkPictureTest, HeldPicturesCountInTheSessionsBitmapPixels)
{
    platform::BitmapContext red(4, 4);
    red.context().setFillColor(platform::Color::fromRGBA(1, 0, 0));
    red.context().fillRect({ 0, 0, 4, 4 });
    auto png = red.image()->pngData();
    for (const char* path : { "/held-a.png", "/held-b.png" })
        server.route(path, testing::TestResponse().withHeader("Content-Type", "image/png").withBody(std::string(png.begin(), png.end())));
    server.start();
    session->http = MorvixHTTPClient::create(server.url("/app/"), {});
    gc = std::static_pointer_cast<GC>(GC::create("g", nullptr, session));
    Value init = { { "width", 100 }, { "height", 60 } };
    gc->callWithProperties(&init, "init");
    // The budget belongs to the session and counts every context's bitmap pixels.
    auto& budget = *session->sessionBudget();
    using Resource = platform::SessionBudget::Resource;
    // The 100 by 60 bitmap is 6000 pixels.
    ASSERT_EQ(budget.inUse(Resource::BitmapPixels), 6000u);
    auto shows = [&](int x, int y, Pixel pixel) {
        // Runs the main loop until the pixel shows, with up to ten seconds allowed.
        return platform::MainLoop::main().runUntil([&] { return at(x, y) == pixel; }, std::chrono::seconds(10));
    };

    // One pixel short: the picture is drawn as missing, with a warning.
    budget.setLimit(Resource::BitmapPixels, 6000 + 15);
    draw(R"([["drawImage","/held-a.png",0,0],["fillStyle",[0,0,255]],["rect",50,0,10,10],["fill"]])");
    ASSERT_TRUE(shows(55, 5, kBlue));
    EXPECT_EQ(at(1, 1), kClear);
    // Nothing stays charged after the list has run.
    EXPECT_EQ(budget.inUse(Resource::BitmapPixels), 6000u);
    ASSERT_FALSE(session->logged.empty());
    EXPECT_NE(session->logged.back().find("past 6015 pixels"), std::string::npos) << session->logged.back();

    // With room for it, it is drawn, and its pixels go back afterwards.
    budget.setLimit(Resource::BitmapPixels, 6000 + 16);
    draw(R"([["drawImage","/held-b.png",0,0]])");
    ASSERT_TRUE(shows(1, 1, kRed));
    // Once the list has run, the picture's 16 pixels are released and the count is 6000 again.
    EXPECT_EQ(budget.inUse(Resource::BitmapPixels), 6000u);
}

} // namespace
} // namespace morvix
