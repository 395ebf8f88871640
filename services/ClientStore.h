#pragma once
// The peer's key-value store on the device.

#include "core/objects/BasicObject.h"
#include "core/objects/RemoteClass.h"
#include "core/objects/ServiceObject.h"
#include "platform/foundation/Timer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace morvix {

/// The service object "morvix.ClientStore": a dictionary the peer fills ("add", "remove",
/// "clear") and reads ("get", whose value is the call's result), kept in the property-list file
/// "<documents>/morvix.ClientStore" and handed whole to the peer by `synchronize` (the call
/// "synchronize", sent at once).
///
/// The file:
///  - is written whole once per batch of changes, as an XML property list, through AtomicFile
///    (a crash or a full disk mid-write leaves the previous version whole): when the response
///    or script turn that made them has been handled ("ProcessingFinished"), or `kWriteDelay`
///    on the clock after the first change not yet written, whichever comes first; and, with
///    what is still unwritten, when the store goes (the session ends) or the process exits
///    normally. So a change is on the disk once the main thread has handled the
///    "ProcessingFinished" that ends its batch. The next request may leave before that: the
///    session's binding sends it on the same notification, and is usually called first;
///  - is made (an empty dictionary, mode 0600, in a documents folder made 0700 when missing)
///    when it does not exist; an existing file keeps its mode;
///  - is read as an XML or binary property list. One that cannot be read as a dictionary gives
///    an empty store, a warning naming the file and the reason, and a byte-identical copy
///    "morvix.ClientStore.damaged" (replacing an older one) that the next write cannot touch;
///  - lives beside leftover temporary files of interrupted writes only until the next
///    construction, which removes them.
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
/// takes what makes it no heavier, until "remove" or "clear" bring it under. A write that fails
/// (no permission, full disk) keeps the changes in memory and still due, leaves the file whole
/// and logs an error naming the file and the reason; it is tried again with the next change, at
/// the end of the next batch, when the store goes and at the exit, never sooner, and the first
/// write that succeeds stores everything.
///
/// Made by the type table under its type name as id. Main thread; the mutex serialises each
/// change with its write.
class ClientStore final : public RemoteClass<ClientStore>, public ServiceObject {
public:
    static constexpr std::string_view kRemoteType = "morvix.ClientStore";
    static constexpr const char* kFileName = "morvix.ClientStore";
    static constexpr const char* kDamagedSuffix = ".damaged";
    /// What one application's store may hold: 8 MiB.
    static constexpr std::size_t kMaximumBytes = std::size_t(8) << 20;
    /// The longest a change waits for its write when no "ProcessingFinished" comes.
    static constexpr auto kWriteDelay = std::chrono::seconds(1);

    ClientStore(CreationKey key, std::string objectId, std::shared_ptr<ClientContext> client);
    /// Writes what is not written yet.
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

    /// Writes what is not written yet, then the base's destroy.
    void destroy() override;
    /// Writes the batch of changes; always observes the next one.
    bool processingFinished() override;

    /// The store file of the application's documents folder.
    static std::string storePath();
    /// A copy of the store as the peer sees it (data as Base64 text).
    platform::Value contents() const;
    /// What the store weighs, as its bound counts.
    std::size_t bytes() const;
    /// Writes the changes not written yet; nothing when there are none. Logs why when the file
    /// cannot be written (the changes stay unwritten, and the next call tries them again).
    void writePending();

private:
    void load();
    void warn(const std::string& message) const;
    /// Applies `edit` under the lock and leaves the write for the end of the batch.
    void change(const std::function<void(platform::Value&)>& edit);
    /// Lists the store among those the process's normal exit writes.
    void writeAtExit();

    const std::string m_path;
    mutable std::mutex m_mutex; // guards m_dictionary, m_bytes and m_unwritten, and each write
    platform::Value m_dictionary = platform::Value::object();
    std::size_t m_bytes = 0;
    bool m_unwritten = false;
    bool m_listedForExit = false;
    platform::Timer m_writeTimer;
};

} // namespace morvix
