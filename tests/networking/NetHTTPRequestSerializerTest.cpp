#include "networking/NetHTTPRequestSerializer.h"
#include "networking/NetJSONRequestSerializer.h"
#include "networking/NetQueryStringPair.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/net/HTTPHeaders.h"
#include "platform/net/InputStream.h"
#include "platform/net/Url.h"

#include <gtest/gtest.h>

#include <functional>

using namespace morvix;
using morvix::platform::Value;

namespace {

class NetHTTPRequestSerializerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DeviceInfo::resetForTesting();
        platform::BundleInfo::resetForTesting();
    }
    void TearDown() override
    {
        platform::DeviceInfo::resetForTesting();
        platform::BundleInfo::resetForTesting();
    }

    platform::URLRequest build(const std::string& method, const std::string& url, std::optional<Value> parameters)
    {
        auto request = serializer->requestWithMethod(method, url, parameters, nullptr);
        EXPECT_TRUE(request.has_value());
        return request.value_or(platform::URLRequest());
    }

    std::shared_ptr<NetHTTPRequestSerializer> serializer = NetHTTPRequestSerializer::serializer();
};

} // namespace

TEST(NetQueryStringTest, EscapesAllButUnreservedSlashAndQuestionMark)
{
    EXPECT_EQ(NetPercentEscapedStringFromString("a-b._~/?"), "a-b._~/?");
    EXPECT_EQ(NetPercentEscapedStringFromString("a b&c=d+e%"), "a%20b%26c%3Dd%2Be%25");
    EXPECT_EQ(NetPercentEscapedStringFromString(":#[]@!$'()*,;"), "%3A%23%5B%5D%40%21%24%27%28%29%2A%2C%3B");
    EXPECT_EQ(NetPercentEscapedStringFromString("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(NetPercentEscapedStringFromString(std::string("a\0b", 3)), "a%00b");
}

TEST(NetQueryStringTest, FlattensNestedObjectsAndArraysInSortedKeyOrder)
{
    auto parameters = Value::parse(R"({"b":[1,2],"a":{"y":"q r","x":null}})");
    EXPECT_EQ(NetQueryStringFromParameters(parameters), "a%5Bx%5D&a%5By%5D=q%20r&b%5B%5D=1&b%5B%5D=2");
    EXPECT_EQ(NetQueryStringFromParameters(Value::parse(R"({"a":{"b":{"c":1}}})")), "a%5Bb%5D%5Bc%5D=1");
    EXPECT_EQ(NetQueryStringFromParameters(Value::parse(R"({"a":[{"b":1},{"b":2}]})")), "a%5B%5D%5Bb%5D=1&a%5B%5D%5Bb%5D=2");
    // Keys sort by code point: upper case before lower case, "a" before "a[...]".
    EXPECT_EQ(NetQueryStringFromParameters(Value::parse(R"({"b":1,"B":2,"a":3})")), "B=2&a=3&b=1");
}

TEST(NetQueryStringTest, ValuesPrintAsThePlatformDescribesThem)
{
    EXPECT_EQ(NetQueryStringFromParameters(Value::parse(R"({"t":true,"f":false,"i":-7,"d":2.5,"s":"x"})")), "d=2.5&f=0&i=-7&s=x&t=1");
    EXPECT_EQ(NetQueryStringFromParameters(Value::parse(R"({"n":null})")), "n");
    EXPECT_EQ(NetQueryStringFromParameters(Value::object()), "");
    EXPECT_EQ(NetQueryStringPair("", std::nullopt).URLEncodedStringValue(), "");
    EXPECT_EQ(NetQueryStringFromParameters(Value::parse(R"({"":null,"b":1})")), "&b=1");
}

TEST_F(NetHTTPRequestSerializerTest, GETAppendsTheQueryWithQuestionMarkOrAmpersand)
{
    Value parameters { { "q", "a b&c" } };
    EXPECT_EQ(build("GET", "http://h/p", parameters).url()->absoluteString(), "http://h/p?q=a%20b%26c");
    EXPECT_EQ(build("GET", "http://h/p?x=1", parameters).url()->absoluteString(), "http://h/p?x=1&q=a%20b%26c");
    EXPECT_EQ(build("get", "http://h/p", parameters).url()->absoluteString(), "http://h/p?q=a%20b%26c");
    EXPECT_EQ(build("DELETE", "http://h/p", parameters).url()->absoluteString(), "http://h/p?q=a%20b%26c");
    EXPECT_FALSE(build("HEAD", "http://h/p", parameters).body());
}

TEST_F(NetHTTPRequestSerializerTest, EmptyParametersAddALoneSeparatorAndNoParametersLeaveTheURL)
{
    EXPECT_EQ(build("GET", "http://h/p", Value::object()).url()->absoluteString(), "http://h/p?");
    EXPECT_EQ(build("GET", "http://h/p?x", Value::object()).url()->absoluteString(), "http://h/p?x&");
    auto plain = build("POST", "http://h/p", std::nullopt);
    EXPECT_EQ(plain.url()->absoluteString(), "http://h/p");
    EXPECT_FALSE(plain.body());
    EXPECT_FALSE(plain.valueForHeader("Content-Type"));
}

TEST_F(NetHTTPRequestSerializerTest, POSTSendsAFormBodyAndKeepsAGivenContentType)
{
    auto request = build("POST", "http://h/p", Value { { "a", "1 2" }, { "b", "\xC3\xA9" } });
    EXPECT_EQ(request.method(), "POST");
    EXPECT_EQ(request.url()->absoluteString(), "http://h/p");
    EXPECT_EQ(request.valueForHeader("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body(), "a=1%202&b=%C3%A9");

    platform::URLRequest typed(platform::Url::parse("http://h/p"));
    typed.setMethod("PUT");
    typed.setValueForHeader("text/plain", "content-type");
    auto serialized = serializer->requestBySerializingRequest(typed, Value { { "a", 1 } }, nullptr);
    ASSERT_TRUE(serialized);
    EXPECT_EQ(serialized->valueForHeader("Content-Type"), "text/plain");
    EXPECT_EQ(serialized->body(), "a=1");
}

TEST_F(NetHTTPRequestSerializerTest, FormBodyFollowsTheStringEncoding)
{
    serializer->setStringEncoding(platform::kUTF16BigEndianStringEncoding);
    EXPECT_EQ(build("POST", "http://h/p", Value { { "a", 1 } }).body(), std::string("\0a\0=\0" "1", 6));
}

TEST_F(NetHTTPRequestSerializerTest, DefaultHeadersYieldToTheRequestsOwn)
{
    serializer->setValueForHTTPHeaderField("application/json", "Accept");
    platform::URLRequest request(platform::Url::parse("http://h/"));
    request.setValueForHeader("text/html", "accept");
    auto serialized = serializer->requestBySerializingRequest(request, std::nullopt, nullptr);
    ASSERT_TRUE(serialized);
    EXPECT_EQ(serialized->valueForHeader("Accept"), "text/html");
    EXPECT_TRUE(serialized->valueForHeader("User-Agent"));

    serializer->setValueForHTTPHeaderField(std::nullopt, "Accept");
    EXPECT_FALSE(serializer->valueForHTTPHeaderField("Accept"));
    EXPECT_EQ(serializer->HTTPRequestHeaders().count("Accept"), 0u);
}

TEST_F(NetHTTPRequestSerializerTest, AcceptLanguageListsAtMostSixLanguagesDownToHalf)
{
    EXPECT_EQ(NetAcceptLanguageHeaderValue({ "en", "de-DE" }), "en;q=1, de-DE;q=0.9");
    EXPECT_EQ(NetAcceptLanguageHeaderValue({ "a", "b", "c", "d", "e", "f", "g", "h" }),
        "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
    EXPECT_EQ(NetAcceptLanguageHeaderValue({}), "");

    auto device = platform::DeviceInfo::current();
    device.preferredLanguages = { "fr", "en" };
    platform::DeviceInfo::setCurrent(device);
    EXPECT_EQ(NetHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("Accept-Language"), "fr;q=1, en;q=0.9");
}

TEST_F(NetHTTPRequestSerializerTest, UserAgentNamesApplicationDeviceAndScaleInASCII)
{
    auto bundle = platform::BundleInfo::defaults();
    bundle.info["CFBundleIdentifier"] = "com.example.app";
    bundle.info["CFBundleVersion"] = "7";
    platform::BundleInfo::setMain(bundle);
    EXPECT_EQ(NetDefaultUserAgentHeaderValue(), "com.example.app/7 (iPhone; iOS 10.0; Scale/2.00)");

    bundle.info["CFBundleExecutable"] = "Caf\xC3\xA9 \xE6\x97\xA5";
    bundle.info["CFBundleShortVersionString"] = "1.2";
    platform::BundleInfo::setMain(bundle);
    auto userAgent = NetDefaultUserAgentHeaderValue();
    EXPECT_EQ(userAgent.rfind("Cafe ri/1.2 (iPhone; iOS 10.0; Scale/2.00)", 0), 0u) << userAgent;
}

TEST_F(NetHTTPRequestSerializerTest, SettingsApplyOnlyOnceSet)
{
    EXPECT_EQ(build("GET", "http://h/", std::nullopt).timeoutInterval(), platform::URLRequest::kDefaultTimeoutInterval);
    EXPECT_TRUE(build("GET", "http://h/", std::nullopt).shouldHandleCookies());
    serializer->setTimeoutInterval(30);
    serializer->setHTTPShouldHandleCookies(false);
    auto request = build("GET", "http://h/", std::nullopt);
    EXPECT_EQ(request.timeoutInterval(), 30);
    EXPECT_FALSE(request.shouldHandleCookies());
    // Set to the value it already has, a setting still applies from then on.
    serializer->setAllowsCellularAccess(false);
    EXPECT_FALSE(build("GET", "http://h/", std::nullopt).allowsCellularAccess());
}

TEST_F(NetHTTPRequestSerializerTest, UnparsableURLGivesARequestWithoutURL)
{
    auto request = build("GET", "http://h/a b", Value { { "q", 1 } });
    EXPECT_FALSE(request.url());
}

TEST_F(NetHTTPRequestSerializerTest, QueryCallbackReplacesTheQueryAndItsErrorFailsTheRequest)
{
    serializer->setQueryStringSerializationWithBlock([](const platform::URLRequest&, const Value& parameters, std::optional<platform::Error>* error) -> std::optional<std::string> {
        if (parameters.contains("bad")) {
            *error = platform::Error("test", 7);
            return std::nullopt;
        }
        return "custom";
    });
    EXPECT_EQ(build("GET", "http://h/", Value { { "a", 1 } }).url()->absoluteString(), "http://h/?custom");
    std::optional<platform::Error> error;
    EXPECT_FALSE(serializer->requestWithMethod("GET", "http://h/", Value { { "bad", 1 } }, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is("test", 7));

    serializer->setQueryStringSerializationWithStyle(0);
    EXPECT_EQ(build("GET", "http://h/", Value { { "bad", 1 } }).url()->absoluteString(), "http://h/?bad=1");
}

TEST_F(NetHTTPRequestSerializerTest, AuthorizationHeaders)
{
    serializer->setAuthorizationHeaderFieldWithUsername("Aladdin", "open sesame");
    EXPECT_EQ(serializer->valueForHTTPHeaderField("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    serializer->setAuthorizationHeaderFieldWithToken("t0k");
    EXPECT_EQ(serializer->valueForHTTPHeaderField("Authorization"), "Token token=\"t0k\"");
    serializer->clearAuthorizationHeader();
    EXPECT_FALSE(serializer->valueForHTTPHeaderField("Authorization"));
}

TEST_F(NetHTTPRequestSerializerTest, ADefaultHeaderThatCannotBeSentAnswersNoRequest)
{
    // A token with a line break would have been dropped, and the request sent unauthenticated.
    serializer->setAuthorizationHeaderFieldWithToken("t0k\r\nX-Injected: 1");
    auto json = NetJSONRequestSerializer::serializer();
    json->setValueForHTTPHeaderField("a\nb", "X-Trace");
    struct Attempt {
        std::function<std::optional<platform::URLRequest>(std::optional<platform::Error>*)> make;
        std::string field;
    };
    std::vector<Attempt> attempts {
        { [&](auto* error) { return serializer->requestWithMethod("GET", "http://h/", Value { { "q", 1 } }, error); }, "Authorization" },
        { [&](auto* error) { return serializer->requestWithMethod("POST", "http://h/", Value { { "q", 1 } }, error); }, "Authorization" },
        { [&](auto* error) { return serializer->multipartFormRequestWithMethod("POST", "http://h/", Value { { "q", 1 } }, {}, error); }, "Authorization" },
        { [&](auto* error) { return json->requestWithMethod("PUT", "http://h/", Value { { "q", 1 } }, error); }, "X-Trace" },
    };
    for (const auto& attempt : attempts) {
        std::optional<platform::Error> error;
        EXPECT_FALSE(attempt.make(&error)) << attempt.field;
        ASSERT_TRUE(error) << attempt.field;
        EXPECT_TRUE(error->is(platform::HTTPHeaderErrorDomain, platform::kHTTPHeaderErrorInvalidValue)) << error->description();
        EXPECT_NE(error->failureReason().value_or("").find(attempt.field), std::string::npos) << error->failureReason().value_or("");
    }
    // A header the request brings itself wins, so the refused default is not needed.
    platform::URLRequest request(platform::Url::parse("http://h/"));
    request.setValueForHeader("Token token=\"ok\"", "Authorization");
    auto serialized = serializer->requestBySerializingRequest(request, std::nullopt, nullptr);
    ASSERT_TRUE(serialized);
    EXPECT_EQ(serialized->valueForHeader("Authorization"), "Token token=\"ok\"");
}

TEST_F(NetHTTPRequestSerializerTest, MultipartFieldValuesFollowTheStringEncoding)
{
    auto body = [&](const Value& parameters, std::optional<platform::Error>* error) -> std::optional<std::string> {
        auto request = serializer->multipartFormRequestWithMethod("POST", "http://h/", parameters, {}, error);
        if (!request)
            return std::nullopt;
        auto& stream = *request->bodyStream();
        stream.open();
        std::string bytes;
        char buffer[4096];
        for (long got; (got = stream.read(buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    };
    auto holds = [](const std::optional<std::string>& bytes, const std::string& part) {
        return bytes && bytes->find(part) != std::string::npos;
    };
    Value greeting { { "t", "gr\u00fc\u00dfe" }, { "n", 2.5 } };
    EXPECT_TRUE(holds(body(greeting, nullptr), "\r\n\r\ngr\u00fc\u00dfe\r\n")) << "UTF-8 unless set";
    serializer->setStringEncoding(platform::kISOLatin1StringEncoding);
    auto latin = body(greeting, nullptr);
    EXPECT_TRUE(holds(latin, "\r\n\r\ngr\xFC\xDF" "e\r\n"));
    EXPECT_TRUE(holds(latin, "\r\n\r\n2.5\r\n"));
    serializer->setStringEncoding(platform::kUTF16StringEncoding);
    EXPECT_TRUE(holds(body(greeting, nullptr), std::string("\r\n\r\n\xFF\xFEg\0r\0\xFC\0\xDF\0" "e\0\r\n", 18)));

    // A character the encoding has no place for fails the request, naming the field.
    serializer->setStringEncoding(platform::kISOLatin1StringEncoding);
    std::optional<platform::Error> error;
    EXPECT_FALSE(body(Value { { "ok", "a" }, { "price", "5 \u20ac" } }, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NetURLRequestSerializationErrorDomain);
    EXPECT_NE(error->failureReason().value_or("").find("\"price\""), std::string::npos) << error->failureReason().value_or("");
    // Bytes stay bytes whatever the encoding.
    Value bytes = Value::object();
    bytes["b"] = Value::binary({ 0x80, 0xFF });
    EXPECT_TRUE(holds(body(bytes, nullptr), "\r\n\r\n\x80\xFF\r\n"));
}

TEST_F(NetHTTPRequestSerializerTest, CopyKeepsHeadersAndStyleButNotEncodingOrSettings)
{
    serializer->setValueForHTTPHeaderField("v", "X-Test");
    serializer->setStringEncoding(platform::kISOLatin1StringEncoding);
    serializer->setTimeoutInterval(5);
    serializer->setHTTPMethodsEncodingParametersInURI({ "POST" });
    auto copy = serializer->copy();
    EXPECT_EQ(copy->valueForHTTPHeaderField("X-Test"), "v");
    EXPECT_EQ(copy->stringEncoding(), platform::kUTF8StringEncoding);
    EXPECT_EQ(copy->HTTPMethodsEncodingParametersInURI(), (std::set<std::string> { "GET", "HEAD", "DELETE" }));
    auto request = copy->requestWithMethod("GET", "http://h/", std::nullopt, nullptr);
    EXPECT_EQ(request->timeoutInterval(), platform::URLRequest::kDefaultTimeoutInterval);
}
