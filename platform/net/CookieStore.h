#pragma once
// The cookies that HTTP transfers keep and send back.

#include "platform/foundation/Clock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace morvix::platform {

class Url;

/// The cookies of the process, kept in memory for as long as it runs: what "Set-Cookie" fields
/// of responses store (their domain, host-only or not, path, expiry and secure flag read as user
/// agents read them) and what the "Cookie" field of a request to a URL is made of.
///
/// Bounds, as user agents keep them: at most `kMaximumPerDomain` cookies under one domain, the
/// oldest (by when it was first stored) going first to make room, and `kMaximumCookies` in all.
/// Past that, the oldest cookie of the site that holds the most goes (a site is a domain's last
/// two labels, or an address; among sites that hold as many, the one stored into last; with no
/// list of public suffixes, the hosts under a suffix of two labels such as co.uk are one site): the
/// store is shared by every session of the process, so a server that floods it with cookies of
/// many hosts pushes out its own before those of the others. A cookie whose name and value pass
/// `kMaximumCookieSize`, or hold a control character, is not stored; a request carries at most
/// `kMaximumSentCookies`. Cookies are kept by domain, so that storing one or making a request's
/// field looks only at the cookies of the domains the host lies in (the host and each domain
/// above it), however many are kept in all.
///
/// A "Domain" attribute is taken only when the host lies in that domain and the domain has a
/// dot inside it (or is the host itself); otherwise the cookie is refused. A host that is an IP
/// address takes host-only cookies only. Expiry dates are read on `Clock::current()`'s wall time.
///
/// Thread safety: any thread; one mutex guards the store.
class CookieStore final {
public:
    static constexpr std::size_t kMaximumPerDomain = 50;
    static constexpr std::size_t kMaximumCookies = 3000;
    static constexpr std::size_t kMaximumCookieSize = 4096;
    static constexpr std::size_t kMaximumSentCookies = 150;

    /// The store every transfer that handles cookies shares.
    static CookieStore& shared();

    CookieStore() = default;
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    /// Stores (or, with an expiry in the past, removes) the cookie one "Set-Cookie" field of a
    /// response from `url` describes. A field that describes none, or one the store refuses,
    /// changes nothing.
    void setCookie(const Url& url, std::string_view field);
    /// The "Cookie" field for a request to `url`: the cookies whose domain, path and secure
    /// flag match it, longer paths first, then older first; nothing when none does.
    std::optional<std::string> cookieFieldFor(const Url& url);
    /// Removes every cookie that would be sent to `url` over either scheme.
    void removeCookiesFor(const Url& url);
    void removeAll();

    /// How many cookies are kept, expired ones not yet dropped included.
    std::size_t count() const;
    /// How many kept cookies the last store or lookup looked at. For tests.
    std::size_t lastVisitedForTesting() const;

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string path;
        bool hostOnly = true;
        bool secure = false;
        std::optional<WallTime> expires;
        std::uint64_t created = 0;
    };
    using Cookies = std::vector<Cookie>;
    /// Where a kept cookie is: its domain and the site it counts in.
    struct Place {
        std::string domain;
        std::string site;
    };
    struct Site {
        std::set<std::uint64_t> cookies; // by creation, oldest first
        std::uint64_t lastStored = 0;
    };
    using SiteRank = std::tuple<std::size_t, std::uint64_t, std::string>; // count, last stored, site

    /// The domains whose cookies a request to `host` may carry, the host's own first.
    static std::vector<std::string> domainsOf(const std::string& host);
    static std::string siteOf(const std::string& name);
    Cookies* cookiesOf(const std::string& domain, WallTime now);
    void store(const std::string& domain, Cookie cookie, WallTime now);
    void erase(Cookies& cookies, std::size_t index);
    /// Makes room in all: the oldest cookie of the site that holds the most goes.
    void evictFromTheLargestSite();
    /// Adds `created` to, or takes it from, `site`, keeping the ranking of sites in order.
    void countInSite(const std::string& site, std::uint64_t created, bool add);
    static SiteRank rankOf(const std::string& site, const Site& entry);

    mutable std::mutex m_mutex; // guards every member below
    std::unordered_map<std::string, Cookies> m_byDomain;
    std::map<std::uint64_t, Place> m_placeByAge; // each cookie's creation, for eviction
    std::unordered_map<std::string, Site> m_sites;
    std::set<SiteRank> m_siteRanks; // the sites that hold cookies, the one to evict from last
    std::uint64_t m_nextCreation = 1;
    std::size_t m_count = 0;
    std::size_t m_visited = 0;
};

} // namespace morvix::platform
