/*
 * Keeps zip patches on disk under the patches root, one folder per application version, then one
 * per server URL's MD5, then one per time stamp, and records which folders are active. `activate`
 * sets the server URL, lists that folder's patches and clears other versions and leftover staging
 * folders, so it must run before any install can succeed. `installFromURL` applies a file path at
 * once, or queues a download through the session budget; `startDownload` fetches into a temporary
 * file and `finishDownload` applies it, then removes the file. `apply` unpacks into a hidden
 * staging folder, trims older patches, and renames the folder to a new stamp; a failure rolls back
 * to the folders listed at the last activation. Only `m_patches` is shared across threads, under
 * `m_patchesMutex`.
 */
#include "services/PatchManager.h"

#include "core/base/LogEntry.h"
#include "core/base/Strings.h"
#include "core/objects/ClientContext.h"
#include "core/session/MorvixHTTPClient.h"
#include "core/session/DownloadOutputStream.h"
#include "networking/NetHTTPRequestOperation.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/net/URLError.h"
#include "platform/net/Url.h"
#include "services/ZipArchive/ZAZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvix {

namespace fs = std::filesystem;

namespace {

// The leading dot hides staging folders from `listing`, and so from `patchFolders` and `rollBack`;
// only `removeStagingFolders` looks for them.
constexpr const char* kStagingPrefix = ".staging-";

/// The entries of `folder` without hidden ones, as paths; none when it cannot be listed.
std::vector<fs::path> listing(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    // An error opening or advancing the iterator ends the loop, so an unreadable folder yields
    // whatever was gathered so far, possibly nothing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with('.'))
            continue;
        entries.push_back(it->path());
    }
    return entries;
}

/// The patch folders of a base folder, newest first.
std::vector<fs::path> patchFolders(const fs::path& baseFolder)
{
    std::vector<fs::path> folders;
    for (auto& entry : listing(baseFolder)) {
        std::error_code error;
        if (fs::is_directory(entry, error))
            folders.push_back(entry);
    }
    // Names compare as strings, so stamps with the same count of integer digits sort newest first,
    // e.g. "1700000000001.000000" before "1700000000000.500000".
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) { return a.filename().string() > b.filename().string(); });
    return folders;
}

std::string formatMilliseconds(double milliseconds)
{
    char buffer[64];
    // Six fixed decimals, e.g. 1700000000000.5 becomes "1700000000000.500000"; `nextTimeStamp`
    // parses these names back.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, milliseconds, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

bool isValidUTF8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
        // three, 11110xxx four; anything else gives 0 and fails. Example: "é" is 0xC3 0xA9, and
        // 0xC3 >> 5 is 6, so length 2, and 0xA9 & 0xC0 is 0x80, so it passes.
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xe ? 3 : (byte >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

std::string folderNameForVersion(const std::string& version)
{
    // These names would collapse into the parent folder or split into more path components;
    // hashing gives each such version a folder of its own instead.
    bool unusable = version.empty() || version == "." || version == ".." || version.find('/') != std::string::npos
        || version.find('\0') != std::string::npos;
    return unusable ? "v-" + Strings::MD5(version) : version;
}

// What a folder holds, links not followed.
struct Usage {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};

// Counts every entry it reaches, whatever its kind, but adds bytes only for regular files. An
// iteration error ends the count early.
Usage usageOf(const fs::path& folder)
{
    Usage usage;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
         it.increment(error)) {
        ++usage.entries;
        std::error_code entryError;
        // `symlink_status` keeps a link to a large file elsewhere from adding that file's bytes;
        // the link still counts as an entry.
        if (!fs::is_regular_file(it->symlink_status(entryError)) || entryError)
            continue;
        auto size = it->file_size(entryError);
        if (!entryError)
            usage.bytes += size;
    }
    return usage;
}

// Searches one base folder without recursing. A failed removal sets the shared error code, which
// ends the loop.
void removeStagingFolders(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(kStagingPrefix))
            fs::remove_all(it->path(), error);
    }
}

} // namespace

// The constructor is private, so `make_shared` cannot reach it. Instances must be owned by a
// `shared_ptr`, because the callbacks use `weak_from_this`.
std::shared_ptr<PatchManager> PatchManager::create(std::weak_ptr<ClientContext> client, std::string version)
{
    return std::shared_ptr<PatchManager>(new PatchManager(std::move(client), std::move(version)));
}

PatchManager::PatchManager(std::weak_ptr<ClientContext> client, std::string version)
    : m_client(std::move(client))
    , m_version(folderNameForVersion(version))
{
}

// Only running installs have an operation to cancel. Every callback holds weak pointers, so any
// that fire after this find nothing to lock and do nothing.
PatchManager::~PatchManager()
{
    for (const auto& install : m_installs) {
        if (install->download.operation)
            install->download.operation->cancel();
    }
}

void PatchManager::installFactory()
{
    PatchStore::setFactory([](std::weak_ptr<ClientContext> client, std::string version) -> std::shared_ptr<PatchStore> {
        return create(std::move(client), std::move(version));
    });
}

std::optional<std::string> PatchManager::patchesRoot()
{
    auto support = platform::BundleInfo::main().applicationSupportPath();
    if (!support)
        return std::nullopt;
    return *support + "/patches";
}

// Errors are ignored: a root that is missing or only partly removable is left as it is.
void PatchManager::purgePatches()
{
    if (auto root = patchesRoot()) {
        std::error_code ignored;
        fs::remove_all(*root, ignored);
    }
}

std::optional<std::string> PatchManager::versionFolder() const
{
    auto root = patchesRoot();
    if (!root)
        return std::nullopt;
    return *root + "/" + m_version;
}

// Nothing until `activate` gives a nonempty server URL. Hashing turns any URL into one path
// component.
std::optional<std::string> PatchManager::baseFolder() const
{
    auto version = versionFolder();
    if (!version || !m_baseURL)
        return std::nullopt;
    return *version + "/" + Strings::MD5(*m_baseURL);
}

void PatchManager::activate(const std::string& serverURL)
{
    platform::assertOnMainThread();
    // An empty URL clears the base folder, so later installs fail with `kNotInitialized` until a
    // nonempty one is activated.
    m_baseURL = serverURL.empty() ? std::nullopt : std::optional<std::string>(serverURL);
    std::vector<std::string> found;
    // The list is built from disk outside the lock and swapped in under it, so readers on other
    // threads never wait on file system calls.
    if (auto base = baseFolder()) {
        for (auto& folder : patchFolders(*base))
            found.push_back(folder.string());
    }
    {
        std::lock_guard lock(m_patchesMutex);
        m_patches = std::move(found);
    }
    auto root = patchesRoot();
    if (!root)
        return;
    std::error_code error;
    // Drops every other version's folder. Hidden entries at the root stay, because `listing` skips
    // them.
    for (auto& entry : listing(*root)) {
        if (entry.filename().string() != m_version)
            fs::remove_all(entry, error);
    }
    // Clears staging folders under every server's base folder of this version, not only the
    // current server's.
    if (auto version = versionFolder()) {
        for (auto& base : listing(*version))
            removeStagingFolders(base);
    }
}

std::vector<std::string> PatchManager::patches() const
{
    std::lock_guard lock(m_patchesMutex);
    // Returns a copy, so the caller keeps a snapshot while the list may be replaced.
    return m_patches;
}

void PatchManager::installFromURL(const platform::Url& url, SuccessBlock success, FailureBlock failure)
{
    platform::assertOnMainThread();
    if (!baseFolder()) {
        if (failure)
            failure(kNotInitialized);
        return;
    }
    if (url.isFileURL()) {
        // A file URL is unpacked at once on the calling thread; there is no download, budget place
        // or temporary file.
        apply(url.path(), success, failure);
        return;
    }
    auto client = m_client.lock();
    if (!client || !client->httpClient()) {
        if (failure)
            failure(kNotInitialized);
        return;
    }
    auto install = std::make_shared<Install>(url);
    install->success = std::move(success);
    install->failure = std::move(failure);
    // `m_installs` is the only strong owner of a queued or running install; the callbacks hold
    // weak pointers.
    m_installs.push_back(install);
    // An archive is one of the session's downloads: it waits for a place among them, in the order
    // asked for.
    std::weak_ptr<Install> weakInstall = install;
    auto wait = client->sessionBudget()->whenDownloadPlaceFree([weak = weak_from_this(), weakInstall](platform::SessionBudget::Share place) {
        auto self = weak.lock();
        auto install = weakInstall.lock();
        if (self && install)
            self->startDownload(install, std::move(place));
    });
    // The callback may run inside `whenDownloadPlaceFree`. In that case `startDownload` has
    // already set an operation or `finishDownload` has marked the install done, and storing the
    // returned wait would leave a stale one behind.
    if (!install->download.operation && !install->done)
        install->wait = std::move(wait);
}

void PatchManager::startDownload(const std::shared_ptr<Install>& install, platform::SessionBudget::Share place)
{
    install->wait.reset();
    auto client = m_client.lock();
    auto http = client ? client->httpClient() : nullptr;
    // Routed through `finishDownload` so the install leaves `m_installs` and the failure block
    // hears `kNotInitialized`; `temporary` is still empty, so no file is removed.
    if (!http)
        return finishDownload(install, platform::Error(platform::POSIXErrorDomain, ECANCELED, kNotInitialized));
    // A UUID in the name keeps concurrent installs from writing to the same temporary file.
    install->temporary = (fs::temp_directory_path() / ("patch-" + platform::UUID::createString() + ".zip")).string();
    // The session removes what an install that never ended left behind.
    client->sessionBudget()->holdFile(install->temporary);
    std::weak_ptr<PatchManager> weak = weak_from_this();
    std::weak_ptr<Install> weakInstall = install;
    // Shared by both completion callbacks, so success and failure reach `finishDownload` the same
    // way.
    auto ended = [weak, weakInstall](std::optional<platform::Error> error) {
        auto self = weak.lock();
        auto install = weakInstall.lock();
        if (self && install)
            self->finishDownload(install, std::move(error));
    };
    install->download = http->newFileDownloadOperation(install->url, install->temporary, std::move(place),
        static_cast<std::uint64_t>(kMaxDownloadBytes), [ended](auto&, auto&) { ended(std::nullopt); },
        [ended](auto&, auto&, const platform::Error& error) { ended(error); });
    install->download.operation->start();
}

void PatchManager::finishDownload(const std::shared_ptr<Install>& install, std::optional<platform::Error> error)
{
    install->done = true;
    // Erasing is safe here, since the caller's locked `shared_ptr` keeps the install alive through
    // this call.
    std::erase(m_installs, install);
    // The archive's bytes count among the session's downloads until it is unpacked.
    auto bytes = install->download.body ? install->download.body->takeShare() : platform::SessionBudget::Share();
    install->download = {};
    // `apply` reports success or failure itself, so only a download error is reported below.
    if (!error)
        apply(install->temporary, install->success, install->failure);
    if (!install->temporary.empty()) {
        std::error_code ignored;
        fs::remove(install->temporary, ignored);
        if (auto client = m_client.lock())
            client->sessionBudget()->releaseFile(install->temporary);
    }
    if (error && install->failure)
        install->failure(error->description());
}

// Steps past the newest existing patch instead of trusting the clock. It looks only at the first
// folder, in `patchFolders` order, whose whole name parses as a number. Example: now is 1000.0 and
// that folder is "1000.000000", so the result is "1001.000000"; with now at 1005.0 it stays
// "1005.000000".
std::string PatchManager::nextTimeStamp(const std::string& baseFolder) const
{
    double stamp = platform::Date::now().millisecondsSince1970();
    for (auto& folder : patchFolders(baseFolder)) {
        double newest = 0;
        std::string name = folder.filename().string();
        auto parsed = std::from_chars(name.data(), name.data() + name.size(), newest);
        if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size())
            continue;
        if (stamp <= newest)
            stamp = newest + 1;
        break;
    }
    return formatMilliseconds(stamp);
}

void PatchManager::apply(const std::string& archivePath, const SuccessBlock& success, const FailureBlock& failure)
{
    auto base = baseFolder();
    bool installed = false;
    if (base) {
        std::error_code error;
        // The base folder may not exist yet for a new server or version.
        fs::create_directories(*base, error);
        fs::path staging = fs::path(*base) / (kStagingPrefix + platform::UUID::createString());
        // `create_directory` returns false when the folder already existed; it must be newly made
        // and error free before anything is unpacked into it.
        if (!error && fs::create_directory(staging, error) && !error) {
            installed = unpack(archivePath, staging.string());
            if (installed) {
                // The new patch is hidden while it is trimmed for, so `patchFolders` lists only
                // the older ones, and the staging usage is counted separately.
                makeRoomFor(*base, staging.string());
                // Renaming is the step that makes the patch visible to listings, fully unpacked.
                fs::rename(staging, fs::path(*base) / nextTimeStamp(*base), error);
                installed = !error;
            }
            if (!installed)
                fs::remove_all(staging, error);
        }
    }
    if (!installed) {
        // Removes everything not listed at the last activation, including patches this manager
        // installed since then.
        rollBack();
        if (failure)
            failure(kInstallFailed);
        return;
    }
    if (success)
        success(latestDescription());
}

bool PatchManager::unpack(const std::string& archivePath, const std::string& staging) const
{
    // A file URL may name anything: a named pipe would block the main thread in the zip
    // reader's open, and a device would be read without end.
    std::error_code statusError;
    auto status = fs::status(archivePath, statusError);
    // The size is only asked of regular files, so any other kind of path is refused without being
    // opened.
    auto size = fs::is_regular_file(status) ? fs::file_size(archivePath, statusError) : 0;
    if (statusError || !fs::is_regular_file(status) || size > static_cast<std::uintmax_t>(kMaxDownloadBytes)) {
        log("patch archive \"" + archivePath + "\" not installed: it is no regular file of at most " + std::to_string(kMaxDownloadBytes) + " bytes");
        return false;
    }
    platform::Error error;
    ZAZipArchive::UnzipOptions options;
    options.error = &error;
    // A single archive may unpack to a whole base folder's worth; `makeRoomFor` then trims the
    // older patches to fit beside it.
    options.limits.maxTotalBytes = m_limits.maxBytes;
    options.limits.maxEntries = m_limits.maxEntries;
    if (ZAZipArchive::unzipFileAtPath(archivePath, staging, options))
        return true;
    log("patch archive \"" + archivePath + "\" not installed: " + error.description());
    return false;
}

void PatchManager::makeRoomFor(const std::string& baseFolder, const std::string& staging)
{
    // Newest first: once a patch does not fit beside the newer ones, it and every older one go,
    // so that what stays is always the newest layers.
    Usage total = usageOf(staging);
    // Starts at 1 to count the new patch. With `maxPatches` 16, fifteen older folders are kept
    // (count reaches 16), and the sixteenth and every older one are removed.
    std::size_t count = 1;
    bool full = false;
    for (auto& folder : patchFolders(baseFolder)) {
        // Once full, sizes are no longer computed, since every remaining folder is removed anyway.
        Usage usage = full ? Usage() : usageOf(folder);
        full = full || count >= m_limits.maxPatches || total.bytes + usage.bytes > m_limits.maxBytes
            || total.entries + usage.entries > m_limits.maxEntries;
        if (!full) {
            total.bytes += usage.bytes;
            total.entries += usage.entries;
            ++count;
            continue;
        }
        std::error_code error;
        fs::remove_all(folder, error);
        log("patch \"" + folder.string() + "\" removed: the patches of this server may hold " + std::to_string(m_limits.maxPatches)
            + " patches, " + std::to_string(m_limits.maxBytes) + " bytes and " + std::to_string(m_limits.maxEntries) + " files");
    }
}

// Dropped silently when the client is gone or no entry could be made.
void PatchManager::log(const std::string& message) const
{
    auto client = m_client.lock();
    auto entry = LogEntry::entryWithWarning(message);
    if (client && entry)
        client->log(*entry);
}

void PatchManager::rollBack()
{
    auto base = baseFolder();
    if (!base)
        return;
    auto kept = patches();
    std::error_code error;
    for (auto& entry : listing(*base)) {
        // Both lists are built from the same base string through `listing`, so a kept folder
        // matches its entry exactly as a string.
        if (std::find(kept.begin(), kept.end(), entry.string()) == kept.end())
            fs::remove_all(entry, error);
    }
}

std::optional<std::string> PatchManager::latestDescription() const
{
    auto base = baseFolder();
    if (!base)
        return std::nullopt;
    auto folders = patchFolders(*base);
    if (folders.empty())
        return std::nullopt;
    // Only the newest patch's description is read, with no size bound beyond the unpack limits.
    std::ifstream file(folders.front() / "patch.json", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    std::string description = text.str();
    if (!isValidUTF8(description))
        return std::nullopt;
    return description;
}

} // namespace morvix
