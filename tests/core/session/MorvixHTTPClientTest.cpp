// The session HTTP client against loopback servers: the headers of every request, gzip bodies,
// time-outs, trailing slashes, resource resolution, cookies, and certificates strict and lax.

#include "tests/support/SessionFixture.h"

#include "core/base/OSUtil.h"
#include "core/session/MorvixHTTPClient.h"
#include "networking/NetHTTPRequestOperation.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/ui/View.h"
#include "platform/ui/rendering/Renderer.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace morvix::testing {
namespace {

using platform::Url;

// Drives the session HTTP client against the fixture's loopback server and checks what goes on the
// wire and what comes back. The fixture resets process-wide caches (OSUtil, BundleInfo,
// DeviceInfo, UserAgent) around each test so that one test's overrides do not leak into the next.
// The get helper makes a fresh client, starts its JSON GET and pumps the main loop until either
// callback fills in an Outcome, whose error is empty on success. The TLS subclass trusts a test
// root through SSL_CERT_FILE and answers every path with an empty reply, so only the certificate
// decides each outcome.
struct Outcome {
    bool done = false;
    std::optional<platform::Error> error;
};

class MorvixHTTPClientTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        OSUtil::resetForTesting();
    }
    void TearDown() override
    {
        // BundleInfo and DeviceInfo are reset after the base tear-down because several tests
        // replace them with setMain and setCurrent; UserAgent is reset because it keeps the locale
        // it computed once.
        SessionFixture::TearDown();
        platform::BundleInfo::resetForTesting();
        platform::DeviceInfo::resetForTesting();
        OSUtil::resetForTesting();
        UserAgent::resetForTesting();
    }

    /// Runs the session GET of a fresh client for `url` to its end.
    Outcome get(const std::string& url, std::shared_ptr<NetHTTPRequestOperation>* kept = nullptr)
    {
        // Every call makes a new client and replaces `http`, so a later test step that uses `http`
        // works with the client of the last get.
        makeClient();
        http = MorvixHTTPClient::create(url, client);
        // Held by a shared pointer so the callbacks still own a live Outcome if they run after a
        // timed-out pump has returned.
        auto outcome = std::make_shared<Outcome>();
        auto operation = http->newGetJsonOperation([outcome](auto&, auto&) { outcome->done = true; },
            [outcome](auto&, auto&, const platform::Error& error) {
                outcome->error = error;
                outcome->done = true;
            },
            nullptr);
        operation->start();
        // EXPECT rather than ASSERT, because the helper must return a value; on a time-out the
        // test fails and the outcome comes back with done still false.
        EXPECT_TRUE(pumpUntil([&] { return outcome->done; }));
        // Handing out the operation lets callers read its response data or build a repeat of it.
        if (kept)
            *kept = operation;
        return *outcome;
    }

    std::shared_ptr<MorvixHTTPClient> http;
};

TEST_F(MorvixHTTPClientTest, EveryRequestCarriesTheSessionHeadersAndGzipIsDecoded)
{
    auto bundle = platform::BundleInfo::defaults();
    bundle.info["CFBundleIdentifier"] = "com.example.shop";
    bundle.info["CFBundleShortVersionString"] = "3.1";
    platform::BundleInfo::setMain(bundle);
    auto device = platform::DeviceInfo::current();
    device.preferredLanguages = { "de-CH", "en" };
    device.localeIdentifier = "de_CH";
    platform::DeviceInfo::setCurrent(device);

    const std::string body = R"({"head":{},"operations":[]})";
    // The body is sent gzip-compressed; the operation's response data equal to the plain text
    // shows the client decoded it.
    server.route("/", TestResponse().withHeader("Content-Encoding", "gzip").withHeader("Content-Type", "application/json").withBody(gzip(body)));
    server.start();
    std::shared_ptr<NetHTTPRequestOperation> operation;
    auto outcome = get(server.url("/"), &operation);
    ASSERT_FALSE(outcome.error) << outcome.error->description();

    auto request = server.requests().at(0);
    EXPECT_EQ(request.header("User-Agent"), "com.zerivoquastel.morvix.ios/2.0.0 (com.example.shop/3.1); (iPhone; Linux 10.0)");
    // The language part of the first preferred language, "de" from "de-CH", joined to the country
    // of the locale, "CH" from "de_CH", lowercased: "de-ch".
    EXPECT_EQ(request.header("Accept-Language"), "de-ch");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(operation->responseData(), body);
}

TEST_F(MorvixHTTPClientTest, LocaleWithoutCountrySendsTheLanguageAlone)
{
    auto device = platform::DeviceInfo::current();
    device.preferredLanguages = { "fr" };
    // A locale of "C" has no country, so only the language "fr" is sent.
    device.localeIdentifier = "C";
    platform::DeviceInfo::setCurrent(device);
    EXPECT_EQ(UserAgent::locale(), "fr");
    // Computed once per process until reset.
    device.localeIdentifier = "fr_BE";
    platform::DeviceInfo::setCurrent(device);
    EXPECT_EQ(UserAgent::locale(), "fr");
    UserAgent::resetForTesting();
    EXPECT_EQ(UserAgent::locale(), "fr-be");
}

TEST_F(MorvixHTTPClientTest, LocaleKeepsOnlyTheLanguagePartAndTheLocalesCountry)
{
    auto device = platform::DeviceInfo::current();
    device.preferredLanguages = { "zh-Hans-CN" };
    // Script and region of "zh-Hans-CN" are dropped, leaving "zh"; the country "GB" comes from the
    // locale with its ".UTF-8" suffix left out, giving "zh-gb".
    device.localeIdentifier = "en_GB.UTF-8";
    platform::DeviceInfo::setCurrent(device);
    EXPECT_EQ(UserAgent::locale(), "zh-gb");
}

TEST_F(MorvixHTTPClientTest, TimeOutFollowsTheDelegate)
{
    makeClient();
    platform::URLRequest request;
    client->httpClient()->configureRequest(request);
    // With no time-out from the delegate the request gets 90 seconds.
    EXPECT_EQ(request.timeoutInterval(), 90);
    delegate->timeout = 30;
    client->httpClient()->configureRequest(request);
    EXPECT_EQ(request.timeoutInterval(), 30);
    // The infinite flag wins over the 30 seconds set just before.
    delegate->infiniteTimeout = true;
    client->httpClient()->configureRequest(request);
    EXPECT_EQ(request.timeoutInterval(), MorvixHTTPClient::kInfiniteTimeout);
    EXPECT_FALSE(request.hasTimeout());
    EXPECT_TRUE(request.shouldHandleCookies());
}

TEST_F(MorvixHTTPClientTest, TrailingSlashIsRemovedOnlyFromANonEmptyPath)
{
    auto strip = [](const char* text) { return MorvixHTTPClient::removeTrailingSlash(*Url::parse(text)).absoluteString(); };
    EXPECT_EQ(strip("http://h/app/"), "http://h/app");
    EXPECT_EQ(strip("http://h/"), "http://h");
    EXPECT_EQ(strip("http://h"), "http://h");
    EXPECT_EQ(strip("http://h/app"), "http://h/app");
}

TEST_F(MorvixHTTPClientTest, ResourcesResolveToSchemesThenLocalRootsThenTheServer)
{
    namespace fs = std::filesystem;
    auto resources = temporaryDirectory() / "http-client-resources";
    fs::create_directories(resources / "assets" / "img");
    std::ofstream(resources / "assets" / "img" / "logo.png") << "png";
    auto bundle = platform::BundleInfo::defaults();
    bundle.resourcePath = resources.string();
    platform::BundleInfo::setMain(bundle);

    makeClient();
    http = MorvixHTTPClient::create("http://h/app", client);
    // A URL with its own scheme is returned unchanged.
    EXPECT_EQ(http->relativeURLToServer("https://cdn/x.png")->absoluteString(), "https://cdn/x.png");
    EXPECT_EQ(http->relativeURLToServer("img/logo.png")->absoluteString(), "http://h/img/logo.png");
    // Relative roots are taken under the bundle's resource path and tried in order: "missing"
    // lacks the file, "assets" has it, so a file URL is returned.
    delegate->roots = std::vector<std::string> { "missing", "assets" };
    EXPECT_EQ(http->relativeURLToServer("img/logo.png")->absoluteString(), Url::fileURL((resources / "assets/img/logo.png").string()).absoluteString());
    // A file in none of the roots falls back to the server.
    EXPECT_EQ(http->relativeURLToServer("img/other.png")->absoluteString(), "http://h/img/other.png");
    delegate->roots = std::vector<std::string> { (resources / "assets").string() };
    EXPECT_TRUE(http->relativeURLToServer("img/logo.png")->isFileURL());
    // A ".." that stays inside the root still finds the local file.
    EXPECT_TRUE(http->relativeURLToServer("img/../img/logo.png")->isFileURL());

    // Paths that leave their root find nothing there, however they leave it, and go to the
    // server instead.
    std::ofstream(resources / "secret.txt") << "secret";
    std::error_code ignored;
    // Removes a link left by an earlier run so the symlink can be made again; the error is ignored
    // when there is none.
    fs::remove(resources / "assets" / "outside", ignored);
    // A link inside the root that points back at the parent folder, to check that leaving the root
    // through a symlink is refused too.
    fs::create_directory_symlink(resources, resources / "assets" / "outside");
    for (const auto& path : { std::string("../secret.txt"), std::string("img/../../secret.txt"), (resources / "secret.txt").string(),
             std::string("outside/secret.txt") }) {
        // Covers a leading "..", a ".." that climbs past the root, an absolute path and the
        // symlink; each must give a server URL, not a file URL.
        auto url = http->relativeURLToServer(path);
        ASSERT_TRUE(url) << path;
        EXPECT_FALSE(url->isFileURL()) << path << " gave " << url->absoluteString();
    }
}

TEST_F(MorvixHTTPClientTest, ImageFromPathFetchesAndDecodesOrGivesNothing)
{
    auto folder = temporaryDirectory() / "http client images"; // a space, escaped in its file URL
    std::filesystem::create_directories(folder);
    auto view = platform::View::create({ 0, 0, 4, 3 });
    view->setBackgroundColor(platform::Color::black());
    // A 4 by 3 black view rendered to PNG supplies real image bytes for the server to serve.
    ASSERT_TRUE(platform::Renderer::renderPNG(*view, (folder / "dot.png").string()));
    server.route("/img/dot.png", TestResponse().withHeader("Content-Type", "image/png").withBody([&] {
        std::ifstream file(folder / "dot.png", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }()));
    server.start();

    makeClient();
    http = MorvixHTTPClient::create(server.url("/app"), client);
    auto fetched = http->imageFromPath("img/dot.png");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->size().width, 4);
    // A path the server has no route for yields no image rather than an error.
    EXPECT_FALSE(http->imageFromPath("img/missing.png"));
    delegate->roots = std::vector<std::string> { folder.string() };
    EXPECT_TRUE(http->imageFromPath("dot.png")); // found in the local root, not on the server
    // Two requests, for dot.png and missing.png; the third image came from the local root without
    // touching the server.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(MorvixHTTPClientTest, ImageOperationsDecodeByTheSignatureAndTakeNoMoreThanTheSessionsCap)
{
    auto png = platform::Image::createTransparent(3, 2)->pngData();
    // Served as a generic binary type, so the image can only be recognised by its PNG signature.
    server.route("/pic", TestResponse().withHeader("Content-Type", "application/octet-stream").withBody(std::string(png.begin(), png.end())));
    auto endlessEnded = std::make_shared<std::atomic<bool>>(false);
    // Writes 64 KiB chunks until a write fails, that is, until the client stops reading.
    server.handle("/endless", [endlessEnded](const RecordedRequest&, ResponseWriter& writer) {
        writer.writeHead(200, { { "Content-Type", "image/png" }, { "Transfer-Encoding", "chunked" } });
        const std::string piece(64 * 1024, 'x');
        while (writer.writeChunk(piece)) { }
        *endlessEnded = true;
    });
    server.start();
    makeClient();
    // A 1 MiB cap is 16 chunks of 64 KiB, so the endless response exceeds it on its seventeenth
    // chunk.
    client->setMaximumResponseSize(1 << 20);
    http = MorvixHTTPClient::create(server.url("/"), client);
    std::optional<std::shared_ptr<platform::Image>> picture, endless;
    auto first = http->newImageDownload(*Url::parse(server.url("/pic")), client, [&](auto image) { picture = image; });
    auto second = http->newImageDownload(*Url::parse(server.url("/endless")), client, [&](auto image) { endless = image; });
    first->start();
    second->start();
    // Also waits for the endless handler to finish, so the server thread is no longer writing when
    // the test ends.
    ASSERT_TRUE(pumpUntil([&] { return picture && endless && endlessEnded->load(); }));
    ASSERT_TRUE(*picture);
    EXPECT_EQ((*picture)->pixelWidth(), 3);
    // The download that went over the cap reports a null image.
    EXPECT_FALSE(*endless);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Accept"), "image/*");
}

TEST_F(MorvixHTTPClientTest, NewBaseURLMovesPostsButNotRelativeResolutionsSlash)
{
    delegate->url = "http://h/app/";
    // Made directly with the application frame off instead of through makeClient.
    client = MorvixClient::create(window, {}, MorvixClient::ApplicationFrame::Off);
    client->setDelegate(delegate);
    client->load(); // every load makes the HTTP client for the delegate's URL
    client->changeBaseURL("other/");
    EXPECT_EQ(client->httpClient()->baseURL(), "http://h/app/other/");
    // Relative resources follow the new base, keeping its trailing slash, so "x.png" lands under
    // "other/".
    EXPECT_EQ(client->relativeURLToServer("x.png")->absoluteString(), "http://h/app/other/x.png");
}

TEST_F(MorvixHTTPClientTest, DeleteCookiesForgetsTheServersCookies)
{
    server.handle("*", [](const RecordedRequest& request, ResponseWriter& writer) {
        // Echoes the Cookie header it received, or "none", and sets a session cookie every time.
        writer.respond(200, request.header("Cookie").value_or("none"), { { "Set-Cookie", "session=abc; Path=/" } });
    });
    server.start();
    std::shared_ptr<NetHTTPRequestOperation> operation;
    get(server.url("/app/"), &operation);
    get(server.url("/app/"), &operation);
    // The second get sent the cookie set by the first, even though each get made a new client.
    EXPECT_EQ(operation->responseData(), "session=abc");
    http->deleteCookies();
    // Empty callbacks; completion is observed through the completion block instead.
    auto fresh = http->newGetJsonOperation({}, {}, nullptr);
    bool finished = false;
    fresh->setCompletionBlock([&] { finished = true; });
    fresh->start();
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    // After deleteCookies no Cookie header is sent at all.
    EXPECT_EQ(server.requests().back().header("Cookie"), std::nullopt);
}

TEST_F(MorvixHTTPClientTest, FileUploadSendsOneFilePartWithTheSessionHeadersOrNothing)
{
    // The manager decodes answers as JSON.
    server.route("/app/upload", TestResponse().withHeader("Content-Type", "application/json").withBody("{}"));
    server.start();
    makeClient();
    http = MorvixHTTPClient::create(server.url("/app/"), client);
    // The process id keeps parallel test runs from sharing one folder.
    auto folder = std::filesystem::temp_directory_path() / ("morvix-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // 300000 bytes cycling through 251 values, zero included, so the body has to match byte for
    // byte.
    std::string contents(300000, '\0');
    for (std::size_t index = 0; index < contents.size(); ++index)
        contents[index] = static_cast<char>(index * 7 % 251);
    auto path = folder / "notes.txt";
    std::ofstream(path, std::ios::binary) << contents;

    bool succeeded = false;
    std::optional<platform::Error> failed;
    std::int64_t written = 0;
    std::int64_t expected = 0;
    auto operation = http->newFileUploadOperation(Url::fileURL(path.string()), "upload",
        [&](const auto&, const auto& response) { succeeded = true; EXPECT_EQ(response ? response->statusCode() : 0, 200); },
        [&](const auto&, const auto&, const platform::Error& error) { failed = error; },
        [&](std::int64_t total, std::int64_t expectedTotal) {
            written = total;
            expected = expectedTotal;
        });
    ASSERT_TRUE(operation);
    ASSERT_TRUE(pumpUntil([&] { return succeeded || failed; }));
    ASSERT_TRUE(succeeded) << (failed ? failed->description() : "");
    ASSERT_EQ(server.requestCount(), 1u);
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/app/upload");
    EXPECT_TRUE(request.header("User-Agent"));
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip, deflate");
    auto type = request.header("Content-Type").value_or("");
    auto boundaryAt = type.find("boundary=");
    ASSERT_TRUE(type.starts_with("multipart/form-data; ") && boundaryAt != std::string::npos) << type;
    // Nine is the length of "boundary=", so the rest of the header is the boundary itself.
    auto boundary = type.substr(boundaryAt + 9);
    // One part named "file", its filename taken from the path and typed text/plain, closed by the
    // final boundary.
    EXPECT_TRUE(request.body == "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n" + contents + "\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    // Progress may arrive after the success callback, so the test pumps until the last count
    // equals the body size.
    EXPECT_TRUE(pumpUntil([&] { return written == static_cast<std::int64_t>(request.body.size()); }));
    EXPECT_EQ(expected, static_cast<std::int64_t>(request.body.size()));

    // A missing file and a target that is no URL send nothing; the failure comes on the main loop.
    for (auto [file, target] : { std::pair(Url::fileURL((folder / "missing").string()), std::string("upload")),
             std::pair(Url::fileURL(path.string()), std::string("http://[")) }) {
        std::optional<platform::Error> refused;
        // Each bad case returns no operation; the failure callback gets no response.
        EXPECT_FALSE(http->newFileUploadOperation(file, target, {}, [&](const auto&, const auto& response, const platform::Error& error) {
            EXPECT_FALSE(response);
            refused = error;
        }, {}));
        // The failure is never delivered during the call itself, only later on the main loop.
        EXPECT_FALSE(refused);
        ASSERT_TRUE(pumpUntil([&] { return refused.has_value(); }));
    }
    // Neither refused upload reached the server.
    EXPECT_EQ(server.requestCount(), 1u);
    std::filesystem::remove_all(folder);
}

class MorvixHTTPClientTLSTest : public MorvixHTTPClientTest {
protected:
    void SetUp() override
    {
        MorvixHTTPClientTest::SetUp();
        // Points the TLS layer at the test root so that chains ending in it are trusted; the 1
        // overwrites any value already set.
        setenv("SSL_CERT_FILE", TestPKI::shared().rootFile.c_str(), 1);
        server.route("*", TestResponse().withBody(R"({"head":{},"operations":[]})"));
    }
    void TearDown() override
    {
        MorvixHTTPClientTest::TearDown();
        // Unset only after the base tear-down has run.
        unsetenv("SSL_CERT_FILE");
    }
};

TEST_F(MorvixHTTPClientTLSTest, StrictAcceptsATrustedCertificateForTheHost)
{
    const auto& pki = TestPKI::shared();
    // The leaf is presented with its intermediate so the chain reaches the trusted root.
    server.startTLS(pki.leaf, { pki.intermediate });
    // The URL names "localhost" so that the host matches the name in the leaf certificate.
    EXPECT_FALSE(get(server.url("/", "localhost")).error);
}

TEST_F(MorvixHTTPClientTLSTest, StrictRefusesATrustedCertificateForAnotherHost)
{
    const auto& pki = TestPKI::shared();
    server.startTLS(pki.wrongHost, { pki.intermediate });
    EXPECT_TRUE(get(server.url("/", "localhost")).error);
    // The handshake fails before any HTTP request is read, so the server records none.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MorvixHTTPClientTLSTest, StrictRefusesASelfSignedCertificate)
{
    server.startTLS(TestPKI::shared().selfSigned);
    EXPECT_TRUE(get(server.url("/", "localhost")).error);
}

TEST_F(MorvixHTTPClientTLSTest, LaxAcceptsAnyCertificate)
{
    const auto& pki = TestPKI::shared();
    // With strict checking off, a certificate for another host is accepted.
    delegate->strict = false;
    server.startTLS(pki.wrongHost, { pki.intermediate });
    EXPECT_FALSE(get(server.url("/", "localhost")).error);
}

TEST_F(MorvixHTTPClientTLSTest, RepeatOfARefusedRequestKeepsTheStrictPolicy)
{
    const auto& pki = TestPKI::shared();
    server.startTLS(pki.wrongHost, { pki.intermediate });
    std::shared_ptr<NetHTTPRequestOperation> operation;
    get(server.url("/", "localhost"), &operation);
    std::optional<platform::Error> failure;
    bool done = false;
    auto copy = http->newOperationFromOperation(operation, [&](auto&, auto&) { done = true; },
        [&](auto&, auto&, const platform::Error& error) {
            failure = error;
            done = true;
        },
        nullptr);
    // The repeat is a new operation, not the refused one restarted.
    ASSERT_NE(copy, operation);
    copy->start();
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    // The copy fails as well, so it kept the strict certificate check of the original.
    EXPECT_TRUE(failure);
}

} // namespace
} // namespace morvix::testing
