#include "platform/net/CookieStore.h"

#include "platform/foundation/Clock.h"
#include "platform/net/Url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace morvix::platform;
using namespace std::chrono_literals;

namespace {

Url url(const std::string& text)
{
    return *Url::parse(text);
}

std::string sent(CookieStore& store, const std::string& to)
{
    return store.cookieFieldFor(url(to)).value_or("none");
}

class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(clock); }
    void TearDown() override { Clock::install(nullptr); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    CookieStore store;
};

} // namespace

// A peer that sets cookies without end keeps at most 50 per domain, the oldest going first, and
// 3,000 in all, its own going before those of other sites; and a lookup looks at the cookies of
// the request's domains only, however many other hosts have filled the store.
TEST_F(CookieStoreTest, CookiesStayWithinTheirBoundsAndALookupTouchesOnlyItsDomains)
{
    for (int index = 0; index < 60; ++index)
        store.setCookie(url("http://a.example.com/"), "c" + std::to_string(index) + "=v");
    EXPECT_EQ(store.count(), CookieStore::kMaximumPerDomain);
    auto field = sent(store, "http://a.example.com/");
    EXPECT_TRUE(field.starts_with("c10=v; c11=v;")) << field;
    EXPECT_TRUE(field.ends_with("; c59=v")) << field;

    // Replacing a cookie keeps its age: c10 stays the oldest and goes first.
    store.setCookie(url("http://a.example.com/"), "c10=new");
    store.setCookie(url("http://a.example.com/"), "c60=v");
    EXPECT_TRUE(sent(store, "http://a.example.com/").starts_with("c11=v;"));

    for (int host = 0; host < 70; ++host) {
        for (int index = 0; index < 50; ++index)
            store.setCookie(url("http://h" + std::to_string(host) + ".example.org/"), "c" + std::to_string(index) + "=v");
        EXPECT_LE(store.count(), CookieStore::kMaximumCookies);
        // Storing looks at the one domain's cookies, not at the others.
        EXPECT_LE(store.lastVisitedForTesting(), CookieStore::kMaximumPerDomain);
    }
    EXPECT_EQ(store.count(), CookieStore::kMaximumCookies);
    // The flooding site made room from its own oldest: the first site keeps all it had.
    EXPECT_TRUE(sent(store, "http://a.example.com/").starts_with("c11=v;"));
    EXPECT_EQ(sent(store, "http://h10.example.org/"), "none");
    EXPECT_NE(sent(store, "http://h11.example.org/"), "none");
    EXPECT_TRUE(sent(store, "http://h69.example.org/").starts_with("c0=v; c1=v;"));
    EXPECT_EQ(store.lastVisitedForTesting(), CookieStore::kMaximumPerDomain);
    EXPECT_EQ(sent(store, "http://elsewhere.example.org/"), "none");
    EXPECT_EQ(store.lastVisitedForTesting(), 0u);

    // A deep host's lookup looks at most at the bound for each domain it lies in.
    for (auto domain : { "x.y.example.net", "y.example.net", "example.net" }) {
        for (int index = 0; index < 60; ++index)
            store.setCookie(url("http://x.y.example.net/"), "d" + std::to_string(index) + "=v; Domain=" + std::string(domain));
    }
    EXPECT_EQ(sent(store, "http://x.y.example.net/").size(), 3 * 50 * std::string("dNN=v; ").size() - 2);
    EXPECT_LE(store.lastVisitedForTesting(), 3 * CookieStore::kMaximumPerDomain);
    EXPECT_EQ(store.count(), CookieStore::kMaximumCookies);

    // Spread over a hundred sites (addresses, say), a flood takes a site that stored long ago
    // down to no less than the share every site keeps, from the oldest.
    store.removeAll();
    for (int index = 0; index < 50; ++index)
        store.setCookie(url("http://a.example.com/"), "c" + std::to_string(index) + "=v");
    for (int site = 0; site < 100; ++site) {
        for (int index = 0; index < 50; ++index)
            store.setCookie(url("http://10.0.0." + std::to_string(site) + "/"), "c" + std::to_string(index) + "=v");
    }
    EXPECT_EQ(store.count(), CookieStore::kMaximumCookies);
    auto kept = sent(store, "http://a.example.com/");
    EXPECT_GE(std::count(kept.begin(), kept.end(), '='), long(CookieStore::kMaximumCookies / 101)) << kept;
    EXPECT_TRUE(kept.ends_with("; c49=v")) << kept;
}

TEST_F(CookieStoreTest, DomainsPathsSecurityAndExpiryDecideWhereACookieGoes)
{
    store.setCookie(url("http://a.example.com/docs/page"), "host=1");
    store.setCookie(url("http://a.example.com/"), "wide=2; Domain=.Example.com; Path=/docs");
    store.setCookie(url("http://a.example.com/"), "tld=3; Domain=com");
    store.setCookie(url("http://a.example.com/"), "other=4; Domain=other.com");
    store.setCookie(url("http://a.example.com/"), "sub=5; Domain=b.a.example.com");
    store.setCookie(url("http://a.example.com/"), "plain=6; Secure");
    store.setCookie(url("https://a.example.com/"), "safe=7; Secure; Path=/");
    store.setCookie(url("http://a.example.com/"), "noequals; Path=/");
    store.setCookie(url("http://a.example.com/"), "control=a\rb; Path=/");
    store.setCookie(url("http://a.example.com/"), "big=" + std::string(CookieStore::kMaximumCookieSize, 'b'));
    // A host-only cookie stays with its host, under the path its request named.
    EXPECT_EQ(sent(store, "http://a.example.com/docs/x"), "host=1; wide=2");
    EXPECT_EQ(sent(store, "https://a.example.com/docs"), "host=1; wide=2; safe=7");
    EXPECT_EQ(sent(store, "http://b.example.com/docs/"), "wide=2");
    EXPECT_EQ(sent(store, "http://b.example.com/docsx"), "none");
    EXPECT_EQ(sent(store, "http://a.example.com/"), "none");
    EXPECT_EQ(store.count(), 3u);

    // An address takes host-only cookies, even when it names itself as the domain.
    store.setCookie(url("http://127.0.0.1:8080/"), "ip=1; Domain=127.0.0.1");
    store.setCookie(url("http://127.0.0.1/"), "ip2=2; Domain=0.0.1");
    EXPECT_EQ(sent(store, "http://127.0.0.1:9/"), "ip=1");

    // Expiry: by date, by age (which wins), and by a date or age already past.
    store.setCookie(url("http://e.example.com/"), "dated=1; Expires=Mon, 01 Jan 2001 00:10:00 GMT");
    store.setCookie(url("http://e.example.com/"), "aged=2; Max-Age=60; Expires=Mon, 01 Jan 2001 00:00:01 GMT");
    store.setCookie(url("http://e.example.com/"), "gone=3; Max-Age=0");
    EXPECT_EQ(sent(store, "http://e.example.com/"), "dated=1; aged=2");
    clock->advance(61s);
    EXPECT_EQ(sent(store, "http://e.example.com/"), "dated=1");
    store.setCookie(url("http://e.example.com/"), "dated=; Max-Age=-1");
    EXPECT_EQ(sent(store, "http://e.example.com/"), "none");

    store.removeCookiesFor(url("http://a.example.com/"));
    EXPECT_EQ(sent(store, "https://a.example.com/docs"), "host=1; wide=2");
    store.removeCookiesFor(url("http://a.example.com/docs"));
    EXPECT_EQ(sent(store, "https://b.example.com/docs"), "none");
    store.removeAll();
    EXPECT_EQ(store.count(), 0u);
}
