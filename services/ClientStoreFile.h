#pragma once
// The client store's file, shared by every process that keeps its store in one folder.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace morvix {

/// The property-list file of a client store, and the lock that orders the writes of every
/// process (or session) that keeps its store in the same folder:
///  - every version of the file is whole (written through AtomicFile), so reading needs no lock;
///  - a writer takes the lock, an flock on "<file>.lock" beside the file (made 0600 on first
///    use, and left there), reads what another writer wrote since it last looked
///    (`readIfChanged`), merges its own changes into that, writes, and lets go. A process that
///    dies holding the lock lets go of it as it dies;
///  - whether the file changed since it was last read or written here is told by its identity
///    (device, inode, size, modification and change times), which every write through a rename
///    changes; and, with the lock held, also by a count of writes the lock file holds (eight
///    bytes, each writer adding one), which a reused inode number within one tick of the clock
///    cannot hide. A program that writes the file without the lock changes its identity.
///
/// A file that cannot be read as a dictionary reads as an empty store, with a warning naming
/// the file and the reason, and its bytes are copied to "<file>.damaged" (replacing an older
/// copy), where no write of the store reaches them.
///
/// Owned by its store; used on the thread its store is used on, never by two at once.
class ClientStoreFile final {
public:
    static constexpr const char* kDamagedSuffix = ".damaged";
    static constexpr const char* kLockSuffix = ".lock";
    /// How often `lock` tries a lock another process holds before it gives up, waiting 1, 2, 4,
    /// 8 and 16 ms between tries: about 31 ms in all, on the main thread. A write holds the lock
    /// for a moment; one held longer belongs to a process that is slow or hangs, which must not
    /// hold this one's main thread: the write stays due and is tried again later.
    static constexpr int kLockAttempts = 6;

    /// What `readIfChanged` found.
    struct Reading {
        /// The stored dictionary; empty when the file is missing, unreadable or damaged.
        platform::Value dictionary = platform::Value::object();
        /// Whether there is no file.
        bool missing = false;
        /// The warning to log when the file could not be read as a dictionary.
        std::optional<std::string> problem;
    };

    explicit ClientStoreFile(std::string path);
    ~ClientStoreFile();
    ClientStoreFile(const ClientStoreFile&) = delete;
    ClientStoreFile& operator=(const ClientStoreFile&) = delete;

    const std::string& path() const { return m_path; }

    /// The file's contents when it is not the version last read or written here (the first call
    /// always reads); nothing when it is, or when it holds the same bytes. Property lists in the XML and binary formats are read.
    std::optional<Reading> readIfChanged();
    /// Takes the lock, trying `kLockAttempts` times while another holder keeps it. Nothing once
    /// held; otherwise why not (no lock file can be made, the lock stays taken).
    [[nodiscard]] std::optional<platform::Error> lock();
    /// Lets go of the lock; nothing when it is not held.
    void unlock();
    /// Replaces the file with `bytes`, whole or not at all, and takes the new version as read.
    /// For the holder of the lock. Nothing on success; otherwise the error of AtomicFile.
    [[nodiscard]] std::optional<platform::Error> write(std::string_view bytes);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        timespec changed {};
        bool operator==(const Identity& other) const;
    };
    static Identity identityOf(const struct ::stat& info);
    Reading parse(const std::string& bytes, mode_t mode) const;

    /// The count of writes in the lock file, or 0 when it holds none.
    std::uint64_t writeCount() const;

    const std::string m_path;
    int m_lockFd = -1;
    bool m_locked = false;
    /// The count of writes the lock file held when this file last read or wrote the store under
    /// the lock.
    std::uint64_t m_writeCount = 0;
    /// The version last read or written here: nothing before the first look; a default
    /// identity for a file that was missing.
    std::optional<Identity> m_seen;
    /// A digest of its bytes: a version read again for a doubt (see `lock`) that holds the same
    /// bytes is no change, and a damaged one is not reported twice.
    std::optional<std::size_t> m_seenDigest;
};

} // namespace morvix
