// Images the peer names, loaded over a loopback server into image views of a real session.

#include "widgets/images/ImageViewMorvix.h"

#include "core/outgoing/Binding.h"
#include "core/session/MorvixClient.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/MemoryCache.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/rendering/Renderer.h"
#include "platform/ui/rendering/UITestHarness.h"
#include "tests/support/TestClientDelegate.h"
#include "tests/support/TestHttpServer.h"
#include "widgets/foundation/Composite.h"
#include "widgets/images/MemoryImageCache.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

namespace morvix {
namespace {

using namespace std::chrono_literals;
using platform::ImageView;
using platform::Size;
using platform::Value;
using testing::ResponseWriter;
using testing::TestGate;
using testing::TestResponse;

// An 8-bit RGB PNG of one colour, written with zlib rather than the library's own encoder.
std::string pngOf(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // Splits a 32-bit value into four bytes, most significant first, as PNG stores lengths, sizes
    // and checksums; 400 becomes 0, 0, 1, 144.
    auto bigEndian = [](std::uint32_t value) {
        return std::string { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    };
    // A PNG chunk is the data length, then the type and data, then a CRC-32 over the type and data
    // only; the length excludes the type and the CRC.
    auto chunk = [&](const std::string& type, const std::string& data) {
        std::string body = type + data;
        auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        return bigEndian(std::uint32_t(data.size())) + body + bigEndian(std::uint32_t(crc));
    };
    // Each scanline starts with a filter byte of 0 followed by width RGB triples, so a 400 x 100
    // picture gives 100 x (1 + 1200) = 120100 bytes before compression.
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        for (int x = 0; x < width; ++x)
            rows += { char(red), char(green), char(blue) };
    }
    // compressBound gives the worst-case zlib size for the buffer; compress then rewrites
    // packedSize to the bytes it really wrote, and the string is cut to that length.
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
    packed.resize(packedSize);
    // IHDR holds width and height, then bit depth 8, colour type 2 (truecolour without alpha) and
    // zero compression, filter and interlace methods.
    std::string header = bigEndian(std::uint32_t(width)) + bigEndian(std::uint32_t(height)) + std::string { 8, 2, 0, 0, 0 };
    // The signature comes first, then one IHDR, one IDAT with all the rows, and an IEND with no
    // data.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// The session's peer is not needed here: only its HTTP client resolves image paths.
class SilentBinding final : public Binding {
public:
    // Every transport call does nothing, so no message reaches a peer; the binding reports itself
    // active and never processing.
    void start() override { }
    void suspend() override { }
    void resume() override { }
    void retry() override { }
    void stop() override { }
    void sendMessage(const std::shared_ptr<Message>&) override { }
    void scheduleMessage(const std::shared_ptr<Message>&) override { }
    void storeMessage(const std::shared_ptr<Message>&) override { }
    void reset() override { }
    bool isActive() override { return true; }
    bool isProcessing() override { return false; }
    void receivedRequestCounter(std::int64_t) override { }
    bool supportsCustomDrawer() override { return false; }
};

// Each test gets a UI harness, a loopback server with fixed routes, a gate that holds one route,
// and a client loaded with a silent binding; members are destroyed in reverse order, so the client
// goes before the server and the harness goes last.
class ImageLoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 400 x 100 red picture, served at two paths; /small.png is a 10 x 10 blue one, so a
        // size or a colour tells which answer a view got.
        const TestResponse png = TestResponse().withHeader("Content-Type", "image/png").withBody(pngOf(400, 100, 200, 30, 30));
        server.route("/wide.png", png);
        server.route("/other.png", png);
        server.route("/small.png", TestResponse().withHeader("Content-Type", "image/png").withBody(pngOf(10, 10, 30, 30, 200)));
        // The handler keeps the gate: the fixture lets go of it before the server has stopped.
        server.handle("/held.png", [gate = gate](const testing::RecordedRequest&, ResponseWriter& writer) {
            // The handler blocks until the test opens the gate, which keeps a load in flight for
            // as long as the test needs; the green colour sets this picture apart from /wide.png.
            writer.waitFor(*gate);
            writer.respond(200, pngOf(400, 100, 30, 160, 30), { { "Content-Type", "image/png" } });
        });
        // The server must be started before its URL is read for the delegate.
        server.start();
        delegate->url = server.url("/");
        // The binding factory ignores the weak client pointer and hands back a fresh SilentBinding
        // for each request.
        client = MorvixClient::create(harness.window(), { [](std::weak_ptr<MorvixClient>) { return std::make_shared<SilentBinding>(); } },
            MorvixClient::ApplicationFrame::Off);
        // An ASSERT in SetUp ends the test before its body runs when the client cannot be made.
        ASSERT_NE(client, nullptr);
        client->setDelegate(delegate);
        // load comes after setDelegate so the load sees the delegate with the server's root URL.
        client->load();
    }
    void TearDown() override
    {
        // Opening the gate first lets any handler still blocked on it answer, so the loads waiting
        // on it can end before settled() is checked.
        gate->open();
        // Any test that leaves a load running past ten seconds fails here rather than leaking it
        // into the next test.
        EXPECT_TRUE(settled());
        client.reset();
        // Work the client's teardown posts to the main loop runs before the harness is destroyed.
        harness.runUntilIdle();
    }

    // Pumps the main loop until done returns true; false means the ten seconds ran out.
    bool waitUntil(const std::function<bool()>& done) { return platform::MainLoop::main().runUntil(done, 10s); }
    // Every load started so far has made its last change.
    bool settled() { return waitUntil([] { return ImageViewMorvix::loadsInFlight() == 0; }); }
    // Counts the recorded requests whose path equals path; the query is not part of it, so
    // "/held.png?background" also counts as "/held.png".
    std::size_t hits(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == path;
        return count;
    }
    // Loads `value` into a new view and waits for the load to end.
    std::shared_ptr<ImageView> loaded(const char* value)
    {
        auto view = ImageView::create();
        ImageViewMorvix::setImageWithProperties(view, Value::parse(value), client);
        // The value string is attached to the failure message so a failing case names itself.
        EXPECT_TRUE(settled()) << value;
        return view;
    }
    // A view without an image reports -1 x -1, which no expected size matches.
    Size sizeOf(const std::shared_ptr<ImageView>& view) { return view->image() ? view->image()->size() : Size { -1, -1 }; }

    platform::UITestHarness harness;
    testing::TestHttpServer server;
    // Shared so the /held.png handler keeps its own reference after the fixture lets go of it.
    std::shared_ptr<TestGate> gate = std::make_shared<TestGate>();
    std::shared_ptr<testing::TestClientDelegate> delegate = std::make_shared<testing::TestClientDelegate>();
    std::shared_ptr<MorvixClient> client;
};

TEST_F(ImageLoadingTest, ShowsAPlaceholderWhileHeldThenFitsEveryRequestedSizeFromOneDownload)
{
    auto view = ImageView::create();
    // The value is [path, width, height] with an optional scale as a fourth element.
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/held.png", 100, 50])"), client);
    // The placeholder is shown while the server still holds the answer, and exactly one request
    // has reached it.
    ASSERT_TRUE(waitUntil([&] { return view->image() && hits("/held.png") == 1; }));
    EXPECT_EQ(view->image()->size(), (Size { 100, 50 }));
    EXPECT_EQ(view->image()->scale(), 1);
    // The placeholder has the requested 100 x 50 size at scale 1 and is fully transparent.
    EXPECT_EQ(view->image()->pixelAt(50, 25).alpha, 0);
    EXPECT_EQ(server.requests().back().header("Accept").value_or("").find("image/*") != std::string::npos, true);
    // The held download is the only load in flight.
    EXPECT_EQ(ImageViewMorvix::loadsInFlight(), 1u);

    gate->open();
    ASSERT_TRUE(settled());
    // 400 x 100 into 100 x 50 keeps the aspect ratio, drawn at the screen's scale.
    EXPECT_EQ(sizeOf(view), (Size { 100, 25 }));
    // 100 points at the screen's scale of 2 is 200 pixels, and pixel (100, 25) sits in the middle
    // of the green picture.
    EXPECT_EQ(view->image()->pixelWidth(), 200);
    EXPECT_EQ(view->image()->pixelAt(100, 25), (platform::Pixel { 30, 160, 30, 255 }));

    struct Case {
        const char* value;
        Size size;
    };
    // Every case is fitted from the cached download: a null, zero or negative side is left free,
    // so 100 by null gives 100 x 25; scale 2 halves the picture to 200 x 50, while a scale of 0.5,
    // null or -3 leaves the natural 400 x 100.
    for (const Case& c : { Case { R"(["/held.png", 100, null])", { 100, 25 } }, Case { R"(["/held.png", null, null])", { 400, 100 } },
             Case { R"(["/held.png", 0, 0, 2])", { 200, 50 } }, Case { R"(["/held.png", 0, 0, 0.5])", { 400, 100 } },
             Case { R"(["/held.png", 0, 0, null])", { 400, 100 } }, Case { R"(["/held.png", -5, -5, -3])", { 400, 100 } } })
        EXPECT_EQ(sizeOf(loaded(c.value)), c.size) << c.value;
    // All six cases were answered from the cache, so the server still saw a single request.
    EXPECT_EQ(hits("/held.png"), 1u);

    // Decoded at scale 2, the picture is already 200 x 50 points and is kept as decoded.
    auto sharp = loaded(R"(["/wide.png", 0, 0, 2])");
    EXPECT_EQ(sizeOf(sharp), (Size { 200, 50 }));
    // 200 points at scale 2 keeps the decoded 400 pixels across.
    EXPECT_EQ(sharp->image()->pixelWidth(), 400);

    // A memory warning and a new session load each empty the cache.
    platform::Application::shared().simulateMemoryWarning();
    // After the warning the same value needs a second request.
    loaded(R"(["/held.png", 0, 0])");
    EXPECT_EQ(hits("/held.png"), 2u);
    // A new load of the session empties the cache again, so a third request follows, and the
    // repeat after it is served from the cache.
    client->load();
    loaded(R"(["/held.png", 0, 0])");
    EXPECT_EQ(hits("/held.png"), 3u);
    loaded(R"(["/held.png", 0, 0])");
    EXPECT_EQ(hits("/held.png"), 3u);
}

TEST_F(ImageLoadingTest, OnlyTheLastOfTwoQuickRequestsOnAViewShowsOrCallsBack)
{
    int firstCalls = 0, secondCalls = 0;
    auto countFirst = [&](const auto&, const auto&, const auto&) { ++firstCalls; };
    auto view = ImageView::create();
    // Waiting for the server to see the request makes sure the first load is really in flight
    // before it is replaced.
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/held.png", 0, 0])"), client);
    ASSERT_TRUE(waitUntil([&] { return hits("/held.png") == 1; }));
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/small.png", 0, 0])"), client);
    // With a 0 x 0 target there is no placeholder, so an image here means small.png has already
    // arrived while held.png is still blocked.
    ASSERT_TRUE(waitUntil([&] { return view->image() != nullptr; }));
    // The held answer arrives after it was replaced; the view keeps 10 x 10, so that late answer
    // is dropped.
    gate->open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(sizeOf(view), (Size { 10, 10 }));

    // The same URL twice: the first load is superseded all the same and reaches no callback.
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/wide.png", 0, 0])"), client, countFirst, countFirst);
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/wide.png", 0, 0])"), client,
        [&](const auto& request, const auto&, const std::shared_ptr<platform::Image>& image) {
            ++secondCalls;
            // This answer came over the network, so the callback gets the request it was made
            // from.
            EXPECT_TRUE(request.has_value());
            EXPECT_EQ(image->size(), (Size { 400, 100 }));
        });
    ASSERT_TRUE(settled());
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(view->image(), nullptr) << "with no target size there is no placeholder, and the callback takes the image";

    // A cancelled load reaches nothing either, and a cached answer comes without a request.
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/wide.png", 0, 0])"), client, countFirst, countFirst);
    // Cancelling before the next call means the first load never calls back.
    ImageViewMorvix::cancelImageRequestOperation(*view);
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/wide.png", 0, 0])"), client,
        [&](const auto& request, const auto& response, const auto&) {
            ++secondCalls;
            EXPECT_FALSE(request.has_value());
            EXPECT_EQ(response, nullptr);
        });
    ASSERT_TRUE(settled());
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 2);
}

TEST_F(ImageLoadingTest, FailuresReachTheFailureCallbackOnTheMainQueueAndKeepThePlaceholder)
{
    std::vector<platform::Error> errors;
    std::vector<int> statuses;
    // Every callback must run on the main thread; a failure with no HTTP response is recorded as
    // status 0.
    auto record = [&](const auto&, const std::shared_ptr<const platform::HTTPURLResponse>& response, const platform::Error& error) {
        EXPECT_TRUE(platform::MainLoop::main().isMainThread());
        errors.push_back(error);
        statuses.push_back(response ? response->statusCode() : 0);
    };
    auto view = ImageView::create();
    // A null success callback is allowed; only failures are recorded.
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/missing.png", 20, 10])"), client, nullptr, record);
    ASSERT_TRUE(settled());
    ASSERT_EQ(statuses, (std::vector<int> { 404 }));
    // The 20 x 10 placeholder stays after the 404.
    EXPECT_EQ(sizeOf(view), (Size { 20, 10 }));

    // Values that name no URL fail with a bad-URL error, never at once.
    std::vector<std::shared_ptr<ImageView>> views;
    // A missing height, a path that is not a string, and a value that is not an array.
    for (const char* value : { R"(["/wide.png", 10])", R"([5, 10, 10])", R"("/wide.png")" }) {
        views.push_back(ImageView::create());
        ImageViewMorvix::setImageWithProperties(views.back(), Value::parse(value), client, nullptr, record);
    }
    // A null client is also a value that cannot be loaded.
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/wide.png", 1, 1])"), nullptr, nullptr, record);
    // Only the earlier 404 is recorded so far, since these four failures are delivered later.
    EXPECT_EQ(errors.size(), 1u);
    ASSERT_TRUE(settled());
    // The 404 plus the four bad-URL failures.
    ASSERT_EQ(errors.size(), 5u);
    // Index 0 is the 404, so the check starts at 1.
    for (std::size_t i = 1; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].code(), platform::kURLErrorBadURL);

    // A size from the wire beyond what an image may be: no placeholder is made (the old
    // picture is cleared) and the fitted image is refused, naming its size.
    view->setImage(platform::Image::createTransparent(4, 4));
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/wide.png", 100000, 100000])"), client, nullptr, record);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->image(), nullptr);
    ASSERT_EQ(errors.size(), 6u);
    // 400 x 100 fitted into 100000 x 100000 keeps its 4:1 ratio, which gives 100000 x 25000.
    EXPECT_NE(errors.back().failureReason().value_or("").find("100000 x 25000"), std::string::npos);
    // Only this last value fetched /wide.png; none of the bad values earlier in this test sent a
    // request.
    EXPECT_EQ(hits("/wide.png"), 1u);
}

TEST_F(ImageLoadingTest, AViewGoneMidDownloadReceivesNothingAndTheImageIsStillCached)
{
    int calls = 0;
    auto view = ImageView::create();
    ImageViewMorvix::setImageWithProperties(view, Value::parse(R"(["/held.png", 30, 30])"), client,
        [&](const auto&, const auto&, const auto&) { ++calls; }, [&](const auto&, const auto&, const auto&) { ++calls; });
    // The placeholder is up and the request is held, so the view goes away mid-download.
    ASSERT_TRUE(waitUntil([&] { return view->image() && hits("/held.png") == 1; }));
    view.reset();
    gate->open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(calls, 0);
    // The cache is looked up with a request for the full server URL of the picture.
    platform::URLRequest request(platform::Url::parse(server.url("/held.png")));
    EXPECT_NE(ImageViewMorvix::sharedImageCache()->cachedImageForRequest(request), nullptr);
}

TEST_F(ImageLoadingTest, AWidgetsBackgroundImageLoadsAsAPattern)
{
    // The backgroundImage key of a Composite loads through the same image path as the image views.
    auto widget = std::static_pointer_cast<Composite>(Composite::create("w1", nullptr, client));
    widget->setKey("backgroundImage", Value::parse(R"(["/small.png", 10, 10])"));
    ASSERT_TRUE(settled());
    ASSERT_NE(widget->view()->backgroundPatternImage(), nullptr);
    EXPECT_EQ(widget->view()->backgroundPatternImage()->size(), (Size { 10, 10 }));
    widget->setKey("backgroundImage", Value::parse(R"(["/missing.png", 10, 10])"));
    ASSERT_TRUE(settled());
    // A failed background picture leaves no background colour.
    EXPECT_EQ(widget->view()->backgroundColor(), std::nullopt);

    // Taken away while its picture is still on its way: the last value wins.
    std::size_t before = hits("/held.png");
    // The query gives a distinct URL, but the server still routes it to the held handler.
    widget->setKey("backgroundImage", Value::parse(R"(["/held.png?background", 10, 10])"));
    ASSERT_TRUE(waitUntil([&] { return hits("/held.png") > before; }));
    widget->setKey("backgroundImage", Value(nullptr));
    gate->open();
    ASSERT_TRUE(settled());
    // settled() only waits for the load to end, so work the load posts to the main loop runs
    // before the pattern is checked.
    harness.runUntilIdle();
    EXPECT_EQ(widget->view()->backgroundPatternImage(), nullptr);
    widget->destroy();
}

TEST_F(ImageLoadingTest, PictureOfLoadedImagesBesideAHeldPlaceholder)
{
    auto window = harness.window();
    // Each view gets a one-point black border, so its frame shows in the picture even when its
    // content is transparent.
    auto place = [&](const char* value, platform::Rect frame) {
        auto view = ImageView::create(frame);
        view->layer().setBorderWidth(1);
        view->layer().setBorderColor(platform::Color::fromRGBA(0, 0, 0));
        window->addSubview(view);
        ImageViewMorvix::setImageWithProperties(view, Value::parse(value), client);
        return view;
    };
    auto wide = place(R"(["/wide.png", 200, 50])", { 10, 10, 200, 50 });
    auto small = place(R"(["/small.png", 40, 40])", { 10, 70, 40, 40 });
    auto held = place(R"(["/held.png", 120, 60])", { 60, 70, 120, 60 });
    // One load left in flight with held's placeholder set means wide and small have finished while
    // held is still blocked.
    ASSERT_TRUE(waitUntil([&] { return ImageViewMorvix::loadsInFlight() == 1 && held->image(); }));
    harness.runUntilIdle();
    auto picture = platform::Renderer::render(*window, { .scale = 2, .backdrop = platform::Color::white() });
    ASSERT_NE(picture, nullptr);
    // The point (100, 30) lies inside wide's frame, which starts at (10, 10) and is 200 x 50, and
    // the 400 x 100 picture fills it exactly; coordinates are doubled for the render scale.
    EXPECT_EQ(picture->pixelAt(2 * 100, 2 * 30), (platform::Pixel { 200, 30, 30, 255 }));
    // The point (100, 100) lies inside held's frame at (60, 70), 120 x 60.
    EXPECT_EQ(picture->pixelAt(2 * 100, 2 * 100), (platform::Pixel { 255, 255, 255, 255 })) << "the placeholder is see-through";
    const char* chosen = std::getenv("MORVIX_RENDER_DIR");
    // MORVIX_RENDER_DIR chooses where the picture goes, and gtest's temp directory is used
    // otherwise.
    auto directory = chosen ? std::filesystem::path(chosen) : std::filesystem::path(::testing::TempDir()) / "morvix-look";
    std::filesystem::create_directories(directory);
    EXPECT_TRUE(picture->writePNG((directory / "images-loaded-and-held.png").string()));
}

TEST(MemoryImageCacheTest, IsBoundedByDecodedBytesAndSkipsLookupsForReloadPolicies)
{
    auto cache = MemoryImageCache::create();
    // The default limit is 64 MiB of cost.
    EXPECT_EQ(cache->memoryCache().totalCostLimit(), 64u * 1024 * 1024);
    platform::URLRequest request(platform::Url::parse("http://127.0.0.1/a.png"));
    auto image = platform::Image::createTransparent(20, 10);
    cache->cacheImage(image, request);
    // The cost is the decoded size, 20 x 10 pixels at 4 bytes each, so 800.
    EXPECT_EQ(cache->memoryCache().totalCost(), 20u * 10 * 4);
    EXPECT_EQ(cache->cachedImageForRequest(request), image);
    // With either policy a lookup returns nothing, but a store still replaces the entry for the
    // URL, as the 2-pixel width read back through the plain request shows.
    for (int policy : { 1, 4 }) {
        platform::URLRequest reload = request;
        reload.setCachePolicy(policy);
        EXPECT_EQ(cache->cachedImageForRequest(reload), nullptr);
        cache->cacheImage(platform::Image::createTransparent(2, 2), reload); // stored all the same
        EXPECT_EQ(cache->cachedImageForRequest(request)->pixelWidth(), 2);
    }
    cache->memoryCache().setTotalCostLimit(100);
    cache->cacheImage(image, request);
    // Storing 800 bytes of cost into a cache limited to 100 keeps nothing.
    EXPECT_EQ(cache->cachedImageForRequest(request), nullptr) << "an image costlier than the whole cache is not kept";
}

} // namespace
} // namespace morvix
