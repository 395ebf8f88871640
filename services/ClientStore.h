#pragma once
// The peer's key-value store on the device.

#include "core/base/LogEntry.h"
#include "core/objects/BasicObject.h"
#include "core/objects/RemoteClass.h"
#include "core/objects/ServiceObject.h"
#include "platform/foundation/Timer.h"
#include "services/ClientStoreFile.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace morvix {

/// The service object "morvix.ClientStore": a dictionary the peer fills ("add", "remove",
/// "clear") and reads ("get", whose value is the call's result), kept in the property-list file
/// "<documents>/morvix.ClientStore" and handed whole to the peer by `synchronize` (the call
/// "synchronize", sent at once).
///
/// The file (see ClientStoreFile):
///  - is written whole once per batch of changes, as an XML property list, through AtomicFile
///    (a crash or a full disk mid-write leaves the previous version whole): when the response
///    or script turn that made them has been handled ("ProcessingFinished"), or `kWriteDelay`
///    on the clock after the first change not yet written, whichever comes first; and, with
///    what is still unwritten, when the store goes (the session ends) or the process exits
///    normally. So a change is on the disk once the main thread has handled the
///    "ProcessingFinished" that ends its batch. The next request may leave before that: the
///    session's binding sends it on the same notification, and is usually called first;
///  - is shared with every other process (or session) that keeps its store in the same folder.
///    A write takes the file's lock, reads what the others wrote since this store last read or
///    wrote the file, applies this store's changes since its last write to that (the keys it
///    set, the keys it removed, a "clear" first when there was one) and writes the result: no
///    change of either is lost, and of two changes of one key the one written last holds.
///    "get", "add" and `synchronize` read the file again first when another has written it
///    since, so they see the others' written changes under this store's unwritten ones;
///  - is made (an empty dictionary, mode 0600, in a documents folder made 0700 when missing)
///    when it does not exist; an existing file keeps its mode. A documents folder that cannot be
///    made is logged once, as an error naming it and the reason;
///  - is read as an XML or binary property list. One that cannot be read as a dictionary gives
///    an empty store, a warning naming the file and the reason, and a byte-identical copy
///    "morvix.ClientStore.damaged" (replacing an older one) that the next write cannot touch;
///  - lives beside leftover temporary files of interrupted writes only until the next
///    construction, which removes those a minute old (younger ones may be another process's
///    write under way).
///
/// Values keep their types (booleans, integers, reals, texts, lists, dictionaries in their key
/// order). Data found in a file another program wrote goes to the peer as Base64 text and is
/// written back as data. "add" refuses, with "Incorrect Parameter" and nothing changed, a key
/// that is missing or not a text, a missing value, and what the file could not keep exactly
/// (`NetPropertyListUnwritableReason`): a null at any depth, a NUL or a character XML cannot
/// carry in a key or a text at any depth, an integer above the signed 64-bit range; and what
/// would make the store weigh more than `kMaximumBytes` (`platform::ValueSize` of the whole
/// dictionary, about the JSON text "synchronize" sends) and more than it does. Nothing is ever
/// stored changed. A store that a file made past the bound keeps everything; "add" then only
/// takes what makes it no heavier, until "remove" or "clear" bring it under.
///
/// A write that fails (no permission, a full disk, a lock another process does not give up)
/// keeps the changes in memory and still due and leaves the file whole; it is tried again with
/// the next change, at the end of the next batch, when the store goes and at the exit, never
/// sooner, and the first write that succeeds stores everything. The log hears of it in at most
/// three lines, however many batches fail: an error with the reason at the first failure; then
/// either an info line with the count of failed writes once a write succeeds again, or, when the
/// store goes with its changes unwritten, an error with the count and the last reason saying
/// they are lost. The same again should writes fail anew later. Lines without a session (the
/// session has gone) go to the system log.
///
/// Made by the type table under its type name as id. Main thread; the mutex serialises each
/// change with its write.
class ClientStore final : public RemoteClass<ClientStore>, public ServiceObject {
public:
    static constexpr std::string_view kRemoteType = "morvix.ClientStore";
    static constexpr const char* kFileName = "morvix.ClientStore";
    /// What one application's store may hold: 8 MiB.
    static constexpr std::size_t kMaximumBytes = std::size_t(8) << 20;
    /// The longest a change waits for its write when no "ProcessingFinished" comes.
    static constexpr auto kWriteDelay = std::chrono::seconds(1);

    ClientStore(CreationKey key, std::string objectId, std::shared_ptr<ClientContext> client);
    /// Writes what is not written yet (see `writeLast`).
    ~ClientStore() override;

    /// The call "synchronize" it makes.
    static const WireTable& wire();

    /// Sends the call "synchronize" with a copy of the whole store, at once.
    void synchronize() override;

    // Calls.
    void add(const platform::Value* properties);
    void remove(const platform::Value* properties);
    void clear(const platform::Value* properties);
    std::optional<platform::Value> get(const platform::Value* properties);

    /// Writes what is not written yet (see `writeLast`), then the base's destroy.
    void destroy() override;
    /// Writes the batch of changes; always observes the next one.
    bool processingFinished() override;

    /// The store file of the application's documents folder.
    static std::string storePath();
    /// A copy of the store as the peer sees it (data as Base64 text).
    platform::Value contents() const;
    /// What the store weighs, as its bound counts.
    std::size_t bytes() const;
    /// Writes the changes not written yet, merged into what other stores wrote to the file;
    /// nothing when there are none. A failure keeps them unwritten for the next call, and is
    /// logged as the class comment says.
    void writePending();
    /// The last write, when the store goes or the process exits: `writePending`, then, when the
    /// changes are still unwritten, the error saying how many writes failed and that they are
    /// lost. Later calls, and writes, do nothing.
    void writeLast();

private:
    /// What this store changed since its last write, to be applied to what the file holds then.
    struct Changes {
        bool cleared = false;
        platform::Value set = platform::Value::object();
        std::set<std::string> removed;
        void apply(platform::Value& dictionary) const;
    };

    void load();
    void log(LogEntry::Type type, const std::string& message) const;
    /// Applies `edit` under the lock and leaves the write for the end of the batch.
    void change(const std::function<void(platform::Value&, Changes&)>& edit);
    /// Reads the file again when another store has written it since; logs why a version read
    /// is taken as empty.
    void refresh();
    /// `refresh` under the held mutex: answers the warning to log once it is let go.
    std::optional<std::string> refreshLocked();
    /// Logs the outcome of a write as the class comment says.
    void noteWrite(const std::optional<platform::Error>& error);
    /// Lists the store among those the process's normal exit writes.
    void writeAtExit();

    ClientStoreFile m_file;
    mutable std::mutex m_mutex; // guards m_file, m_base, m_dictionary, m_changes, m_bytes and m_unwritten
    /// The file's dictionary as last read or written.
    platform::Value m_base = platform::Value::object();
    /// The store as the peer sees it: m_base with m_changes applied.
    platform::Value m_dictionary = platform::Value::object();
    Changes m_changes;
    std::size_t m_bytes = 0;
    bool m_unwritten = false;
    bool m_listedForExit = false;
    bool m_finishing = false;
    bool m_finished = false;
    /// Writes that failed since the last one that succeeded, and why the last of them did.
    std::size_t m_failedWrites = 0;
    std::string m_lastFailure;
    platform::Timer m_writeTimer;
};

} // namespace morvix
