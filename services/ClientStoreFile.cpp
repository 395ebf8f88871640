#include "services/ClientStoreFile.h"

#include "networking/NetPropertyListReading.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileMove.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

namespace morvix {

namespace {

platform::Error lockError(const std::string& lockPath, const std::string& reason)
{
    return platform::Error(platform::FileErrorDomain, platform::kFileWriteUnknownError, "\"" + lockPath + "\" could not be locked", reason);
}

// Reads what is left of an open file; false when a read fails (errno tells why).
bool readAll(int fd, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

bool ClientStoreFile::Identity::operator==(const Identity& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec
        && modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

ClientStoreFile::Identity ClientStoreFile::identityOf(const struct ::stat& info)
{
    return { info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
}

ClientStoreFile::ClientStoreFile(std::string path)
    : m_path(std::move(path))
{
}

ClientStoreFile::~ClientStoreFile()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::optional<ClientStoreFile::Reading> ClientStoreFile::readIfChanged()
{
    struct ::stat info {};
    if (::stat(m_path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (m_seen == Identity {})
            return std::nullopt;
        m_seen = Identity {};
        m_seenDigest.reset();
        Reading missing;
        missing.missing = true;
        return missing;
    }
    if (m_seen && *m_seen == identityOf(info))
        return std::nullopt;
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    // The identity of what was read, not of what the path named a moment before: another
    // process may have renamed a new version over it meanwhile.
    bool read = fd >= 0 && ::fstat(fd, &info) == 0 && readAll(fd, bytes);
    int failure = errno;
    if (fd >= 0)
        ::close(fd);
    m_seen = identityOf(info);
    if (!read) {
        m_seenDigest.reset();
        Reading unreadable;
        unreadable.problem = "the client store \"" + m_path + "\" could not be read: " + std::strerror(failure) + "; it reads as empty";
        return unreadable;
    }
    auto digest = std::hash<std::string> {}(bytes);
    if (m_seenDigest == digest)
        return std::nullopt;
    m_seenDigest = digest;
    return parse(bytes, info.st_mode & 07777);
}

ClientStoreFile::Reading ClientStoreFile::parse(const std::string& bytes, mode_t mode) const
{
    std::optional<platform::Error> error;
    auto read = NetPropertyListWithData(bytes, 0, nullptr, &error);
    Reading reading;
    if (read && read->is_object()) {
        reading.dictionary = std::move(*read);
        return reading;
    }
    std::string reason = read ? "it holds no dictionary" : bytes.empty() ? "it is empty" : error ? error->failureReason().value_or(error->description()) : "it is no property list";
    // Keep the bytes out of the next write's way: a person may still want them.
    std::string damaged = m_path + kDamagedSuffix;
    auto copied = platform::AtomicFile::write(damaged, bytes, mode);
    reading.problem = "the client store \"" + m_path + "\" is damaged (" + reason + ") and reads as empty"
        + (copied ? ", and its bytes could not be kept" : "; its bytes are kept in \"" + damaged + "\"");
    return reading;
}

std::optional<platform::Error> ClientStoreFile::lock()
{
    std::string lockPath = m_path + kLockSuffix;
    if (m_lockFd < 0) {
        m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A lock file made by another user may be only readable; locking needs no more.
        if (m_lockFd < 0 && errno == EACCES)
            m_lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_lockFd < 0)
            return lockError(lockPath, platform::AtomicFile::failureReason(errno, lockPath));
    }
    for (int attempt = 1;; ++attempt) {
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            // Another writer since this one's last look: the next read must not trust the
            // identity alone.
            if (auto count = writeCount(); count != m_writeCount) {
                m_writeCount = count;
                m_seen.reset();
            }
            return std::nullopt;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return lockError(lockPath, "its lock file \"" + lockPath + "\" could not be locked: " + std::strerror(errno));
        if (attempt == kLockAttempts)
            return lockError(lockPath, "another process kept its lock file \"" + lockPath + "\" locked");
        // A pause between tries, not a wait for a result: the holder's write ends when it ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 << (attempt - 1)));
    }
}

void ClientStoreFile::unlock()
{
    if (!m_locked)
        return;
    ::flock(m_lockFd, LOCK_UN);
    m_locked = false;
}

std::uint64_t ClientStoreFile::writeCount() const
{
    std::uint64_t count = 0;
    return ::pread(m_lockFd, &count, sizeof count, 0) == sizeof count ? count : 0;
}

std::optional<platform::Error> ClientStoreFile::write(std::string_view bytes)
{
    if (auto error = platform::AtomicFile::write(m_path, bytes))
        return error;
    // A lock file only readable here (another user's) keeps its count: the identity still tells.
    std::uint64_t count = m_writeCount + 1;
    if (m_locked && ::pwrite(m_lockFd, &count, sizeof count, 0) == sizeof count)
        m_writeCount = count;
    struct ::stat info {};
    // Under the lock nobody else renames a version over it before this look.
    if (::stat(m_path.c_str(), &info) == 0)
        m_seen = identityOf(info);
    else
        m_seen.reset();
    m_seenDigest = std::hash<std::string_view> {}(bytes);
    return std::nullopt;
}

} // namespace morvix
