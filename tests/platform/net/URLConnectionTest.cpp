/*
 * Exercises URLConnection end to end against local test servers, temporary files and hand-built
 * sockets: HTTP responses and bodies, uploads, header checks, redirects, cookies, error codes,
 * time-outs, pausing, holding and cancelling, file URLs, synchronous requests, TLS trust and TLS
 * renegotiation. Each test creates a connection with URLConnection::create, starts it through
 * NetworkThread::shared().perform, and spins the main loop until the RecordingDelegate reports an
 * end. The delegate's callbacks run off the test thread, so it keeps every record under its mutex
 * and posts an empty task to the main loop after each one; that wakes runUntil so its predicate is
 * checked again. SetUp must bind the main loop to the test thread before any connection starts.
 */
#include "platform/net/URLConnection.h"

#include "platform/foundation/MainLoop.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/net/InputStream.h"
#include "platform/net/MimeTypes.h"
#include "platform/net/NetworkThread.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/URLError.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <mutex>
#include <thread>

using namespace morvix::platform;
using namespace morvix::testing;
using namespace std::chrono_literals;

namespace {

// Records every delegate call; the test thread reads it once `ended` is set.
class RecordingDelegate final : public URLConnectionDelegate {
public:
    // How a server-trust challenge is answered: Default passes it to performDefaultHandling,
    // Accept answers with a credential built from the presented server trust, and Reject cancels
    // the challenge.
    enum class TrustAnswer { Default, Accept, Reject };

    // Every challenge's protection space is recorded before it is answered, so a test can count
    // challenges whatever the answer was.
    void connectionWillSendRequestForAuthenticationChallenge(URLConnection&, const AuthenticationChallenge& challenge) override
    {
        std::lock_guard lock(mutex);
        challenges.push_back(challenge.protectionSpace());
        if (challenge.protectionSpace().authenticationMethod == AuthenticationMethodHTTPBasic) {
            // The password is offered only on the first try; once previousFailureCount is above
            // zero, or when no password is set, the challenge goes on without a credential, so a
            // rejected password is not sent again and again.
            if (password && challenge.previousFailureCount() == 0)
                challenge.sender().useCredential(*password, challenge);
            else
                challenge.sender().continueWithoutCredential(challenge);
            // A Basic challenge never reaches the trust answer below.
            return;
        }
        switch (trustAnswer) {
        case TrustAnswer::Default:
            challenge.sender().performDefaultHandling(challenge);
            break;
        case TrustAnswer::Accept:
            challenge.sender().useCredential(URLCredential::forTrust(challenge.protectionSpace().serverTrust), challenge);
            break;
        case TrustAnswer::Reject:
            challenge.sender().cancelAuthenticationChallenge(challenge);
            break;
        }
    }
    // Records the absolute URL of each request a redirect is about to send. Returning nullopt
    // refuses the redirect, and the redirect response itself then becomes the delivered response,
    // as RedirectRefusedByTheDelegateIsTheResponse checks.
    std::optional<URLRequest> connectionWillSendRequest(URLConnection&, URLRequest request, const std::shared_ptr<const URLResponse>& redirect) override
    {
        std::lock_guard lock(mutex);
        redirects.push_back(request.url()->absoluteString());
        (void)redirect;
        if (stopRedirects)
            return std::nullopt;
        return request;
    }
    // Only the per-call `written` count is summed; PostSendsBodyAndHeadersOnce expects the sum to
    // equal the body's size, so each call must report just the bytes of that step.
    void connectionDidSendBodyData(URLConnection&, std::int64_t written, std::int64_t, std::int64_t) override
    {
        std::lock_guard lock(mutex);
        uploaded += written;
    }
    // `response` stays null when the response is not an HTTPURLResponse, as for file URLs, while
    // `plainResponse` keeps it either way.
    void connectionDidReceiveResponse(URLConnection&, const std::shared_ptr<const URLResponse>& received) override
    {
        std::lock_guard lock(mutex);
        ++responses;
        response = std::dynamic_pointer_cast<const HTTPURLResponse>(received);
        plainResponse = received;
    }
    // Throwing comes first, so a refusing delegate records nothing; the lock_guard releases the
    // mutex as the exception unwinds.
    void connectionDidReceiveData(URLConnection& connection, std::string_view data) override
    {
        std::lock_guard lock(mutex);
        if (throwOnData)
            throw std::runtime_error("the delegate refused the data");
        // holdReceivedData is asked only when a hold is armed; if it answers false the chunk is
        // counted like any other. A held chunk is left out of every count because the tests expect
        // it to be handed over again, whole, after resumeReceiving.
        if (holdNext && connection.holdReceivedData()) {
            holdNext = false;
            ++holds;
            // Wakes a runUntil that waits for `holds` to change.
            MainLoop::main().post([] { });
            return;
        }
        received += data.size();
        largestChunk = std::max(largestChunk, data.size());
        if (keepBody)
            body.append(data);
        ++chunks;
        // Wakes a runUntil that waits on `chunks` or `received`.
        MainLoop::main().post([] { });
        // A zero `cancelAfterBytes` makes the second clause false, so 0 means no limit. With a
        // limit of 4 << 20 (4,194,304 bytes), the chunk that brings `received` to at least that
        // many cancels; cancelling and pausing come after the counting, so the chunk that triggers
        // them is recorded.
        if (cancelOnFirstData || (cancelAfterBytes && received >= cancelAfterBytes))
            connection.cancel();
        // `chunks == 1` pauses on the first chunk only, not on every later one.
        if (pauseOnFirstData && chunks == 1)
            connection.pause();
    }
    void connectionDidFinishLoading(URLConnection&) override
    {
        std::lock_guard lock(mutex);
        // Both terminal callbacks bump the same counter, so a test can check that exactly one of
        // them ran, once.
        ++terminalCalls;
        ended = true;
        MainLoop::main().post([] { }); // wakes the test's runUntil
    }
    void connectionDidFailWithError(URLConnection&, const Error& failure) override
    {
        std::lock_guard lock(mutex);
        ++terminalCalls;
        // The error is stored before `ended` is set, so a test that sees `ended` also finds the
        // error.
        error = failure;
        ended = true;
        MainLoop::main().post([] { });
    }

    // Guards every field below except `ended`, which is atomic so that runUntil predicates can
    // read it without taking the lock.
    std::mutex mutex;
    TrustAnswer trustAnswer = TrustAnswer::Default;
    std::optional<URLCredential> password; // the answer to a Basic challenge
    bool stopRedirects = false;
    bool cancelOnFirstData = false;
    bool pauseOnFirstData = false;
    std::size_t cancelAfterBytes = 0; // a reader's limit on a body; 0 for none
    bool keepBody = true;
    bool throwOnData = false;
    bool holdNext = false; // hold the next chunk handed over, once
    // How many chunks were held; the held ones are not in `chunks` or `received`.
    int holds = 0;
    // Bytes handed over and accepted, summed over the chunks counted in `chunks`.
    std::size_t received = 0;
    // The size of the largest accepted chunk, used to check that a file is read piece by piece.
    std::size_t largestChunk = 0;
    std::vector<ProtectionSpace> challenges;
    std::vector<std::string> redirects;
    std::int64_t uploaded = 0;
    int responses = 0;
    int chunks = 0;
    int terminalCalls = 0;
    std::shared_ptr<const HTTPURLResponse> response;
    std::shared_ptr<const URLResponse> plainResponse;
    std::string body;
    // Set only by connectionDidFailWithError; empty after a successful finish.
    std::optional<Error> error;
    std::atomic<bool> ended { false };
};

class URLConnectionTest : public ::testing::Test {
protected:
    // The network thread posts its callbacks to the main loop, which must know its thread first.
    void SetUp() override { MainLoop::main().bindToCurrentThread(); }

    // Starts the connection through the network thread's queue, waits up to 10 s for a terminal
    // callback, and returns the delegate so the test can read its records. A wait that times out
    // fails the test through EXPECT_TRUE but still returns the delegate.
    std::shared_ptr<RecordingDelegate> run(URLRequest request, std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>())
    {
        auto connection = URLConnection::create(std::move(request), delegate);
        // The task captures the shared_ptr by value, so the connection lives at least until
        // `start` has run on the network thread.
        NetworkThread::shared().perform([connection] { connection->start(); });
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return delegate->ended.load(); }, 10s));
        return delegate;
    }

    // A round trip through the network thread's queue: whatever a transfer would still deliver
    // has been delivered by then.
    static bool drainNetworkThread()
    {
        std::atomic<bool> drained { false };
        // Nested tasks: the outer one runs after every task already queued, and the inner one is
        // queued after whatever those tasks queued in turn, so it runs only once both rounds are
        // done.
        NetworkThread::shared().perform([&] {
            NetworkThread::shared().perform([&] {
                drained = true;
                MainLoop::main().post([] { });
            });
        });
        // A false result means the round trip took more than 10 s.
        return MainLoop::main().runUntil([&] { return drained.load(); }, 10s);
    }

    static URLRequest requestFor(const std::string& url)
    {
        // The URL is parsed as written, without any escaping, so tests can pass odd URLs straight
        // through.
        return URLRequest(Url::parse(url));
    }

    // Recreated for each test; tests that need a second origin or a stopped server start their own
    // TestHttpServer.
    TestHttpServer server;
};

} // namespace

// Header lookup ignores case, and two fields of the same name are joined with ", " in the order
// they were sent. Content-Type is split: "text/plain" becomes the MIME type and the charset
// parameter the text encoding name. The expected length of 5 is the Content-Length of "hello".
TEST_F(URLConnectionTest, DeliversResponseAndBodyOnTheNetworkThread)
{
    server.handle("/hello", [&](const RecordedRequest&, ResponseWriter& writer) {
        writer.respond(200, "hello", { { "Content-Type", "text/plain; charset=ISO-8859-1" }, { "X-Twice", "a" }, { "x-twice", "b" } });
    });
    server.start();
    auto delegate = run(requestFor(server.url("/hello")));
    ASSERT_TRUE(delegate->response);
    EXPECT_EQ(delegate->response->statusCode(), 200);
    EXPECT_EQ(delegate->body, "hello");
    EXPECT_EQ(delegate->response->mimeType(), "text/plain");
    EXPECT_EQ(delegate->response->textEncodingName(), "ISO-8859-1");
    EXPECT_EQ(delegate->response->expectedContentLength(), 5);
    EXPECT_EQ(delegate->response->valueForHeader("x-TWICE"), "a, b");
    EXPECT_EQ(delegate->terminalCalls, 1);
}

TEST_F(URLConnectionTest, ChunkedBodyArrivesWhole)
{
    // A chunked body carries no Content-Length, so the expected length is -1 while the three
    // chunks still arrive joined.
    server.route("/chunks", TestResponse().withChunks({ "one ", "two ", "three" }));
    server.start();
    auto delegate = run(requestFor(server.url("/chunks")));
    EXPECT_EQ(delegate->body, "one two three");
    EXPECT_EQ(delegate->response->expectedContentLength(), -1);
    EXPECT_FALSE(delegate->error);
}

TEST_F(URLConnectionTest, NotFoundIsAResponseNotAnError)
{
    // No route serves "/missing", so the test server answers 404 with the body "not found".
    server.start();
    auto delegate = run(requestFor(server.url("/missing")));
    EXPECT_EQ(delegate->response->statusCode(), 404);
    EXPECT_EQ(delegate->body, "not found");
    EXPECT_FALSE(delegate->error);
}

TEST_F(URLConnectionTest, GzipBodyIsDecodedWhenTheCallerAskedForIt)
{
    // The handler compresses only when the request's Accept-Encoding mentions gzip, so a "zipped
    // text" body proves the header went out and the answer was decoded.
    server.handle("/gz", [](const RecordedRequest& request, ResponseWriter& writer) {
        auto accepted = request.header("Accept-Encoding").value_or("");
        if (accepted.find("gzip") == std::string::npos) {
            writer.respond(200, "plain");
            return;
        }
        writer.respond(200, gzip("zipped text"), { { "Content-Encoding", "gzip" } });
    });
    server.start();
    auto request = requestFor(server.url("/gz"));
    // setValueForHeader takes the value first and the field name second.
    request.setValueForHeader("gzip, deflate", "Accept-Encoding");
    auto delegate = run(request);
    EXPECT_EQ(delegate->body, "zipped text");
    // Once the body is decoded, the length the server declared for the compressed bytes no longer
    // applies, so the expected length is -1.
    EXPECT_EQ(delegate->response->expectedContentLength(), -1);
}

TEST_F(URLConnectionTest, PostSendsBodyAndHeadersOnce)
{
    server.handle("/post", [](const RecordedRequest& request, ResponseWriter& writer) { writer.respond(200, request.body); });
    server.start();
    auto request = requestFor(server.url("/post"));
    request.setMethod("POST");
    // 3 << 20 is 3,145,728 bytes, large enough for the upload to be reported in more than one
    // body-data callback.
    request.setBody(std::string(3 << 20, 'x'));
    request.setValueForHeader("application/json", "Content-Type");
    // A wrong Content-Length set by the caller; the recorded request shows the real body length
    // instead, and no Expect header goes out.
    request.setValueForHeader("999", "Content-Length");
    auto delegate = run(request);
    EXPECT_EQ(delegate->body.size(), 3u << 20);
    auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.header("Content-Type"), "application/json");
    EXPECT_EQ(recorded.header("Content-Length"), std::to_string(3 << 20));
    EXPECT_FALSE(recorded.header("Expect"));
    EXPECT_EQ(delegate->uploaded, 3 << 20);
}

// setValueForHeader and headers().add return an optional error: empty when the field was taken, an
// error when it was refused. Values or names holding CR, LF or NUL, names with a space and an
// empty name are all refused, so only X-Kept is left, with two values sent as one field.
TEST_F(URLConnectionTest, HeaderFieldsThatCouldSplitTheRequestAreRefusedAndNeverSent)
{
    server.route("/echo", TestResponse().withBody("ok"));
    server.start();
    auto request = requestFor(server.url("/echo"));
    request.setValueForHeader("kept", "X-Kept");
    auto refused = request.setValueForHeader("a\r\nX-Injected: yes", "X-Test");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain(), HTTPHeaderErrorDomain);
    EXPECT_EQ(refused->code(), kHTTPHeaderErrorInvalidValue);
    EXPECT_TRUE(request.setValueForHeader("kept", "X-Kept\r\nX-Injected: yes"));
    EXPECT_TRUE(request.setValueForHeader("v", "Bad Name"));
    EXPECT_TRUE(request.setValueForHeader("v", ""));
    EXPECT_TRUE(request.headers().add("X-Kept", std::string("a\0b", 3)));
    // Adding to a name already present appends a value, so the field count stays at one.
    EXPECT_EQ(request.headers().add("X-Kept", "more"), std::nullopt);
    EXPECT_EQ(request.headers().size(), 1u);
    run(request);
    auto recorded = server.requests().at(0);
    EXPECT_FALSE(recorded.header("X-Injected"));
    EXPECT_FALSE(recorded.header("X-Test"));
    EXPECT_EQ(recorded.header("X-Kept"), "kept, more");
}

// A body stream with no Content-Length is sent with chunked transfer coding; the handler echoes
// the Transfer-Encoding header before the body to prove it.
TEST_F(URLConnectionTest, StreamedBodyWithoutLengthIsSentChunked)
{
    server.handle("/upload", [](const RecordedRequest& request, ResponseWriter& writer) {
        writer.respond(200, request.header("Transfer-Encoding").value_or("") + ":" + request.body);
    });
    server.start();
    auto request = requestFor(server.url("/upload"));
    request.setMethod("PUT");
    request.setBodyStream(DataInputStream::create("streamed"));
    auto delegate = run(request);
    EXPECT_EQ(delegate->body, "chunked:streamed");
    EXPECT_EQ(server.requests().at(0).method, "PUT");
}

TEST_F(URLConnectionTest, AStreamedBodyShorterThanItsLengthFailsAtOnce)
{
    server.route("/upload", TestResponse().withBody("ok"));
    server.start();
    // The server waits for the seven bytes that never come; a minute's time-out would be the
    // only end if the connection did not notice the stream ending.
    auto request = requestFor(server.url("/upload"));
    // Declared 10 bytes against a 3-byte stream: the error's reason gives both counts, "3 of the
    // 10", and the failing URL is the request's own.
    request.setMethod("POST");
    request.setTimeoutInterval(60);
    request.setValueForHeader("10", "Content-Length");
    request.setBodyStream(DataInputStream::create("abc"));
    auto delegate = run(request);
    ASSERT_TRUE(delegate->ended.load());
    ASSERT_TRUE(delegate->error);
    EXPECT_TRUE(delegate->error->is(URLErrorDomain, URLConnection::kURLErrorRequestBodyStreamExhausted)) << delegate->error->code();
    EXPECT_EQ(delegate->error->failureReason(), "the body stream ended after 3 of the 10 bytes its Content-Length declares");
    EXPECT_EQ(delegate->error->failingURL(), server.url("/upload"));
    EXPECT_EQ(delegate->terminalCalls, 1);

    // Exactly the declared length goes through.
    auto whole = requestFor(server.url("/upload"));
    whole.setMethod("POST");
    whole.setValueForHeader("3", "Content-Length");
    whole.setBodyStream(DataInputStream::create("abc"));
    auto sent = run(whole);
    EXPECT_FALSE(sent->error);
    EXPECT_EQ(server.requests().back().body, "abc");
}

TEST_F(URLConnectionTest, HeadHasNoBodyAndDoesNotHang)
{
    // The route has a body, but a HEAD response carries none, so the connection must end after the
    // head rather than wait for five bytes.
    server.route("/head", TestResponse().withBody("ignored"));
    server.start();
    auto request = requestFor(server.url("/head"));
    request.setMethod("HEAD");
    auto delegate = run(request);
    EXPECT_EQ(delegate->response->statusCode(), 200);
    EXPECT_EQ(delegate->body, "");
    EXPECT_FALSE(delegate->error);
}

TEST_F(URLConnectionTest, RedirectsAreFollowedAfterAskingTheDelegate)
{
    // The relative Location "/to?x=1" is resolved against the request's URL before the delegate is
    // asked; the delegate sees the absolute form.
    server.route("/from", TestResponse().withStatus(302).withHeader("Location", "/to?x=1").withBody("moved"));
    server.handle("/to", [](const RecordedRequest& request, ResponseWriter& writer) { writer.respond(200, request.method + " " + request.query); });
    server.start();
    auto request = requestFor(server.url("/from"));
    // A POST answered with 302 goes on as a GET, which drops the body but keeps the new URL's
    // query, so the target echoes "GET x=1".
    request.setMethod("POST");
    request.setBody("data");
    auto delegate = run(request);
    EXPECT_EQ(delegate->redirects, std::vector<std::string> { server.url("/to?x=1") });
    EXPECT_EQ(delegate->body, "GET x=1");
    // Only the final response is delivered; the 302 that was followed is not.
    EXPECT_EQ(delegate->responses, 1);
    EXPECT_EQ(delegate->response->url()->absoluteString(), server.url("/to?x=1"));
}

TEST_F(URLConnectionTest, TemporaryRedirectKeepsMethodAndBody)
{
    // A 307 keeps both the method and the body, even a body that came from a stream, which has to
    // be sent again to the new location.
    server.route("/from", TestResponse().withStatus(307).withHeader("Location", "/to"));
    server.handle("/to", [](const RecordedRequest& request, ResponseWriter& writer) { writer.respond(200, request.method + " " + request.body); });
    server.start();
    auto request = requestFor(server.url("/from"));
    request.setMethod("POST");
    request.setBodyStream(DataInputStream::create("kept"));
    auto delegate = run(request);
    EXPECT_EQ(delegate->body, "POST kept");
}

TEST_F(URLConnectionTest, RedirectRefusedByTheDelegateIsTheResponse)
{
    // With the redirect refused, the 301 is the response and its own body "moved" is delivered.
    server.route("/from", TestResponse().withStatus(301).withHeader("Location", "/to").withBody("moved"));
    server.start();
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->stopRedirects = true;
    run(requestFor(server.url("/from")), delegate);
    EXPECT_EQ(delegate->response->statusCode(), 301);
    EXPECT_EQ(delegate->body, "moved");
}

TEST_F(URLConnectionTest, EndlessRedirectsFailWithTooManyRedirects)
{
    // The Location points back at the same path, so only the redirect limit can end the loop.
    server.route("/loop", TestResponse().withStatus(302).withHeader("Location", "/loop"));
    server.start();
    auto delegate = run(requestFor(server.url("/loop")));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), kURLErrorHTTPTooManyRedirects);
    EXPECT_EQ(delegate->error->description(), "There were too many redirects.");
    EXPECT_NE(delegate->error->failureReason().value_or(""), "");
    // 17 requests reach the server: the first one and 16 followed redirects; the 17th redirect is
    // not followed and the connection fails instead.
    EXPECT_EQ(server.requestCount(), 17u);
}

TEST_F(URLConnectionTest, CredentialsAndCallerCookiesDoNotFollowARedirectToAnotherOrigin)
{
    TestHttpServer other;
    // "*" answers every path on the second server with what it received as Authorization and
    // Cookie.
    other.handle("*", [](const RecordedRequest& request, ResponseWriter& writer) {
        writer.respond(200, "auth=" + request.header("Authorization").value_or("none") + " cookie=" + request.header("Cookie").value_or("none"));
    });
    other.start();
    server.handle("/login", [&](const RecordedRequest& request, ResponseWriter& writer) {
        if (!request.header("Authorization")) {
            writer.respond(401, "who?", { { "WWW-Authenticate", "Basic realm=\"here\"" } });
            return;
        }
        // "next" names where to go: this server again, or another one.
        auto target = request.query == "next=other" ? other.url("/landing", "localhost") : server.url("/landing");
        writer.respond(302, "", { { "Location", target } });
    });
    server.handle("/landing", [](const RecordedRequest& request, ResponseWriter& writer) {
        writer.respond(200, "auth=" + request.header("Authorization").value_or("none") + " cookie=" + request.header("Cookie").value_or("none"));
    });
    server.start();

    auto withPassword = [] {
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->password = URLCredential("user", "secret");
        return delegate;
    };
    // The credential the first server asked for goes along within that server only.
    EXPECT_EQ(run(requestFor(server.url("/login?next=self")), withPassword())->body, "auth=Basic dXNlcjpzZWNyZXQ= cookie=none");
    // The same login, redirected to the other server, arrives there with neither header.
    EXPECT_EQ(run(requestFor(server.url("/login?next=other")), withPassword())->body, "auth=none cookie=none");

    // So do an Authorization and a Cookie header the caller set.
    auto request = requestFor(server.url("/login?next=other"));
    request.setValueForHeader("Bearer token", "Authorization");
    request.setValueForHeader("caller=1", "Cookie");
    EXPECT_EQ(run(request)->body, "auth=none cookie=none");
    // The first server did receive the caller's Cookie; it is left out only on the hop to the
    // other origin.
    EXPECT_EQ(server.requests().back().header("Cookie"), "caller=1");
}

TEST_F(URLConnectionTest, CookiesSetByTheServerAreSentBackUnlessTheRequestOptsOut)
{
    // Each field alone, a date's comma notwithstanding; a redirect's cookies count too.
    server.route("/set", TestResponse().withCookie("session=abc; Path=/").withCookie("late=1; Expires=Wed, 09 Jun 2121 10:18:14 GMT; Path=/"));
    server.route("/hop", TestResponse().withStatus(302).withHeader("Location", "/echo").withCookie("hop=2; Path=/"));
    server.handle("/echo", [](const RecordedRequest& request, ResponseWriter& writer) { writer.respond(200, request.header("Cookie").value_or("none")); });
    server.start();
    run(requestFor(server.url("/set")));
    // Stored cookies go back in the order they were set, joined by "; " in one Cookie field.
    EXPECT_EQ(run(requestFor(server.url("/echo")))->body, "session=abc; late=1");
    // The cookie set by the 302 response is stored before the redirect is followed, so the
    // following request already carries it.
    EXPECT_EQ(run(requestFor(server.url("/hop")))->body, "session=abc; late=1; hop=2");
    auto request = requestFor(server.url("/echo"));
    request.setShouldHandleCookies(false);
    EXPECT_EQ(run(request)->body, "none");
    // Stored cookies join those the caller set, in one field.
    request.setShouldHandleCookies(true);
    request.setValueForHeader("caller=1", "Cookie");
    // The caller's own Cookie value comes first, followed by the stored cookies.
    EXPECT_EQ(run(request)->body, "caller=1; session=abc; late=1; hop=2");
    // The store is the process's and a cookie is the host's, whatever the port: take them back,
    // so that a later test of this process against another loopback server does not get them.
    server.route("/clear", TestResponse().withCookie("session=; Path=/; Max-Age=0").withCookie("late=; Path=/; Max-Age=0").withCookie("hop=; Path=/; Max-Age=0"));
    run(requestFor(server.url("/clear")));
    EXPECT_EQ(run(requestFor(server.url("/echo")))->body, "none");
}

TEST_F(URLConnectionTest, FailuresMapToURLErrorCodes)
{
    // The server closes after 10 of the 1000 bytes, which must surface as a lost connection with
    // its own description and a reason.
    server.route("/cut", TestResponse().withBody(std::string(1000, 'a')).withCutAfter(10));
    server.start();
    auto lost = *run(requestFor(server.url("/cut")))->error;
    EXPECT_EQ(lost.code(), kURLErrorNetworkConnectionLost);
    EXPECT_EQ(lost.description(), "The network connection was lost.");
    EXPECT_NE(lost.failureReason().value_or(""), "");
    // A default URLRequest has no URL, which is a bad URL; an ftp URL is well formed but is not
    // served, which makes it unsupported.
    EXPECT_EQ(run(URLRequest())->error->code(), kURLErrorBadURL);
    EXPECT_EQ(run(requestFor("ftp://127.0.0.1/"))->error->code(), kURLErrorUnsupportedURL);

    TestHttpServer closed;
    closed.start();
    // The URL is taken while the server listens and used after it stopped, so nothing accepts on
    // that port.
    auto url = closed.url("/");
    closed.stop();
    EXPECT_EQ(run(requestFor(url))->error->code(), kURLErrorCannotConnectToHost);
    // The ".invalid" top-level domain is reserved and never resolves.
    EXPECT_EQ(run(requestFor("http://no-such-host.invalid/"))->error->code(), kURLErrorCannotFindHost);
}

TEST_F(URLConnectionTest, AHandshakeWithAPlainServerFailsAsASecureConnectionFailure)
{
    // A peer that answers the TLS greeting with plain HTTP and hangs up.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // A zeroed address leaves the port at 0, so bind picks a free one, and getsockname reads the
    // chosen port back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Serves a single connection: it reads whatever the client sends first and answers it with
    // plain HTTP.
    std::thread peer([listener] {
        int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        char greeting[512];
        (void)::read(client, greeting, sizeof greeting);
        // `sizeof reply - 1` leaves out the string's terminating NUL.
        const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)::write(client, reply, sizeof reply - 1);
        ::close(client);
    });
    auto delegate = run(requestFor("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"));
    // The peer is joined before the listener is closed, so accept cannot fail under it while the
    // request is still running.
    peer.join();
    ::close(listener);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), kURLErrorSecureConnectionFailed);
}

TEST_F(URLConnectionTest, IdleTimeOutFailsWithTimedOut)
{
    // The head arrives 5 s after the request, well past the 1 s time-out.
    server.route("/slow", TestResponse().withBody("late").withDelayBeforeHead(5000ms));
    server.start();
    auto request = requestFor(server.url("/slow"));
    request.setTimeoutInterval(1);
    auto delegate = run(request);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), kURLErrorTimedOut);
    EXPECT_EQ(delegate->error->failingURL(), server.url("/slow"));
    // The code's own description; what curl saw is only the reason.
    EXPECT_EQ(delegate->error->description(), "The request timed out.");
    EXPECT_NE(delegate->error->failureReason().value_or(""), "");

    // A body that stops half-way times out the same way.
    auto gate = std::make_shared<TestGate>();
    TestHttpServer stalling;
    // The gate is never opened, so the body stops after its first chunk.
    stalling.route("/stall", TestResponse().withChunks({ "first", "never" }).withHoldAfterFirstChunk(gate));
    stalling.start();
    auto stalled = requestFor(stalling.url("/stall"));
    stalled.setTimeoutInterval(1);
    auto cut = run(stalled);
    ASSERT_TRUE(cut->error);
    EXPECT_EQ(cut->error->code(), kURLErrorTimedOut);
    // What arrived before the stall was delivered before the time-out error.
    EXPECT_EQ(cut->body, "first");
}

TEST_F(URLConnectionTest, SlowBodyWithinTheIdleTimeOutSucceeds)
{
    // A byte every 1.5 s is well under a byte a second on average, yet no gap lasts the time-out,
    // not even on a machine slow enough to hold a chunk back by more than a second.
    server.route("/drip", TestResponse().withChunks({ "a", "b", "c", "d" }).withDelayBetweenChunks(1500ms));
    server.start();
    auto request = requestFor(server.url("/drip"));
    request.setTimeoutInterval(3);
    auto delegate = run(request);
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(delegate->body, "abcd");
}

TEST_F(URLConnectionTest, HugeTimeOutMeansNone)
{
    server.route("/ok", TestResponse().withBody("ok"));
    server.start();
    auto request = requestFor(server.url("/ok"));
    // A time-out near the largest float value must still let the request finish normally.
    request.setTimeoutInterval(3.4e38);
    EXPECT_EQ(run(request)->body, "ok");
}

TEST_F(URLConnectionTest, CancelInsideACallbackStopsEveryLaterCall)
{
    auto gate = std::make_shared<TestGate>();
    // The server sends "first" and waits on the gate before "second".
    server.route("/long", TestResponse().withChunks({ "first", "second" }).withHoldAfterFirstChunk(gate));
    server.start();
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->cancelOnFirstData = true;
    auto connection = URLConnection::create(requestFor(server.url("/long")), delegate);
    NetworkThread::shared().perform([connection] { connection->start(); });
    ASSERT_TRUE(MainLoop::main().runUntil([&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->chunks == 1;
    }, 10s));
    // Opening the gate sends "second" after the cancel; the drain then lets any delivery it would
    // cause happen before the checks.
    gate->open();
    ASSERT_TRUE(drainNetworkThread());
    std::lock_guard lock(delegate->mutex);
    // A cancelled connection calls neither terminal callback.
    EXPECT_EQ(delegate->terminalCalls, 0);
    EXPECT_EQ(delegate->body, "first");
}

namespace {

// A body of `pieces` reads of 1000 bytes that asks its reader to wait `delay` seconds between
// reads. Before each read after the first it notes what `probe` answers then.
class ThrottledStream final : public InputStream {
public:
    // `onFirstRead` runs once before the first read; `probe` is asked before each later read and
    // its answers pile up in `probes`.
    ThrottledStream(int pieces, double delay, std::function<void()> onFirstRead, std::function<bool()> probe)
        : m_pieces(pieces), m_delay(delay), m_onFirstRead(std::move(onFirstRead)), m_probe(std::move(probe)) { }

    // Read n (counted from 0) fills up to 1000 bytes with the letter 'a' + n, so three pieces give
    // 1000 'a', 1000 'b' and 1000 'c'. When every piece is sent, the stream marks itself at its
    // end and returns 0.
    long read(char* buffer, std::size_t capacity) override
    {
        if (m_sent == m_pieces) {
            setStatus(StreamStatus::AtEnd);
            return 0;
        }
        if (m_sent == 0)
            m_onFirstRead();
        else
            probes.push_back(m_probe());
        auto count = std::min<std::size_t>(capacity, 1000);
        std::memset(buffer, 'a' + m_sent++, count);
        return static_cast<long>(count);
    }
    // The delay applies only between pieces: with 3 pieces, after the first and after the second;
    // after the third `m_sent` equals `m_pieces` and the end is read without a wait.
    double delayBeforeNextRead() const override { return m_sent > 0 && m_sent < m_pieces ? m_delay : 0; }

    // One answer per read after the first, in order.
    std::vector<bool> probes;

private:
    int m_pieces;
    int m_sent = 0;
    double m_delay;
    std::function<void()> m_onFirstRead;
    std::function<bool()> m_probe;
};

} // namespace

TEST_F(URLConnectionTest, AThrottledBodyPausesItsOwnTransferWhileOthersGoOn)
{
    server.route("/upload", TestResponse().withBody("stored"));
    server.route("/quick", TestResponse().withBody("quick"));
    server.start();
    // Another transfer starts once the throttled body has been read once; by the next read,
    // which waits out the body's delay, it has finished. A network thread that slept for the
    // delay, or a connection that ignored it, would read on first.
    auto quick = std::make_shared<RecordingDelegate>();
    auto quickConnection = URLConnection::create(requestFor(server.url("/quick")), quick);
    // The delay and the time-out leave a slow machine a second or more for the other transfer
    // and for each real gap.
    auto stream = std::make_shared<ThrottledStream>(3, 2.0,
        [quickConnection] { NetworkThread::shared().perform([quickConnection] { quickConnection->start(); }); },
        [quick] { return quick->ended.load(); });
    auto request = requestFor(server.url("/upload"));
    request.setMethod("POST");
    // A valid field returns no error; 3000 is the stream's three pieces of 1000 bytes.
    EXPECT_FALSE(request.setValueForHeader("3000", "Content-Length"));
    request.setBodyStream(stream);
    // The 1 s time-out is shorter than the 2 s delay, so the transfer only succeeds if waiting out
    // a delay is not counted as idling.
    request.setTimeoutInterval(1); // shorter than the delay: waiting out a delay is not idling
    auto throttled = run(request);
    EXPECT_FALSE(throttled->error) << throttled->error->description();
    EXPECT_EQ(throttled->body, "stored");
    // Both probes must be true: the quick transfer had finished before each delayed read.
    EXPECT_EQ(stream->probes, (std::vector<bool> { true, true }));
    ASSERT_EQ(server.requests().size(), 2u);
    // The two requests may reach the server in either order, so the upload is found by its path.
    auto upload = server.requests()[1].path == "/upload" ? server.requests()[1] : server.requests()[0];
    EXPECT_EQ(upload.body, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
    EXPECT_EQ(quick->body, "quick");
}

TEST_F(URLConnectionTest, APausedTransferHoldsItsResponseUntilUnpaused)
{
    // The handler keeps what it uses: the server outlives this test's body.
    auto gate = std::make_shared<TestGate>();
    auto sent = std::make_shared<std::atomic<bool>>(false);
    // The handler sends "first" in its own chunk, waits for the gate, then sends "second" and
    // marks `sent`.
    server.handle("/held", [gate, sent](const RecordedRequest&, ResponseWriter& writer) {
        writer.writeHead(200, { { "Transfer-Encoding", "chunked" } });
        writer.writeChunk("first");
        writer.waitFor(*gate);
        writer.writeChunk("second");
        writer.endChunks();
        *sent = true;
        // Wakes the runUntil below that waits on `sent`.
        MainLoop::main().post([] { });
    });
    server.route("/other", TestResponse().withBody("other"));
    server.start();
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->pauseOnFirstData = true;
    auto connection = URLConnection::create(requestFor(server.url("/held")), delegate);
    NetworkThread::shared().perform([connection] { connection->start(); });
    ASSERT_TRUE(MainLoop::main().runUntil([&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->chunks == 1;
    }, 10s));
    // The pause asked for in the data callback is carried out on the network thread: let it
    // happen before the rest of the body is on its way.
    ASSERT_TRUE(drainNetworkThread());
    // The server now writes the rest of the body while the transfer is paused.
    gate->open();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return sent->load(); }, 10s));
    // The rest of the body waits on the socket while other transfers run to their end.
    EXPECT_EQ(run(requestFor(server.url("/other")))->body, "other");
    ASSERT_TRUE(drainNetworkThread());
    connection->pause(); // already paused: nothing changes
    {
        std::lock_guard lock(delegate->mutex);
        // Nothing past the first chunk was handed over while paused, and no terminal call
        // happened.
        EXPECT_EQ(delegate->body, "first");
        EXPECT_EQ(delegate->terminalCalls, 0);
    }
    // Unpausing hands over the rest of the body that waited on the socket, then finishes with one
    // terminal call.
    connection->unpause();
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return delegate->ended.load(); }, 10s));
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(delegate->body, "firstsecond");
    EXPECT_EQ(delegate->terminalCalls, 1);
}

// A delegate that holds a chunk holds back its own transfer only: the chunk comes again, first
// and whole, after the hold (held twice in a row here), the rest follows in order and exactly
// once, from a file as over HTTP, while another transfer runs to its end meanwhile. A transfer
// cancelled while held says nothing more.
TEST_F(URLConnectionTest, AHeldChunkComesAgainWholeAndOnlyItsTransferWaits)
{
    // About 300,000 bytes of increasing numbers, so the body arrives in several chunks and any
    // gap, repeat or reordering would change it.
    std::string body;
    for (int index = 0; body.size() < 300'000; ++index)
        body += std::to_string(index) + ",";
    server.route("/body", TestResponse().withBody(body));
    server.route("/other", TestResponse().withBody("other"));
    server.start();
    auto path = writeTemporaryFile("held.txt", body);
    auto chunks = [](RecordingDelegate& delegate) {
        std::lock_guard lock(delegate.mutex);
        return delegate.chunks;
    };
    // The same checks run once over HTTP and once on the same bytes read from a file URL.
    for (const auto& url : { server.url("/body"), Url::fileURL(path.string()).absoluteString() }) {
        SCOPED_TRACE(url);
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->holdNext = true;
        auto connection = URLConnection::create(requestFor(url), delegate);
        NetworkThread::shared().perform([connection] { connection->start(); });
        // The first chunk is held twice: after each hold the network thread is drained, another
        // transfer completes, and nothing has been counted.
        for (int hold = 1; hold <= 2; ++hold) {
            ASSERT_TRUE(MainLoop::main().runUntil([&] {
                std::lock_guard lock(delegate->mutex);
                return delegate->holds == hold;
            }, 10s));
            ASSERT_TRUE(drainNetworkThread());
            EXPECT_EQ(run(requestFor(server.url("/other")))->body, "other");
            EXPECT_EQ(chunks(*delegate), 0) << "nothing is handed over while the chunk is held";
            {
                std::lock_guard lock(delegate->mutex);
                // Arms one more hold for the first round only, so the second resume lets the chunk
                // through.
                delegate->holdNext = hold < 2;
            }
            // Called from the test thread, not through the network thread's queue.
            connection->resumeReceiving();
        }
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return delegate->ended.load(); }, 10s));
        EXPECT_FALSE(delegate->error);
        EXPECT_EQ(delegate->body, body);
        EXPECT_EQ(delegate->terminalCalls, 1);
    }

    // A third transfer, held once and then cancelled on the network thread before it is resumed.
    auto cancelled = std::make_shared<RecordingDelegate>();
    cancelled->holdNext = true;
    auto connection = URLConnection::create(requestFor(server.url("/body")), cancelled);
    NetworkThread::shared().perform([connection] { connection->start(); });
    ASSERT_TRUE(MainLoop::main().runUntil([&] {
        std::lock_guard lock(cancelled->mutex);
        return cancelled->holds == 1;
    }, 10s));
    NetworkThread::shared().perform([connection] { connection->cancel(); });
    // Resuming a cancelled transfer must hand nothing over and call no terminal callback.
    connection->resumeReceiving();
    ASSERT_TRUE(drainNetworkThread());
    EXPECT_EQ(chunks(*cancelled), 0);
    EXPECT_EQ(cancelled->terminalCalls, 0);
    EXPECT_EQ(run(requestFor(server.url("/other")))->body, "other");
}

TEST_F(URLConnectionTest, FileURLsAreReadLocally)
{
    auto path = writeTemporaryFile("page.html", "<p>local</p>");
    auto delegate = run(URLRequest(Url::fileURL(path.string())));
    EXPECT_EQ(delegate->body, "<p>local</p>");
    // The MIME type comes from the ".html" extension; a file response is not an HTTPURLResponse,
    // so `response` stays null.
    EXPECT_EQ(delegate->plainResponse->mimeType(), "text/html");
    EXPECT_FALSE(delegate->response); // not an HTTP response
    EXPECT_EQ(run(URLRequest(Url::fileURL("/no/such/file")))->error->code(), kURLErrorFileDoesNotExist);
}

// A fresh folder of files for the "file://" tests, removed afterwards.
class FileURLTest : public URLConnectionTest {
protected:
    // mkdtemp replaces the trailing X characters in place, which is why it is given the string's
    // writable buffer.
    void SetUp() override
    {
        URLConnectionTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "morvix-fileurl-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The stream is a temporary closed at the end of the statement, so the file is complete before
    // the path is returned; binary mode writes the text byte for byte.
    std::string write(const std::string& name, const std::string& text)
    {
        auto path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // A URL naming `name` in the folder, with `name` written as given (escapes and all).
    URLRequest requestForName(const std::string& name) const
    {
        // `name` is appended unescaped, so the percent escapes a test writes reach the URL parser
        // as they stand.
        return requestFor(Url::fileURL(folder.string()).absoluteString() + "/" + name);
    }
    // The error code of loading `request`, the same whether loaded on the network thread or
    // synchronously; 0 for none.
    long errorCode(const URLRequest& request)
    {
        // Both paths must fail before any response: the asynchronous run calls no response
        // callback, and the synchronous result carries no response.
        auto delegate = run(request);
        EXPECT_EQ(delegate->responses, 0);
        auto result = URLConnection::sendSynchronousRequest(request);
        EXPECT_FALSE(result.response);
        long code = delegate->error ? delegate->error->code() : 0;
        EXPECT_EQ(result.error ? result.error->code() : 0, code);
        return code;
    }

    std::filesystem::path folder;
};

TEST_F(FileURLTest, DirectoriesAndSpecialFilesAreErrorsNotEmptyBodies)
{
    // A folder that holds a file; both "lib" and "lib/" must fail as directories instead of
    // loading as an empty body.
    std::filesystem::create_directory(folder / "lib");
    write("lib/index.js", "module.exports = 1;");
    EXPECT_EQ(errorCode(requestForName("lib")), kURLErrorFileIsDirectory);
    EXPECT_EQ(errorCode(requestForName("lib/")), kURLErrorFileIsDirectory);
    // A named pipe is turned down at once, not waited on until some writer opens it.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(errorCode(requestForName("pipe")), kURLErrorFileDoesNotExist);
    // /dev/null is a character device, not a regular file, and is refused like a missing file.
    EXPECT_EQ(errorCode(requestFor("file:///dev/null")), kURLErrorFileDoesNotExist);
    EXPECT_EQ(errorCode(requestForName("missing.js")), kURLErrorFileDoesNotExist);
    // An empty regular file is still an empty success.
    write("empty.js", "");
    // An empty regular file still gives one response with an expected length of 0 and no error.
    auto delegate = run(requestForName("empty.js"));
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(delegate->responses, 1);
    EXPECT_EQ(delegate->plainResponse->expectedContentLength(), 0);
}

TEST_F(FileURLTest, AHugeSparseFileArrivesPieceByPieceAndItsReaderCanStopIt)
{
    // 4 << 40 is 4 TiB; ftruncate makes it a sparse file, so no disk space is used.
    constexpr std::int64_t kSize = std::int64_t(4) << 40;
    auto path = folder / "huge.bin";
    int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    bool sized = ::ftruncate(descriptor, kSize) == 0;
    ::close(descriptor);
    if (!sized)
        GTEST_SKIP() << "the temporary file system holds no 4 TiB file";

    auto delegate = std::make_shared<RecordingDelegate>();
    // The body is counted but not kept, and the delegate cancels once 4 << 20 (4,194,304) bytes
    // arrived.
    delegate->keepBody = false;
    delegate->cancelAfterBytes = 4 << 20;
    auto connection = URLConnection::create(URLRequest(Url::fileURL(path.string())), delegate);
    NetworkThread::shared().perform([connection] { connection->start(); });
    ASSERT_TRUE(MainLoop::main().runUntil([&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->received >= delegate->cancelAfterBytes;
    }, 30s));
    ASSERT_TRUE(drainNetworkThread());
    std::lock_guard lock(delegate->mutex);
    // The full 4 TiB size is still reported as the expected length, though only 4 MiB is read.
    EXPECT_EQ(delegate->plainResponse->expectedContentLength(), kSize);
    // Exactly 4 MiB: the cancel stops every delivery after the chunk that reached the limit, and
    // no chunk is larger than 64 KiB.
    EXPECT_EQ(delegate->received, std::size_t(4 << 20)) << "nothing arrives after the reader stopped";
    EXPECT_LE(delegate->largestChunk, std::size_t(64 << 10));
    EXPECT_EQ(delegate->terminalCalls, 0);
}

TEST_F(FileURLTest, ADelegateThatThrowsFailsItsOwnTransferAndTheNetworkThreadGoesOn)
{
    auto path = write("page.txt", "text");
    // A local server, shadowing the fixture's, for the HTTP half of the loop.
    TestHttpServer server;
    server.route("/", TestResponse().withBody("body"));
    server.start();
    for (const auto& url : { Url::fileURL(path).absoluteString(), server.url("/") }) {
        auto throwing = std::make_shared<RecordingDelegate>();
        throwing->throwOnData = true;
        run(requestFor(url), throwing);
        ASSERT_TRUE(throwing->error) << url;
        EXPECT_EQ(throwing->error->code(), kURLErrorUnknown);
        // An exception from a delegate ends the transfer with the unknown error code, and its
        // message becomes the failure reason.
        EXPECT_EQ(throwing->error->failureReason(), "the delegate refused the data");
        EXPECT_EQ(throwing->terminalCalls, 1);
        // A fresh transfer of the same URL still completes on the same network thread: "text" and
        // "body" are both 4 bytes.
        EXPECT_EQ(run(requestFor(url))->received, 4u);
    }
}

TEST_F(FileURLTest, PercentEscapesInThePathAreUndone)
{
    write("a b.js", "spaced");
    write("100%.txt", "percent");
    write("caf\xc3\xa9.json", "{}");
    // %20 decodes to a space and %25 to a percent sign.
    EXPECT_EQ(run(requestForName("a%20b.js"))->body, "spaced");
    EXPECT_EQ(run(requestForName("100%25.txt"))->body, "percent");
    // Hex digits of either case decode to the same two bytes written in the file's name.
    EXPECT_EQ(run(requestForName("caf%C3%a9.json"))->body, "{}");
    // The URL made from a path round-trips through the escapes it adds.
    EXPECT_EQ(run(URLRequest(Url::fileURL((folder / "a b.js").string())))->body, "spaced");
    // The file type follows the decoded name.
    EXPECT_EQ(run(requestForName("a%20b%2Ejs"))->plainResponse->mimeType(), mimeTypeForPath("a b.js"));
}

TEST_F(FileURLTest, EscapesThatCannotNameAFileAreBadURLs)
{
    // A file named "a" exists, so these URLs must fail as bad URLs, never fall back to the part
    // before the escape.
    write("a", "not this one");
    // An escaped NUL cannot be part of a file name, whether at the end or in the middle.
    EXPECT_EQ(errorCode(requestForName("a%00")), kURLErrorBadURL);
    EXPECT_EQ(errorCode(requestForName("a%00b")), kURLErrorBadURL);
    // Escapes with non-hex digits, one digit or none are refused too.
    EXPECT_EQ(errorCode(requestForName("a%zz")), kURLErrorBadURL);
    EXPECT_EQ(errorCode(requestForName("a%2")), kURLErrorBadURL);
    EXPECT_EQ(errorCode(requestForName("a%")), kURLErrorBadURL);
}

TEST_F(FileURLTest, SynchronousRequestsReadFilesToo)
{
    write("data b.json", "[1,2]");
    auto result = URLConnection::sendSynchronousRequest(requestForName("data%20b.json"));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.data, "[1,2]");
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->mimeType(), "application/json");
    // 5 is the size of "[1,2]"; the MIME type comes from ".json".
    EXPECT_EQ(result.response->expectedContentLength(), 5);
    EXPECT_FALSE(std::dynamic_pointer_cast<const HTTPURLResponse>(result.response));
}

TEST_F(URLConnectionTest, SynchronousRequestRunsOnTheCallersThread)
{
    server.route("/sync", TestResponse().withBody("now"));
    server.start();
    // Runs on this thread, without the main loop being spun.
    auto result = URLConnection::sendSynchronousRequest(requestFor(server.url("/sync")));
    EXPECT_EQ(result.data, "now");
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(result.response);
}

TEST_F(URLConnectionTest, SynchronousRequestsEndAtTheirDeadlineAndBodyLimit)
{
    // A byte now and then keeps the idle time-out from ever falling due; the deadline does not
    // care, and the connection is closed when it passes.
    auto trickleEnded = std::make_shared<std::atomic<bool>>(false);
    // The loop ends once writeChunk fails, that is once the client has closed the connection;
    // `trickleEnded` then proves the deadline closed it.
    server.handle("/trickle", [trickleEnded](const RecordedRequest&, ResponseWriter& writer) {
        writer.writeHead(200, { { "Transfer-Encoding", "chunked" } });
        // Gaps of 20 ms never let an idle time-out fall due.
        while (writer.writeChunk("x"))
            writer.delay(20ms);
        *trickleEnded = true;
    });
    server.route("/big", TestResponse().withBody(std::string(100000, 'b')));
    server.start();
    URLConnection::SynchronousLimits limits;
    // The deadline bounds the whole request: 300 ms, after which it fails as timed out however
    // much data still arrives.
    limits.deadline = 300ms;
    auto trickled = URLConnection::sendSynchronousRequest(requestFor(server.url("/trickle")), limits);
    ASSERT_TRUE(trickled.error);
    EXPECT_EQ(trickled.error->code(), kURLErrorTimedOut);
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return trickleEnded->load(); }, 10s));

    limits = {};
    // One byte below the 100,000-byte body: the request fails with EFBIG in the POSIX domain and
    // returns no data.
    limits.maximumBodySize = 99999;
    auto big = URLConnection::sendSynchronousRequest(requestFor(server.url("/big")), limits);
    ASSERT_TRUE(big.error);
    EXPECT_EQ(big.error->domain(), POSIXErrorDomain);
    EXPECT_EQ(big.error->code(), EFBIG);
    EXPECT_EQ(big.data, "");
    // A limit equal to the body's size lets it through.
    limits.maximumBodySize = 100000;
    EXPECT_EQ(URLConnection::sendSynchronousRequest(requestFor(server.url("/big")), limits).data.size(), 100000u);
}

namespace {

// A TLS 1.2 server on the loopback address that serves one connection at a time, answers every
// request with "ok", and asks for a renegotiation before answering the second request of a
// connection. It counts the renegotiations the client completed and those it refused.
class RenegotiatingServer {
public:
    // The cap at TLS 1.2 matters because renegotiation does not exist in TLS 1.3.
    RenegotiatingServer(const TestCertificate& certificate, const TestCertificate& issuer)
    {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
        // A full handshake, so that the client verifies the chain again.
        SSL_CTX_set_options(m_context, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
        // Reads one PEM object with any of the library's PEM reader functions, freeing the memory
        // buffer after.
        auto read = [](const std::string& pem, auto reader) {
            BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
            auto* object = reader(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
            return object;
        };
        X509* leaf = read(certificate.pem, PEM_read_bio_X509);
        X509* chain = read(issuer.pem, PEM_read_bio_X509);
        EVP_PKEY* key = read(certificate.privateKeyPem, PEM_read_bio_PrivateKey);
        // The context takes its own references to these objects, so the local pointers are freed
        // right after.
        SSL_CTX_use_certificate(m_context, leaf);
        SSL_CTX_add1_chain_cert(m_context, chain);
        SSL_CTX_use_PrivateKey(m_context, key);
        X509_free(leaf);
        X509_free(chain);
        EVP_PKEY_free(key);

        // Binding to port 0 lets the system choose a free port, which getsockname reads back.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 4) != 0)
            throw std::runtime_error("renegotiating server: cannot listen");
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread starts last, after the listener and port are set.
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~RenegotiatingServer()
    {
        // Each loop polls in 50 ms steps, so it sees the flag and returns, which lets the join
        // finish.
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
    }

    // Named by "localhost" so the host check is made against the test leaf certificate.
    std::string url() const { return "https://localhost:" + std::to_string(m_port) + "/"; }
    int completedRenegotiations() const { return m_completed.load(); }
    int refusedRenegotiations() const { return m_refused.load(); }

private:
    // Waits up to 50 ms for `fd` to be readable; the loops look at the stop flag in between.
    bool readable(int fd) const
    {
        pollfd watched { fd, POLLIN, 0 };
        return ::poll(&watched, 1, 50) > 0;
    }

    void acceptLoop()
    {
        // One connection at a time: the next accept waits until `serve` returns for the current
        // one.
        while (!m_stopping) {
            if (!readable(m_listener))
                continue;
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1)
                serve(ssl, fd);
            SSL_free(ssl);
            ::close(fd);
        }
    }

    // Reads application data into `buffer`; false when the connection failed or closed.
    bool readSome(SSL* ssl, int fd, std::string& buffer)
    {
        char chunk[4096];
        while (!m_stopping) {
            // SSL_pending counts decrypted bytes already buffered inside the library, which poll
            // on the socket cannot see.
            if (SSL_pending(ssl) == 0 && !readable(fd))
                continue;
            int got = SSL_read(ssl, chunk, sizeof chunk);
            if (got > 0) {
                buffer.append(chunk, static_cast<std::size_t>(got));
                return true;
            }
            // WANT_READ only means no full record arrived yet, so the loop goes on; any other
            // result ends the connection.
            if (SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ)
                return false;
        }
        return false;
    }

    void serve(SSL* ssl, int fd)
    {
        // Non-blocking from here on, so that a finished renegotiation is seen without waiting
        // for application data that the client will not send before its answer.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::string buffer;
        // `served` counts the requests read on this connection, from 1.
        for (int served = 1; !m_stopping; ++served) {
            // Only the head is read; the requests this server gets carry no body.
            while (buffer.find("\r\n\r\n") == std::string::npos) {
                if (!readSome(ssl, fd, buffer))
                    return;
            }
            // Drops the request just read, keeping any bytes of the next one already buffered.
            buffer.erase(0, buffer.find("\r\n\r\n") + 4);
            // The second request on one connection triggers the renegotiation, before its answer
            // goes out.
            if (served == 2 && !renegotiate(ssl, fd))
                return;
            const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            if (SSL_write(ssl, response.data(), static_cast<int>(response.size())) <= 0)
                return;
        }
    }

    bool renegotiate(SSL* ssl, int fd)
    {
        // SSL_renegotiate only schedules it; SSL_do_handshake sends the request to the client.
        if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1)
            return false;
        // The client's handshake (or its refusal) arrives while it waits for the response.
        while (!m_stopping && SSL_renegotiate_pending(ssl)) {
            if (!readable(fd))
                continue;
            char byte;
            int got = SSL_read(ssl, &byte, 1);
            // Any failure other than WANT_READ while the renegotiation is pending counts as the
            // client refusing it.
            if (got <= 0 && SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ) {
                ++m_refused;
                return false;
            }
        }
        ++m_completed;
        return true;
    }

    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_completed { 0 };
    std::atomic<int> m_refused { 0 };
    std::thread m_thread;
};

} // namespace

class URLConnectionTLSTest : public URLConnectionTest {
protected:
    void SetUp() override
    {
        URLConnectionTest::SetUp();
        // Points the client's trust store at the test root, overwriting any value set before.
        setenv("SSL_CERT_FILE", TestPKI::shared().rootFile.c_str(), 1);
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
};

TEST_F(URLConnectionTLSTest, DefaultHandlingTrustsTheSystemAnchorsAndChecksTheHost)
{
    const auto& pki = TestPKI::shared();
    server.route("/", TestResponse().withBody("secure"));
    // The leaf is served with its intermediate, so the client can build the chain to the test
    // root.
    server.startTLS(pki.leaf, { pki.intermediate });
    auto delegate = run(requestFor(server.url("/", "localhost")));
    EXPECT_EQ(delegate->body, "secure");
    ASSERT_EQ(delegate->challenges.size(), 1u);
    EXPECT_EQ(delegate->challenges[0].authenticationMethod, AuthenticationMethodServerTrust);
    EXPECT_EQ(delegate->challenges[0].host, "localhost");
    // The presented chain is the leaf and the intermediate: 2 certificates.
    EXPECT_EQ(delegate->challenges[0].serverTrust->presentedChain().size(), 2u);

    // The same server, named by its address instead of a host name, is trusted as well.
    EXPECT_EQ(run(requestFor(server.url("/", "127.0.0.1")))->body, "secure");
}

TEST_F(URLConnectionTLSTest, UntrustedCertificatesFailUnlessTheDelegateAccepts)
{
    const auto& pki = TestPKI::shared();
    server.route("/", TestResponse().withBody("secure"));
    server.startTLS(pki.selfSigned);
    // A self-signed certificate fails under default handling, with a fixed description and the
    // verifier's reason.
    auto untrusted = *run(requestFor(server.url("/")))->error;
    EXPECT_EQ(untrusted.code(), kURLErrorServerCertificateUntrusted);
    EXPECT_EQ(untrusted.description(), "The certificate for this server is invalid.");
    EXPECT_EQ(untrusted.failureReason(), "self-signed certificate");

    auto accepting = std::make_shared<RecordingDelegate>();
    accepting->trustAnswer = RecordingDelegate::TrustAnswer::Accept;
    EXPECT_EQ(run(requestFor(server.url("/")), accepting)->body, "secure");

    TestHttpServer trusted;
    trusted.route("/", TestResponse().withBody("secure"));
    trusted.startTLS(pki.leaf, { pki.intermediate });
    auto rejecting = std::make_shared<RecordingDelegate>();
    rejecting->trustAnswer = RecordingDelegate::TrustAnswer::Reject;
    // Rejecting even a valid chain cancels the request with the user-cancelled code.
    EXPECT_EQ(run(requestFor(trusted.url("/")), rejecting)->error->code(), kURLErrorUserCancelledAuthentication);
}

TEST_F(URLConnectionTLSTest, WrongHostAndExpiredCertificatesAreUntrusted)
{
    const auto& pki = TestPKI::shared();
    TestHttpServer wrongHost;
    wrongHost.startTLS(pki.wrongHost, { pki.intermediate });
    // A certificate for another name, and an expired one, both chained to the test root, are still
    // untrusted.
    EXPECT_EQ(run(requestFor(wrongHost.url("/", "localhost")))->error->code(), kURLErrorServerCertificateUntrusted);
    TestHttpServer expired;
    expired.startTLS(pki.expired, { pki.intermediate });
    EXPECT_EQ(run(requestFor(expired.url("/", "localhost")))->error->code(), kURLErrorServerCertificateUntrusted);
}

TEST_F(URLConnectionTLSTest, AConnectionTrustedOnlyByOneDelegateServesNoOtherRequest)
{
    const auto& pki = TestPKI::shared();
    server.route("/", TestResponse().withBody("secure"));
    server.startTLS(pki.selfSigned);
    auto accepting = std::make_shared<RecordingDelegate>();
    accepting->trustAnswer = RecordingDelegate::TrustAnswer::Accept;
    // The server is self-signed, so only the accepting delegate gets through.
    EXPECT_EQ(run(requestFor(server.url("/")), accepting)->body, "secure");

    // The accepted connection stays open, but a request under the default handling gets a
    // handshake of its own, and no request of it reaches the server.
    auto strict = run(requestFor(server.url("/")));
    ASSERT_TRUE(strict->error);
    EXPECT_EQ(strict->error->code(), kURLErrorServerCertificateUntrusted);
    EXPECT_EQ(strict->challenges.size(), 1u);
    // Still 1: the strict request failed its own handshake before sending anything.
    EXPECT_EQ(server.requestCount(), 1u);

    // Another accepting delegate is asked for its own connection too.
    auto other = std::make_shared<RecordingDelegate>();
    other->trustAnswer = RecordingDelegate::TrustAnswer::Accept;
    EXPECT_EQ(run(requestFor(server.url("/")), other)->body, "secure");
    // The second accepting delegate gets its own challenge: a delegate's acceptance is not shared
    // with another one.
    EXPECT_EQ(other->challenges.size(), 1u);
}

TEST_F(URLConnectionTLSTest, APooledConnectionRefusesARenegotiationAfterItsFirstTransferEnded)
{
    // The first transfer's connection object is gone when the second request reuses its TLS
    // connection and the server asks to renegotiate: the handshake would verify the chain again
    // for a transfer that no longer exists. The client refuses, and the request is sent again
    // on a connection of its own.
    const auto& pki = TestPKI::shared();
    // Serves one connection at a time and asks to renegotiate before answering the second request
    // on it.
    RenegotiatingServer renegotiating(pki.leaf, pki.intermediate);
    EXPECT_EQ(run(requestFor(renegotiating.url()))->body, "ok");
    auto second = run(requestFor(renegotiating.url()));
    EXPECT_FALSE(second->error);
    EXPECT_EQ(second->body, "ok");
    EXPECT_EQ(renegotiating.completedRenegotiations(), 0);
    // One refusal and no completed renegotiation, yet the second request succeeds over a new
    // connection.
    EXPECT_EQ(renegotiating.refusedRenegotiations(), 1);
}
