/*
 * Parses "Set-Cookie" fields into cookies kept per domain, and builds a request's "Cookie" field
 * from the cookies of every domain its host lies in. setCookie reads the name, value and
 * attributes and checks the secure flag and "Domain" against the URL; then, under the mutex, store
 * replaces, removes or appends the cookie and applies the per-domain and overall bounds. Four
 * structures move together: m_byDomain holds the cookies, m_placeByAge maps each creation number
 * to its domain and site, m_sites holds each site's creation numbers, and m_siteRanks orders the
 * sites for eviction. Single cookies leave only through erase, which keeps all four in step.
 */
#include "platform/net/CookieStore.h"

#include "platform/net/HTTPHeaders.h"
#include "platform/net/Url.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace morvix::platform {

namespace {

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char so that bytes above 0x7f never reach std::tolower as negative
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// A control character would go back to the server inside the request's head.
bool hasControlCharacter(std::string_view text)
{
    // Tab (0x09) counts as a control character, so a tab inside a name or value refuses the
    // cookie; tabs around them are trimmed first.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

bool isIPAddress(const std::string& host)
{
    unsigned char address[16];
    // Only inet_pton's result matters; the 16-byte buffer is large enough for an IPv6 address.
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string requestPath(const Url& url)
{
    return url.path().empty() ? "/" : url.path();
}

// The path a cookie without a "Path" attribute gets: the request's, up to its last slash.
std::string defaultPath(const Url& url)
{
    const std::string& path = url.path();
    if (path.empty() || path.front() != '/')
        return "/";
    auto last = path.rfind('/');
    // "/a/b/c" has its last slash at 4 and gives "/a/b"; "/a" has it at 0 and gives "/".
    return last == 0 ? "/" : path.substr(0, last);
}

bool pathMatches(const std::string& requested, const std::string& cookiePath)
{
    if (!requested.starts_with(cookiePath))
        return false;
    // "/docs" matches "/docs" and "/docs/a" but not "/docsearch"; "/docs/" matches "/docs/a".
    // cookiePath is never empty here, because setCookie gives every cookie a path that starts with
    // '/'.
    return requested.size() == cookiePath.size() || cookiePath.back() == '/' || requested[cookiePath.size()] == '/';
}

// "Max-Age": whole seconds, possibly negative; nothing when the text is none.
std::optional<WallTime> maxAgeExpiry(std::string_view text, WallTime now)
{
    if (text.empty())
        return std::nullopt;
    long long seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Trailing text such as "10s", or a leading "+" that from_chars rejects, makes the attribute
    // ignored.
    if (end != text.data() + text.size())
        return std::nullopt;
    // An out-of-range value has consumed every digit; a negative one becomes -1 (expire now), a
    // positive one the maximum, which is then capped.
    if (error == std::errc::result_out_of_range)
        seconds = text.front() == '-' ? -1 : std::numeric_limits<long long>::max();
    else if (error != std::errc())
        return std::nullopt;
    if (seconds <= 0)
        return WallTime::min();
    // About ten thousand years at most, so that the sum cannot overflow.
    seconds = std::min<long long>(seconds, 315'000'000'000LL);
    return now + std::chrono::seconds(seconds);
}

std::optional<WallTime> expiresDate(std::string_view text)
{
    std::string date(text);
    // The copy supplies the terminating null that c_str needs and a string_view need not have; -1
    // from curl_getdate means the date could not be read.
    time_t seconds = curl_getdate(date.c_str(), nullptr);
    if (seconds == -1)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

bool isExpired(const std::optional<WallTime>& expires, WallTime now)
{
    // A cookie without an expiry is never expired here.
    return expires && *expires <= now;
}

} // namespace

CookieStore& CookieStore::shared()
{
    // Never destroyed: transfers still running at exit may store cookies.
    static auto* store = new CookieStore();
    return *store;
}

std::vector<std::string> CookieStore::domainsOf(const std::string& host)
{
    std::vector<std::string> domains { host };
    if (isIPAddress(host))
        return domains;
    // "a.b.example.com" gives "a.b.example.com", "b.example.com", "example.com", "com"; the dot +
    // 1 bound stops a trailing dot from adding an empty domain.
    for (auto dot = host.find('.'); dot != std::string::npos && dot + 1 < host.size(); dot = host.find('.', dot + 1))
        domains.push_back(host.substr(dot + 1));
    return domains;
}

std::string CookieStore::siteOf(const std::string& name)
{
    std::string_view trimmed(name);
    while (trimmed.ends_with('.'))
        trimmed.remove_suffix(1);
    std::string domain(trimmed);
    if (isIPAddress(domain))
        return domain;
    auto last = domain.rfind('.');
    if (last == std::string::npos || last == 0)
        return domain;
    auto before = domain.rfind('.', last - 1);
    return before == std::string::npos ? domain : domain.substr(before + 1);
}

void CookieStore::setCookie(const Url& url, std::string_view field)
{
    auto pairEnd = field.find(';');
    auto pair = field.substr(0, pairEnd);
    auto equals = pair.find('=');
    // Only the text before the first ';' is the name and value; without an '=' no cookie is
    // stored.
    if (equals == std::string_view::npos)
        return;
    Cookie cookie;
    cookie.name = HTTPHeaders::trimmed(pair.substr(0, equals));
    cookie.value = HTTPHeaders::trimmed(pair.substr(equals + 1));
    // The limit covers name and value together: a 4000-byte name with a 97-byte value is refused.
    if (cookie.name.empty() || cookie.name.size() + cookie.value.size() > kMaximumCookieSize
        || hasControlCharacter(cookie.name) || hasControlCharacter(cookie.value))
        return;
    auto now = Clock::current()->date();
    std::optional<WallTime> maxAge;
    std::optional<std::string> domain;
    // Each ';'-separated attribute is split at its first '='. One without it, such as "Secure",
    // gets an empty value; unknown names are ignored. Later Max-Age, Domain and Path attributes
    // override earlier ones, while only the first Expires counts.
    for (auto rest = pairEnd == std::string_view::npos ? std::string_view() : field.substr(pairEnd + 1); !rest.empty();) {
        auto end = rest.find(';');
        auto attribute = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto attributeEquals = attribute.find('=');
        auto name = HTTPHeaders::trimmed(attribute.substr(0, attributeEquals));
        auto value = attributeEquals == std::string_view::npos ? std::string_view() : HTTPHeaders::trimmed(attribute.substr(attributeEquals + 1));
        if (HTTPHeaders::namesEqual(name, "Max-Age"))
            maxAge = maxAgeExpiry(value, now);
        else if (HTTPHeaders::namesEqual(name, "Expires") && !cookie.expires)
            cookie.expires = expiresDate(value);
        else if (HTTPHeaders::namesEqual(name, "Domain") && !value.empty())
            domain = lowercased(value.front() == '.' ? value.substr(1) : value);
        else if (HTTPHeaders::namesEqual(name, "Path"))
            cookie.path = value;
        else if (HTTPHeaders::namesEqual(name, "Secure"))
            cookie.secure = true;
    }
    // Max-Age wins over Expires in any order; the last Max-Age decides, and when it cannot be
    // read, Expires stands.
    if (maxAge)
        cookie.expires = maxAge;
    if (cookie.path.empty() || cookie.path.front() != '/')
        cookie.path = defaultPath(url);
    std::string host = lowercased(url.host());
    if (cookie.secure && url.scheme() != "https")
        return; // only a secure origin may set a secure cookie
    if (domain) {
        // A cookie for a whole domain, sent to the hosts in it too: never for an address or a
        // domain without a dot inside (a top-level one), where only the host itself may be named.
        bool wide = !isIPAddress(host) && domain->find('.') != std::string::npos;
        if (*domain != host && (!wide || !host.ends_with("." + *domain)))
            return;
        cookie.hostOnly = !wide;
    }
    std::lock_guard lock(m_mutex);
    // The key is the Domain attribute when given, otherwise the lowercased host.
    store(domain.value_or(host), std::move(cookie), now);
}

// Under the lock.
void CookieStore::store(const std::string& domain, Cookie cookie, WallTime now)
{
    // Restarts the count so that it reports only what this store looks at.
    m_visited = 0;
    // Expired cookies are dropped first, so they are neither replaced nor counted against the
    // per-domain bound.
    Cookies* cookies = cookiesOf(domain, now);
    if (cookies) {
        for (std::size_t index = 0; index < cookies->size(); ++index) {
            auto& kept = (*cookies)[index];
            // A cookie is the same one when the name, path and hostOnly flag all match within this
            // domain's list.
            if (kept.name != cookie.name || kept.path != cookie.path || kept.hostOnly != cookie.hostOnly)
                continue;
            if (isExpired(cookie.expires, now)) {
                erase(*cookies, index);
                if (cookies->empty())
                    m_byDomain.erase(domain);
                return;
            }
            // Keeping the creation number leaves its entries in m_placeByAge and m_sites valid, so
            // no bookkeeping changes.
            cookie.created = kept.created; // a replaced cookie keeps its age
            kept = std::move(cookie);
            return;
        }
    }
    if (isExpired(cookie.expires, now))
        return;
    // At 50, the oldest cookie by creation goes, so the new one brings the count back to 50.
    if (cookies && cookies->size() >= kMaximumPerDomain) {
        auto oldest = std::min_element(cookies->begin(), cookies->end(),
            [](const Cookie& a, const Cookie& b) { return a.created < b.created; });
        erase(*cookies, static_cast<std::size_t>(oldest - cookies->begin()));
    }
    // Creation numbers only grow, so each one is a unique key in m_placeByAge and in a site's set.
    cookie.created = m_nextCreation++;
    auto site = siteOf(domain);
    if (m_count >= kMaximumCookies) {
        // The site stored into now is the one evicted from among those that hold as many.
        if (auto entry = m_sites.find(site); entry != m_sites.end()) {
            // A set element cannot be changed in place: the old rank goes, lastStored becomes the
            // newest creation, and the new rank goes in, so this site wins ties on count.
            m_siteRanks.erase(rankOf(site, entry->second));
            entry->second.lastStored = cookie.created;
            m_siteRanks.insert(rankOf(site, entry->second));
        }
        // One cookie goes before the new one is added, so the total stays at 3000 at most.
        evictFromTheLargestSite();
    }
    countInSite(site, cookie.created, true);
    m_placeByAge.emplace(cookie.created, Place { domain, std::move(site) });
    m_byDomain[domain].push_back(std::move(cookie));
    ++m_count;
}

// Under the lock.
void CookieStore::countInSite(const std::string& site, std::uint64_t created, bool add)
{
    // operator[] creates an empty entry for a new site; its empty set skips the erase of a rank it
    // never had.
    auto& entry = m_sites[site];
    // The count is part of the rank's key, so the old rank must go before the set changes.
    if (!entry.cookies.empty())
        m_siteRanks.erase(rankOf(site, entry));
    if (add) {
        entry.cookies.insert(created);
        entry.lastStored = std::max(entry.lastStored, created);
    } else {
        entry.cookies.erase(created);
    }
    // A site left without cookies leaves both maps, so m_siteRanks holds only sites that hold
    // cookies.
    if (entry.cookies.empty())
        m_sites.erase(site);
    else
        m_siteRanks.insert(rankOf(site, entry));
}

CookieStore::SiteRank CookieStore::rankOf(const std::string& site, const Site& entry)
{
    // Sorted by count, then last store, then name: the site with the most cookies, the latest
    // store among ties, is last, and evictFromTheLargestSite takes it from rbegin.
    return SiteRank(entry.cookies.size(), entry.lastStored, site);
}

// Under the lock: the cookies kept under `domain`, expired ones dropped; nothing when none are
// (a domain left without cookies is forgotten, so that the map keeps no domain that once had
// one).
CookieStore::Cookies* CookieStore::cookiesOf(const std::string& domain, WallTime now)
{
    auto found = m_byDomain.find(domain);
    if (found == m_byDomain.end())
        return nullptr;
    auto& cookies = found->second;
    m_visited += cookies.size();
    // Walks backwards so that erasing an element does not skip the next one.
    for (std::size_t index = cookies.size(); index-- > 0;) {
        if (isExpired(cookies[index].expires, now))
            erase(cookies, index);
    }
    if (!cookies.empty())
        return &cookies;
    m_byDomain.erase(found);
    return nullptr;
}

// Under the lock.
void CookieStore::erase(Cookies& cookies, std::size_t index)
{
    auto created = cookies[index].created;
    // The cookie's creation number leads to its site, whose count drops before the cookie itself
    // goes. A list left empty is the caller's to remove from m_byDomain.
    if (auto placed = m_placeByAge.find(created); placed != m_placeByAge.end()) {
        countInSite(placed->second.site, created, false);
        m_placeByAge.erase(placed);
    }
    cookies.erase(cookies.begin() + static_cast<std::ptrdiff_t>(index));
    --m_count;
}

// Under the lock.
void CookieStore::evictFromTheLargestSite()
{
    if (m_siteRanks.empty())
        return;
    // Each site's set is ordered by creation, so begin is that site's oldest cookie; m_placeByAge
    // then gives its domain.
    auto created = *m_sites.at(std::get<2>(*m_siteRanks.rbegin())).cookies.begin();
    auto domain = m_placeByAge.at(created).domain;
    auto found = m_byDomain.find(domain);
    auto& cookies = found->second;
    auto victim = std::find_if(cookies.begin(), cookies.end(), [created = created](const Cookie& cookie) { return cookie.created == created; });
    erase(cookies, static_cast<std::size_t>(victim - cookies.begin()));
    if (cookies.empty())
        m_byDomain.erase(found);
}

std::optional<std::string> CookieStore::cookieFieldFor(const Url& url)
{
    // Lowercased as setCookie lowercases it, so the domain keys match.
    std::string host = lowercased(url.host());
    std::string path = requestPath(url);
    bool secure = url.scheme() == "https";
    auto now = Clock::current()->date();
    // Each domain is visited once and the lock is held until the field is built, so the pointers
    // stay valid.
    std::vector<const Cookie*> sent;
    std::lock_guard lock(m_mutex);
    m_visited = 0;
    for (const auto& domain : domainsOf(host)) {
        Cookies* cookies = cookiesOf(domain, now);
        if (!cookies)
            continue;
        for (const auto& cookie : *cookies) {
            // Host-only cookies go only to the host they were stored under; secure ones only over
            // https.
            if ((cookie.hostOnly && domain != host) || (cookie.secure && !secure) || !pathMatches(path, cookie.path))
                continue;
            sent.push_back(&cookie);
        }
    }
    if (sent.empty())
        return std::nullopt;
    std::sort(sent.begin(), sent.end(), [](const Cookie* a, const Cookie* b) {
        // "/a/b" comes before "/a"; equal lengths go by creation, which a replaced cookie keeps.
        return a->path.size() != b->path.size() ? a->path.size() > b->path.size() : a->created < b->created;
    });
    // After sorting, only the first 150 are sent.
    sent.resize(std::min(sent.size(), kMaximumSentCookies));
    std::string field;
    for (const auto* cookie : sent) {
        if (!field.empty())
            field += "; ";
        // Gives, for example, "a=1; b=2".
        field += cookie->name + "=" + cookie->value;
    }
    return field;
}

void CookieStore::removeCookiesFor(const Url& url)
{
    std::string host = lowercased(url.host());
    std::string path = requestPath(url);
    std::lock_guard lock(m_mutex);
    for (const auto& domain : domainsOf(host)) {
        auto found = m_byDomain.find(domain);
        if (found == m_byDomain.end())
            continue;
        auto& cookies = found->second;
        for (std::size_t index = cookies.size(); index-- > 0;) {
            const auto& cookie = cookies[index];
            // The secure flag is not checked, so cookies for both schemes go; expired ones that
            // match are removed too.
            if ((!cookie.hostOnly || domain == host) && pathMatches(path, cookie.path))
                erase(cookies, index);
        }
        if (cookies.empty())
            m_byDomain.erase(found);
    }
}

void CookieStore::removeAll()
{
    std::lock_guard lock(m_mutex);
    // m_nextCreation keeps counting, so creation numbers stay unique after a clear.
    m_byDomain.clear();
    m_placeByAge.clear();
    m_sites.clear();
    m_siteRanks.clear();
    m_count = 0;
}

std::size_t CookieStore::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

std::size_t CookieStore::lastVisitedForTesting() const
{
    std::lock_guard lock(m_mutex);
    return m_visited;
}

} // namespace morvix::platform
