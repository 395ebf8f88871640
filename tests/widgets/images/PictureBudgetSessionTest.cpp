// What the pictures a peer names may make a session hold: every picture is capped and its bytes
// and places counted as every download's, and the pictures its views show count in its budget.

#include "core/base/LogEntry.h"
#include "core/session/LocalPictureCache.h"
#include "core/session/MorvixHTTPClient.h"
#include "platform/foundation/SessionBudget.h"
#include "platform/ui/controls/ImageView.h"
#include "tests/support/ScriptSessionFixture.h"
#include "tests/widgets/containers/ImageSessionFixture.h"
#include "widgets/containers/GC.h"
#include "widgets/containers/ImageView.h"
#include "widgets/delegating/DelegatingImageView.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace morvix {
namespace {

using platform::SessionBudget;
using Resource = SessionBudget::Resource;

// The name matches the threads pass's filter: pictures arrive on the network thread.
class ImageLoadingBudgetTest : public testing::ImageSessionFixture {
protected:
    // The server thread writes these while the test thread reads them, so both are atomic.
    struct Endless {
        std::atomic<std::size_t> sent = 0;
        std::atomic<bool> cut = false;
    };
    // 64 MiB, far past the 1 MiB cap the endless test sets; each stalled picture sends 1000 bytes.
    static constexpr std::size_t kEndlessBound = std::size_t(64) << 20;
    static constexpr std::size_t kStalledBytes = 1000;

    void SetUp() override
    {
        // An endless picture, given up by the server only at a bound far past the session's cap.
        for (const char* name : { "view", "button", "label" }) {
            // References to std::map elements stay valid when other keys are inserted, so each
            // handler can keep the address of its own entry.
            auto& endless = m_endless[name];
            server.handle(std::string("/app/endless-") + name + ".png", [&endless](const auto&, testing::ResponseWriter& writer) {
                // Chunked transfer with no length, so the client learns the size only as bytes
                // arrive.
                writer.writeHead(200, { { "Content-Type", "image/png" }, { "Transfer-Encoding", "chunked" } });
                // Each 64 KiB piece starts with the PNG signature and is filler after it.
                const std::string piece = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64 * 1024 - 8, 'x');
                while (endless.sent < kEndlessBound) {
                    // A failed write means the client stopped reading; that is recorded as cut and
                    // the handler returns at once.
                    if (!writer.writeChunk(piece))
                        return (void)(endless.cut = true);
                    endless.sent += piece.size();
                }
                // The body is ended only if the bound is reached, which the endless test expects
                // never to happen.
                writer.endChunks();
            });
        }
        // One 200 x 200 green body served at 100 paths, so each view's load is a separate
        // download.
        auto picture = testing::TestResponse().withHeader("Content-Type", "image/png").withBody(
            testing::solidPNG({ 200, 200 }, platform::Color::fromRGBA(0.2f, 0.6f, 0.2f)));
        for (int index = 0; index < 100; ++index)
            server.route("/app/pic/" + std::to_string(index) + ".png", picture);
        // Pictures that send a part of their body and then nothing more.
        for (int index = 0; index < 8; ++index) {
            server.handle("/app/stalled/" + std::to_string(index) + ".png", [this](const auto&, testing::ResponseWriter& writer) {
                // held counts the stalled and held handlers the server has actually entered.
                ++held;
                // 100000 bytes are declared but only 1000 are sent, so the client keeps waiting
                // for the rest until the gate opens.
                writer.writeHead(200, { { "Content-Type", "image/png" }, { "Content-Length", "100000" } });
                writer.write(std::string(kStalledBytes, 'x'));
                writer.waitFor(gate);
            });
        }
        // Three drawing contexts with 16 held pictures each, 48 in all; these handlers send
        // nothing until the gate opens.
        for (int gc = 0; gc < 3; ++gc) {
            for (int picture = 0; picture < 16; ++picture) {
                server.handle("/app/held/g" + std::to_string(gc) + "-" + std::to_string(picture) + ".png",
                    [this](const auto&, testing::ResponseWriter& writer) {
                        ++held;
                        writer.waitFor(gate);
                    });
            }
        }
        // The routes are registered before the base fixture's own setup runs.
        ImageSessionFixture::SetUp();
    }
    void TearDown() override
    {
        // Opening the gate first releases every blocked handler before the base fixture tears
        // down.
        gate.open();
        ImageSessionFixture::TearDown();
    }
    // A session with the display and a composite, logging to `log`.
    void startLogged()
    {
        start(R"(["create","w2","zub.widgets.Composite",{"parent":"w1","bounds":[0,0,320,568]}])");
        // Entries are appended on the main loop, so the log is filled on the thread the tests read
        // it from.
        client->setLogObserver([this](const LogEntry& entry) { log.push_back(entry.message()); }, MorvixClient::LogDelivery::MainLoop);
    }
    std::size_t logged(const std::string& part) const
    {
        // Counts the log lines that contain part anywhere.
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    SessionBudget& budget() { return *client->sessionBudget(); }
    // Eight views "s0" to "s7" of the stalled pictures, and their end.
    void showStalledViews()
    {
        for (int index = 0; index < 8; ++index) {
            // Builds the create message for view "sN" with the picture "stalled/N.png" at 50 x 50.
            apply(("[\"create\",\"s" + std::to_string(index) + R"(","morvix.ImageView",{"parent":"w2","bounds":[0,0,50,50],"image":["stalled/)"
                      + std::to_string(index) + ".png\",50,50]}]")
                      .c_str());
        }
    }
    void destroyStalledViews()
    {
        for (int index = 0; index < 8; ++index)
            apply(("[\"destroy\",\"s" + std::to_string(index) + "\"]").c_str());
    }

    std::map<std::string, Endless> m_endless;
    std::atomic<int> held = 0;
    testing::TestGate gate;
    std::vector<std::string> log;
};

TEST_F(ImageLoadingBudgetTest, AnEndlessPictureOfAnImageViewAButtonOrALabelEndsAtTheSessionsCap)
{
    startLogged();
    // 1 << 20 is 1048576 bytes, the figure the log line below names.
    client->setMaximumResponseSize(1 << 20);
    apply(R"(["create","i1","morvix.ImageView",{"parent":"w2","bounds":[0,0,50,50],"image":["endless-view.png",50,50]}])");
    apply(R"(["create","b1","zub.widgets.Button",{"parent":"w2","bounds":[0,60,80,40],"image":["endless-button.png",20,20]}])");
    apply(R"(["create","l1","zub.widgets.Label",{"parent":"w2","bounds":[0,110,80,40],"backgroundImage":["endless-label.png",20,20]}])");
    // The loads end once the cap cuts them; the handlers may notice the closed connection only
    // later, hence the wait on cut for each one.
    ASSERT_TRUE(imagesSettled());
    for (auto& [name, endless] : m_endless) {
        EXPECT_TRUE(waitUntil([&] { return endless.cut.load(); })) << name << ": the client read on";
        EXPECT_LT(endless.sent.load(), kEndlessBound) << name;
    }
    // One line for each of the view, the button and the label.
    EXPECT_EQ(logged("is not shown: the response is larger than the 1048576 bytes allowed"), 3u);
    EXPECT_EQ(widget<ImageView>("i1")->imageView()->image(), nullptr);
    EXPECT_EQ(widget("l1")->view()->backgroundColor(), std::nullopt);
    EXPECT_EQ(budget().inUse(Resource::Downloads), 0u);
    EXPECT_EQ(budget().inUse(Resource::DownloadBytes), 0u);
    // The peaks prove the endless pictures were counted as downloads and as bytes while they
    // arrived; the zero in-use counts show that both were given back.
    EXPECT_GE(budget().peak(Resource::Downloads), 1u) << "the pictures took download places";
    EXPECT_GT(budget().peak(Resource::DownloadBytes), 0u) << "their bytes counted while they arrived";
}

TEST_F(ImageLoadingBudgetTest, ImageViewsOfManyPicturesStayWithinThePicturePixels)
{
    startLogged();
    // Room for the placeholder the views share while loading and ten of the pictures.
    constexpr std::uint64_t kPicture = 200 * 200;
    // 11 x 40000 = 440000 pixels; the placeholder all the views share counts once, which leaves
    // room for ten pictures.
    budget().setLimit(Resource::PicturePixels, 11 * kPicture);
    for (int index = 0; index < 100; ++index) {
        apply(("[\"create\",\"i" + std::to_string(index) + R"(","morvix.ImageView",{"parent":"w2","bounds":[0,0,200,200],"image":["pic/)"
                  + std::to_string(index) + ".png\",200,200]}]")
                  .c_str());
    }
    ASSERT_TRUE(imagesSettled());
    auto shown = [&](int first, int count) {
        int views = 0;
        for (int index = first; index < first + count; ++index)
            views += widget<ImageView>("i" + std::to_string(index))->imageView()->image() != nullptr;
        return views;
    };
    // Ten pictures fit and each of the other 90 is refused with one log line.
    EXPECT_EQ(shown(0, 100), 10);
    EXPECT_EQ(logged("pixels of pictures"), 90u);
    EXPECT_LE(budget().peak(Resource::PicturePixels), 11 * kPicture);

    // A picture many views show counts once.
    std::uint64_t before = budget().inUse(Resource::PicturePixels);
    int first = 0;
    // Finds the first view whose picture was shown, so the new views name a picture that is
    // already counted.
    while (!widget<ImageView>("i" + std::to_string(first))->imageView()->image())
        ++first;
    for (int index = 100; index < 110; ++index) {
        apply(("[\"create\",\"i" + std::to_string(index) + R"(","morvix.ImageView",{"parent":"w2","bounds":[0,0,200,200],"image":["pic/)"
                  + std::to_string(first) + ".png\",200,200]}]")
                  .c_str());
    }
    ASSERT_TRUE(imagesSettled());
    EXPECT_EQ(shown(100, 10), 10);
    // Ten more views of the same URL share the counted picture and placeholder, so the use does
    // not grow.
    EXPECT_EQ(budget().inUse(Resource::PicturePixels), before) << "the same picture and placeholder";

    // The pixels go back with the views.
    for (int index = 0; index < 110; ++index)
        apply(("[\"destroy\",\"i" + std::to_string(index) + "\"]").c_str());
    // Letting go of the pixels may wait on main-loop work, which must run before the count is
    // read.
    harness.runUntilIdle();
    EXPECT_EQ(budget().inUse(Resource::PicturePixels), 0u);
}

TEST_F(ImageLoadingBudgetTest, PicturesDrawingContextsWaitForTakeDownloadPlacesAndTheirListsStillRunAtTheDeadline)
{
    startLogged();
    apply(R"(["create","c1","zub.widgets.Canvas",{"parent":"w2","bounds":[0,0,100,100]}])");
    for (int gc = 0; gc < 3; ++gc) {
        std::string id = "g" + std::to_string(gc);
        apply(("[\"create\",\"" + id + R"(","zub.widgets.GC",{"parent":"c1"}])").c_str());
        // Each context is 20 x 20, and its list draws its 16 held pictures before a blue 5 x 5
        // rectangle at the origin.
        apply(("[\"call\",\"" + id + R"(","init",{"width":20,"height":20}])").c_str());
        std::string list = "[";
        for (int picture = 0; picture < 16; ++picture)
            list += "[\"drawImage\",\"held/" + id + "-" + std::to_string(picture) + ".png\",0,0],";
        list += R"(["fillStyle",[0,0,255]],["rect",0,0,5,5],["fill"]])";
        apply(("[\"call\",\"" + id + R"(","draw",{"operations":)" + list + "}]").c_str());
    }
    // 48 pictures were asked for: kMaximumDownloads of them hold places and the rest wait.
    EXPECT_EQ(budget().inUse(Resource::Downloads), SessionBudget::kMaximumDownloads);
    EXPECT_EQ(budget().waitingDownloads(), 48 - SessionBudget::kMaximumDownloads);
    // Only the downloads that hold a place reach the server.
    ASSERT_TRUE(waitUntil([&] { return held.load() == int(SessionBudget::kMaximumDownloads); }));

    // Moves the harness clock past the picture deadline, so every list runs without waiting any
    // longer for its pictures.
    harness.advance(std::chrono::duration<double>(MorvixHTTPClient::kPictureDeadline).count());
    for (int gc = 0; gc < 3; ++gc) {
        auto drawn = widget<GC>("g" + std::to_string(gc))->image();
        // Pixel (2, 2) lies in the blue rectangle, so the list ran past its missing pictures.
        EXPECT_EQ(drawn->pixelAt(2, 2), (platform::Pixel { 0, 0, 255, 255 })) << "the list ran without its pictures";
    }
    // The places freed start waiting downloads on the main loop: none is left to start.
    harness.runUntilIdle();
    EXPECT_EQ(budget().inUse(Resource::Downloads), 0u) << "the pictures given up while waiting were never started";
    EXPECT_EQ(budget().waitingDownloads(), 0u);
    // The peak never went past the number of places, since the waiting pictures were never
    // started.
    EXPECT_EQ(budget().peak(Resource::Downloads), SessionBudget::kMaximumDownloads);
}

TEST_F(ImageLoadingBudgetTest, ViewsThatWentGiveBackTheirPlacesBytesAndPlaceholdersToTheViewsShown)
{
    startLogged();
    // Eight views whose pictures stall: six take the session's download places, two wait.
    showStalledViews();
    constexpr auto kPlaces = SessionBudget::kMaximumDownloads;
    // A view asks for its place once its picture has been looked for in the caches, off the
    // main thread: the last asks may come after the first bodies have arrived.
    ASSERT_TRUE(waitUntil([&] {
        // Each of the six started downloads has delivered its 1000 bytes, and the other two wait.
        return budget().inUse(Resource::DownloadBytes) == kPlaces * kStalledBytes && budget().waitingDownloads() == 8 - kPlaces;
    }));
    EXPECT_EQ(budget().inUse(Resource::Downloads), kPlaces);
    EXPECT_EQ(budget().waitingDownloads(), 8 - kPlaces);
    EXPECT_EQ(budget().inUse(Resource::PicturePixels), 50u * 50u) << "the placeholder they share";

    // Gone, they give everything back by the time a shown view's picture looks for a place,
    // which it then gets; the two that waited never reach the server.
    destroyStalledViews();
    apply(R"(["create","i1","morvix.ImageView",{"parent":"w2","bounds":[0,0,200,200],"image":["pic/0.png",200,200]}])");
    ASSERT_TRUE(imagesSettled());
    EXPECT_NE(widget<ImageView>("i1")->imageView()->image(), nullptr);
    EXPECT_EQ(budget().inUse(Resource::Downloads), 0u);
    EXPECT_EQ(budget().waitingDownloads(), 0u);
    // Only the shown view's 200 x 200 picture is still counted.
    EXPECT_EQ(budget().inUse(Resource::PicturePixels), 200u * 200u) << "the picture shown, without the gone views' placeholder";
    // The bytes of the cancelled downloads may be given back after the loads end, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return budget().inUse(Resource::DownloadBytes) == 0; }));
    // The two waiting downloads never reached the server, so only the six that held places entered
    // a handler.
    EXPECT_EQ(held.load(), int(kPlaces));
}

TEST_F(ImageLoadingBudgetTest, ViewsThatWentLetGoOfTheirDownloadsOnceTheirStateIsDroppedThoughNoPictureLooksForAPlace)
{
    startLogged();
    // Six stalled pictures hold the session's places and two wait; their views go, and no
    // other picture of the session ever looks for a place.
    showStalledViews();
    ASSERT_TRUE(waitUntil([&] { return budget().waitingDownloads() == 8 - SessionBudget::kMaximumDownloads; }));
    destroyStalledViews();
    // With their views gone, all eight loads are still in flight until their states are swept.
    EXPECT_EQ(ImageViewMorvix::loadsInFlight(), 8u);

    // Views that come and go elsewhere sweep the states of the gone ones from the side table:
    // their downloads are cancelled then, so their loads end and the places come back.
    std::vector<std::shared_ptr<platform::ImageView>> others;
    // The 10000 limit keeps the loop finite if the sweep never frees the loads; each serializer
    // call on a new view touches the side table.
    while (others.size() < 10'000 && ImageViewMorvix::loadsInFlight() > 0) {
        others.push_back(platform::ImageView::create(platform::Rect()));
        ImageViewMorvix::setImageResponseSerializer(*others.back(), nullptr);
    }
    EXPECT_EQ(ImageViewMorvix::loadsInFlight(), 0u) << "a download held by its own handlers";
    EXPECT_EQ(budget().inUse(Resource::Downloads), 0u);
    EXPECT_TRUE(waitUntil([&] { return budget().waitingDownloads() == 0 && budget().inUse(Resource::DownloadBytes) == 0; }));
}

class LocalPictureSessionTest : public testing::ScriptSessionFixture {
protected:
    void writePicture(const std::filesystem::path& path, platform::Color color)
    {
        // Writes a 4 x 4 picture of one colour, making its folder first.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << testing::solidPNG({ 4, 4 }, color);
    }
};

TEST_F(LocalPictureSessionTest, AFilePictureManyListsNameIsDecodedOnceWhileUnchangedAndOnlyTheApplicationsFilesAreShown)
{
    writePicture(folder.path() / "dot.png", platform::Color::fromRGBA(1, 0, 0));
    // The process id in the folder name keeps parallel runs from sharing the file outside the
    // application's folder.
    auto outside = std::filesystem::temp_directory_path() / ("local-picture-outside-" + std::to_string(::getpid())) / "dot.png";
    writePicture(outside, platform::Color::fromRGBA(1, 0, 0));
    // Fifty draw calls name the same unchanged file.
    start(R"(
        client.create('w1', 'zub.widgets.Composite', {bounds: [0, 0, 320, 568]});
        client.create('c1', 'zub.widgets.Canvas', {parent: 'w1', bounds: [0, 0, 100, 100]});
        client.create('g1', 'zub.widgets.GC', {parent: 'c1'});
        client.call('g1', 'init', {width: 10, height: 10});
        for (var i = 0; i < 50; ++i)
            client.call('g1', 'draw', {operations: [['drawImage', 'dot.png', 0, 0]]});)");
    const auto& pictures = client->httpClient()->localPictures();
    EXPECT_EQ(pictures.decodes(), 1u);
    auto gc = std::dynamic_pointer_cast<GC>(object("g1"));
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->image()->pixelAt(1, 1), (platform::Pixel { 255, 0, 0, 255 }));
    // The context's own bitmap size, the only pixels the budget should count.
    auto bitmap = std::uint64_t(gc->image()->pixelWidth()) * std::uint64_t(gc->image()->pixelHeight());
    EXPECT_GT(pictures.pixels(), 0u);
    EXPECT_EQ(client->sessionBudget()->inUse(Resource::BitmapPixels), bitmap) << "a kept picture no list draws takes no room";

    // Written anew, the file is decoded anew.
    writePicture(folder.path() / "dot.png", platform::Color::fromRGBA(0, 0, 1));
    // The modification time is moved an hour ahead, so it differs from the first write's and the
    // file is read again.
    std::filesystem::last_write_time(folder.path() / "dot.png", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    run("client.call('g1', 'draw', {operations: [['drawImage', 'dot.png', 0, 0]]});");
    EXPECT_EQ(pictures.decodes(), 2u);
    EXPECT_EQ(gc->image()->pixelAt(1, 1), (platform::Pixel { 0, 0, 255, 255 }));

    // A file larger than a response the session takes is not drawn, though it was decoded.
    client->setMaximumResponseSize(16);
    run("client.call('g1', 'draw', {operations: [['clearRect', 0, 0, 10, 10], ['drawImage', 'dot.png', 0, 0]]});");
    EXPECT_EQ(gc->image()->pixelAt(1, 1).alpha, 0);
    // The default cap is restored so the image views below can load.
    client->setMaximumResponseSize(MorvixClient::kDefaultMaximumResponseSize);

    // An image view's file is read only inside the application's folder.
    run("client.create('i1', 'morvix.ImageView', {parent: 'w1', bounds: [0, 0, 4, 4], image: ['dot.png', 4, 4]});"
        "client.create('i2', 'morvix.ImageView', {parent: 'w1', bounds: [0, 0, 4, 4], image: ['file://"
        + outside.string() + "', 4, 4]});");
    ASSERT_TRUE(platform::MainLoop::main().runUntil([] { return ImageViewMorvix::loadsInFlight() == 0; }, std::chrono::seconds(10)));
    // Work the finished loads post to the main loop runs before the views are checked.
    harness.runUntilIdle();
    EXPECT_NE(std::dynamic_pointer_cast<ImageView>(widget("i1"))->imageView()->image(), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ImageView>(widget("i2"))->imageView()->image(), nullptr);
    std::filesystem::remove_all(outside.parent_path());

    // A new drawing context may take all the room the first one left, whatever the cache keeps.
    client->sessionBudget()->setLimit(Resource::BitmapPixels, 2 * bitmap);
    run("client.create('g2', 'zub.widgets.GC', {parent: 'c1'}); client.call('g2', 'init', {width: 10, height: 10});");
    EXPECT_NE(std::dynamic_pointer_cast<GC>(object("g2"))->image(), nullptr);
}

TEST_F(LocalPictureSessionTest, AFileThatDoesNotDecodeIsDecodedOnceWhileUnchangedAndReportedOncePerContext)
{
    // A JPEG's signature and nothing a decoder can use after it.
    auto broken = folder.path() / "broken.jpg";
    std::filesystem::create_directories(broken.parent_path());
    // 4096 bytes of filler follow the signature.
    std::ofstream(broken, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4) << std::string(4096, 'x');
    start(R"(
        client.create('w1', 'zub.widgets.Composite', {bounds: [0, 0, 320, 568]});
        client.create('c1', 'zub.widgets.Canvas', {parent: 'w1', bounds: [0, 0, 100, 100]});
        client.create('g1', 'zub.widgets.GC', {parent: 'c1'});
        client.create('g2', 'zub.widgets.GC', {parent: 'c1'});
        client.call('g1', 'init', {width: 10, height: 10});
        client.call('g2', 'init', {width: 10, height: 10});)");
    std::vector<std::string> logged;
    client->setLogObserver([&](const LogEntry& entry) { logged.push_back(entry.message()); });
    // The calls alternate between g2 and g1, 25 each.
    run(R"(for (var i = 0; i < 50; ++i)
            client.call(i % 2 ? 'g1' : 'g2', 'draw', {operations: [['drawImage', 'broken.jpg', 0, 0]]});)");
    const auto& pictures = client->httpClient()->localPictures();
    EXPECT_EQ(pictures.decodes(), 1u);
    auto reports = std::count_if(logged.begin(), logged.end(),
        [](const std::string& line) { return line.find("\"broken.jpg\" as missing") != std::string::npos; });
    // One report for g1 and one for g2, however many times each context draws the broken file.
    EXPECT_EQ(reports, 2) << "one line per drawing context";

    // Written anew, the file is tried anew.
    std::filesystem::last_write_time(broken, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    run("client.call('g1', 'draw', {operations: [['drawImage', 'broken.jpg', 0, 0]]});");
    EXPECT_EQ(pictures.decodes(), 2u);
}

TEST_F(LocalPictureSessionTest, APictureThatDoesNotDecodeIsWarnedOfWithItsNameAndWhy)
{
    std::string png = testing::solidPNG({ 4, 4 }, platform::Color::fromRGBA(1, 0, 0));
    // The header rewritten to declare 40000 x 40000 pixels, with its checksum mended.
    std::string huge = png;
    // Bytes 16 to 19 hold the width and 20 to 23 the height, after the 8-byte signature and the
    // IHDR chunk's length and type; each is written most significant byte first.
    for (int at : { 16, 20 }) {
        for (int i = 0; i < 4; ++i)
            huge[at + i] = char(std::uint32_t(40000) >> (24 - 8 * i));
    }
    // The IHDR CRC covers the 4 type bytes and 13 data bytes from offset 12, and it is stored at
    // offsets 29 to 32.
    auto crc = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17));
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = char(crc >> (24 - 8 * i));
    std::ofstream(folder.path() / "huge.png", std::ios::binary) << huge;
    // Only the first 45 bytes are kept, so the picture stops partway through.
    std::ofstream(folder.path() / "cut.png", std::ios::binary) << png.substr(0, 45);
    std::ofstream(folder.path() / "notes.png", std::ios::binary) << "not a picture";
    start("client.create('w1', 'zub.widgets.Composite', {bounds: [0, 0, 320, 568]});");
    std::vector<std::string> logged;
    client->setLogObserver([&](const LogEntry& entry) { logged.push_back(entry.message()); }, MorvixClient::LogDelivery::MainLoop);
    run("['huge', 'cut', 'notes'].forEach(function (name, i) {"
        "    client.create('i' + i, 'morvix.ImageView', {parent: 'w1', bounds: [0, 0, 4, 4], image: [name + '.png', 4, 4]});"
        "});");
    ASSERT_TRUE(platform::MainLoop::main().runUntil([] { return ImageViewMorvix::loadsInFlight() == 0; }, std::chrono::seconds(10)));
    harness.runUntilIdle();
    auto lineFor = [&](const std::string& name) {
        std::vector<std::string> lines;
        std::copy_if(logged.begin(), logged.end(), std::back_inserter(lines),
            [&](const std::string& line) { return line.find("/" + name + "\" is not shown: ") != std::string::npos; });
        // Gives back the text from "is not shown: " onward when exactly one line names the file,
        // and otherwise the number of lines, so a failure shows which case it hit.
        return lines.size() == 1 ? lines[0].substr(lines[0].find("is not shown: ")) : std::to_string(lines.size()) + " lines";
    };
    EXPECT_EQ(lineFor("huge.png"), "is not shown: it declares 40000 x 40000 pixels, more than a picture may have "
                                   "(40000000 pixels, 16384 on a side)");
    EXPECT_EQ(lineFor("cut.png"), "is not shown: it is damaged or cut short");
    EXPECT_EQ(lineFor("notes.png"), "is not shown: it is in no format this library reads");
}

} // namespace
} // namespace morvix
