/*
 * Decides whether a server's TLS trust is accepted, under no pinning, certificate pinning or
 * public-key pinning, with process-wide settings that every policy shares. The shared settings are
 * a resource directory, the cached default pins and a log handler; they live in one never-freed
 * struct behind one mutex. `setPinnedCertificates` removes duplicate DER blobs and derives their
 * public keys ahead of time, so `evaluateServerTrust` only has to compare. Evaluation first sets
 * an SSL or basic X.509 policy on the trust. It then accepts on validity alone, or, when pinning,
 * re-anchors to the pinned certificates or matches keys along the chain linked from the leaf.
 */
#include "networking/NetSecurityPolicy.h"

#include "platform/net/ServerTrust.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace morvix {

using platform::Certificate;
using platform::PublicKey;
using platform::ServerTrust;
using platform::TrustPolicy;
using platform::TrustResult;

namespace {

// The mutex is not recursive, so no code may call a log handler or another guarded accessor while
// holding it; `log` copies the handler out for this reason.
std::mutex s_mutex; // guards shared()

// What every policy shares. Never destroyed: a handshake on the network thread may still read
// it while the process exits.
struct Shared {
    // When empty, `defaultPinnedCertificates` reads from the program's own directory instead.
    std::filesystem::path resourceDirectory;
    // `nullopt` means not read yet; an empty vector means the directory was read and held no
    // certificates, and that result stays cached.
    std::optional<std::vector<std::string>> defaultPinned;
    std::function<void(const std::string&)> logHandler;
};

Shared& shared()
{
    // Initialisation of a function-local static is thread-safe, so the first call may come from
    // any thread.
    static auto* state = new Shared;
    return *state;
}

void log(const std::string& line)
{
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(s_mutex);
        handler = shared().logHandler;
    }
    // The handler runs outside the lock, so it may itself call `setLogHandler` without
    // deadlocking.
    if (handler) {
        handler(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool isValid(ServerTrust& trust)
{
    TrustResult result;
    int status = trust.evaluate(result);
    // A failed evaluation call, and any result other than these two, counts as invalid.
    return status == 0 && (result == TrustResult::Proceed || result == TrustResult::Unspecified);
}

// The public key of one certificate, as the basic X.509 policy sees it; nothing when the
// certificate cannot be wrapped or evaluated (the result of the evaluation does not matter).
std::optional<PublicKey> publicKeyOf(const std::shared_ptr<const Certificate>& certificate)
{
    if (!certificate)
        return std::nullopt;
    auto trust = ServerTrust::create({ certificate }, TrustPolicy::basicX509());
    if (!trust)
        return std::nullopt;
    TrustResult result;
    if (trust->evaluate(result) != 0)
        return std::nullopt;
    return trust->copyPublicKey();
}

// Whether `issuer` issued `subject`: names and key identifiers match, the issuer may sign
// certificates, and its key verifies the subject's signature.
bool issued(const Certificate& issuer, const Certificate& subject)
{
    EVP_PKEY* key = X509_get0_pubkey(issuer.x509());
    // Short-circuits to false when the issuer's key cannot be read, before any signature check.
    return key && X509_check_issued(issuer.x509(), subject.x509()) == X509_V_OK && X509_verify(subject.x509(), key) == 1;
}

// The certificates of `chain` (leaf first) that link up from the leaf, each one signed by the
// next, up to the first that does not. A server may append any certificate to what it sends;
// only a linked one vouches for the leaf whose key the handshake proved.
std::vector<std::shared_ptr<const Certificate>> linkedFromLeaf(const std::vector<std::shared_ptr<const Certificate>>& chain)
{
    std::vector<std::shared_ptr<const Certificate>> linked;
    for (const auto& certificate : chain) {
        // The first non-null certificate is always taken as the leaf. Example: for [leaf,
        // intermediate, unrelated, root], where the intermediate signed the leaf, the result is
        // [leaf, intermediate]. The root is never reached, even if it signed the intermediate.
        if (!certificate || (!linked.empty() && !issued(*certificate, *linked.back())))
            break;
        linked.push_back(certificate);
    }
    return linked;
}

std::filesystem::path programDirectory()
{
    std::error_code ignored;
    // `/proc/self/exe` is a Linux path; if it cannot be read, the working directory is used.
    auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return ignored ? std::filesystem::current_path() : program.parent_path();
}

std::vector<std::string> readCertificates(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // On an error the iterator equals end, so a missing directory yields no certificates rather
    // than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (entry.path().extension() == ".cer")
            paths.push_back(entry.path());
    }
    // Sorting makes the pin order depend on file names, not on directory order.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> certificates;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        certificates.push_back(bytes.str());
    }
    return certificates;
}

} // namespace

std::vector<std::string> NetSecurityPolicy::defaultPinnedCertificates()
{
    std::lock_guard lock(s_mutex);
    auto& state = shared();
    // Files are read once, under the lock. A later `setResourceDirectory` has no effect until
    // `resetDefaultPinnedCertificatesForTesting` clears the cache.
    if (!state.defaultPinned)
        state.defaultPinned = readCertificates(state.resourceDirectory.empty() ? programDirectory() : state.resourceDirectory);
    return *state.defaultPinned;
}

void NetSecurityPolicy::setResourceDirectory(std::filesystem::path directory)
{
    std::lock_guard lock(s_mutex);
    shared().resourceDirectory = std::move(directory);
}

void NetSecurityPolicy::resetDefaultPinnedCertificatesForTesting()
{
    std::lock_guard lock(s_mutex);
    shared().defaultPinned.reset();
}

void NetSecurityPolicy::setLogHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard lock(s_mutex);
    shared().logHandler = std::move(handler);
}

std::shared_ptr<NetSecurityPolicy> NetSecurityPolicy::create()
{
    return std::shared_ptr<NetSecurityPolicy>(new NetSecurityPolicy());
}

std::shared_ptr<NetSecurityPolicy> NetSecurityPolicy::defaultPolicy()
{
    auto policy = create();
    policy->setSSLPinningMode(NetSSLPinningMode::None);
    return policy;
}

std::shared_ptr<NetSecurityPolicy> NetSecurityPolicy::policyWithPinningMode(NetSSLPinningMode mode)
{
    auto policy = create();
    policy->setSSLPinningMode(mode);
    // May read files on its first call in the process.
    policy->setPinnedCertificates(defaultPinnedCertificates());
    return policy;
}

void NetSecurityPolicy::setPinnedCertificates(std::optional<std::vector<std::string>> certificates)
{
    std::vector<std::string> unique;
    for (auto& blob : certificates.value_or(std::vector<std::string>())) {
        if (std::find(unique.begin(), unique.end(), blob) == unique.end())
            unique.push_back(std::move(blob));
    }
    std::vector<PublicKey> keys;
    for (const auto& blob : unique) {
        // A blob that fails to parse or evaluate yields no key but stays in the certificate list,
        // so the two lists can differ in length.
        if (auto key = publicKeyOf(Certificate::fromDER(blob)))
            keys.push_back(std::move(*key));
    }
    m_pinnedCertificates = std::move(unique);
    m_pinnedPublicKeys = std::move(keys);
}

bool NetSecurityPolicy::isDefaultEquivalent() const
{
    // A false result makes the connection operation forbid connection reuse.
    return m_pinningMode == NetSSLPinningMode::None && !m_allowInvalidCertificates && m_validatesDomainName;
}

bool NetSecurityPolicy::evaluateServerTrust(ServerTrust& trust) const
{
    return evaluateServerTrust(trust, std::nullopt);
}

bool NetSecurityPolicy::evaluateServerTrust(ServerTrust& trust, const std::optional<std::string>& domain) const
{
    const std::size_t pinnedCount = m_pinnedCertificates ? m_pinnedCertificates->size() : 0;
    // `pinnedCount` counts blobs, not the ones that parse. A list of only unparseable blobs
    // therefore passes this guard.
    if (domain && m_allowInvalidCertificates && m_validatesDomainName && (m_pinningMode == NetSSLPinningMode::None || pinnedCount == 0)) {
        log("In order to validate a domain name for self signed certificates, you MUST use pinning.");
        return false;
    }
    // Without domain validation, the basic X.509 policy leaves the host name unchecked.
    trust.setPolicies({ m_validatesDomainName ? TrustPolicy::ssl(domain) : TrustPolicy::basicX509() });
    if (m_pinningMode == NetSSLPinningMode::None)
        return m_allowInvalidCertificates || isValid(trust);
    if (!isValid(trust) && !m_allowInvalidCertificates)
        return false;

    // Static empties keep the references below valid when no pins are set.
    static const std::vector<std::string> kNoCertificates;
    static const std::vector<PublicKey> kNoKeys;
    const auto& pinnedCertificates = m_pinnedCertificates ? *m_pinnedCertificates : kNoCertificates;
    const auto& pinnedKeys = m_pinnedPublicKeys ? *m_pinnedPublicKeys : kNoKeys;
    std::vector<std::shared_ptr<const Certificate>> chain;
    // The order is the trust's own; `linkedFromLeaf` relies on the leaf coming first.
    for (std::size_t index = 0; index < trust.certificateCount(); ++index)
        chain.push_back(trust.certificateAtIndex(index));

    switch (m_pinningMode) {
    case NetSSLPinningMode::Certificate: {
        std::vector<std::shared_ptr<const Certificate>> anchors;
        for (const auto& blob : pinnedCertificates) {
            // A pinned blob that is no certificate is skipped, as key derivation skips it.
            if (auto certificate = Certificate::fromDER(blob))
                anchors.push_back(std::move(certificate));
        }
        // The pinned certificates become the only anchors, and the trust is evaluated again. This
        // second check applies even when invalid certificates are allowed.
        trust.setAnchorCertificates(std::move(anchors));
        if (!isValid(trust))
            return false;
        // A presented certificate must also equal a pinned blob byte for byte.
        return std::any_of(chain.begin(), chain.end(), [&](const auto& certificate) {
            return std::find(pinnedCertificates.begin(), pinnedCertificates.end(), certificate->der()) != pinnedCertificates.end();
        });
    }
    case NetSSLPinningMode::PublicKey: {
        // With invalid certificates allowed the chain is the one presented, unverified.
        auto linked = linkedFromLeaf(chain);
        // Each key is derived afresh per certificate; one match with any pinned key is enough.
        return std::any_of(linked.begin(), linked.end(), [&](const auto& certificate) {
            auto key = publicKeyOf(certificate);
            return key && std::find(pinnedKeys.begin(), pinnedKeys.end(), *key) != pinnedKeys.end();
        });
    }
    case NetSSLPinningMode::None:
        break;
    }
    // Reached only for a mode outside the three named ones, which is rejected.
    return false;
}

} // namespace morvix
