#include "services/ClientStore.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/objects/RemoteException.h"
#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"
#include "networking/NetPropertyListReading.h"
#include "networking/NetPropertyListRequestSerializer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/ValueSize.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace morvix {

using platform::Value;

namespace {

std::string base64(const Value::binary_t& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The store as the peer can take it: JSON has no bytes, so data becomes its Base64 text.
Value forPeer(const Value& value)
{
    if (value.is_binary())
        return base64(value.get_binary());
    if (!value.is_structured())
        return value;
    Value copy = value;
    for (auto& element : copy)
        element = forPeer(element);
    return copy;
}

const Value* argument(const Value* properties, const char* key)
{
    if (!properties || !properties->is_object())
        return nullptr;
    auto found = properties->find(key);
    return found == properties->end() ? nullptr : &*found;
}

// Why the folder `folder` is not there for the store, or nothing when it is.
std::optional<std::string> folderFailure(const std::string& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::nullopt : std::optional<std::string>("it is not a folder");
    // The topmost missing folder, whose parent exists, tells why: making it again fails again.
    std::string missing = folder;
    for (auto parent = std::filesystem::path(missing).parent_path().string(); !parent.empty() && parent != missing;
         parent = std::filesystem::path(missing).parent_path().string()) {
        if (::stat(parent.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return "\"" + parent + "\" is not a folder";
            break;
        }
        missing = parent;
    }
    if (::mkdir(missing.c_str(), 0700) != 0)
        return std::string(std::strerror(errno));
    // Made on this second try (what failed has gone away): make the rest; the write finds out.
    platform::BundleInfo::makePrivateFolder(folder);
    return std::nullopt;
}

// What an entry weighs in the store's bound.
std::size_t entryBytes(const std::string& key, const Value& value)
{
    return platform::ValueSize::ofText(key) + platform::ValueSize::of(value);
}

// The stores with changes not written yet, which the process's normal exit writes. Never
// destroyed: the exit handler runs while static objects go.
struct UnwrittenStores {
    std::mutex mutex; // guards stores
    std::vector<std::weak_ptr<ClientStore>> stores;
};

UnwrittenStores& unwrittenStores()
{
    static auto* stores = new UnwrittenStores;
    return *stores;
}

void writeStoresAtExit()
{
    std::vector<std::weak_ptr<ClientStore>> stores;
    {
        std::lock_guard lock(unwrittenStores().mutex);
        stores.swap(unwrittenStores().stores);
    }
    for (const auto& weak : stores) {
        if (auto store = weak.lock())
            store->writeLast();
    }
}

constexpr EventDeclaration kSynchronizeCall {
    .name = "synchronize",
    .attributes = R"({"key": value, ...})",
    .sentWithoutListen = true,
    .note = "when the session starts (the display is created): the whole store, each key with its value ({} when empty)",
    .operation = EventDeclaration::Operation::Call,
};

} // namespace

const WireTable& ClientStore::wire()
{
    static const WireTable table = WireTable::extend(BasicObject::wire()).event(kSynchronizeCall);
    return table;
}

ClientStore::ClientStore(CreationKey key, std::string objectId, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(objectId), std::move(client))
    , m_file(storePath())
{
    registerSelector(&ClientStore::add, "add");
    registerSelector(&ClientStore::remove, "remove");
    registerSelector(&ClientStore::clear, "clear");
    registerSelector(&ClientStore::get, "get");
    load();
}

ClientStore::~ClientStore()
{
    writeLast();
}

void ClientStore::destroy()
{
    writeLast();
    RemoteClass::destroy();
}

bool ClientStore::processingFinished()
{
    writePending();
    return true;
}

std::string ClientStore::storePath()
{
    return platform::BundleInfo::main().documentsPath + "/" + kFileName;
}

void ClientStore::load()
{
    auto folder = platform::BundleInfo::main().documentsPath;
    platform::BundleInfo::makePrivateFolder(folder);
    if (auto reason = folderFailure(folder))
        log(LogEntry::Type::Error, "the documents folder \"" + folder + "\" could not be made: " + *reason);
    // Another process sharing the documents folder may be writing its store right now: only
    // temporary files a minute old are leftovers of a write that died.
    platform::AtomicFile::removeLeftovers(m_file.path(), std::chrono::minutes(1));
    std::optional<std::string> problem;
    std::size_t weight = 0;
    {
        std::lock_guard lock(m_mutex);
        auto reading = m_file.readIfChanged();
        m_base = std::move(reading->dictionary);
        m_dictionary = m_base;
        m_bytes = weight = platform::ValueSize::of(m_dictionary);
        // Made at once, empty: the peer may look for it before anything is stored.
        m_unwritten = reading->missing;
        problem = std::move(reading->problem);
    }
    if (problem)
        log(LogEntry::Type::Warning, *problem);
    if (weight > kMaximumBytes)
        log(LogEntry::Type::Warning, "the client store \"" + m_file.path() + "\" holds " + std::to_string(weight) + " bytes, more than its "
            + std::to_string(kMaximumBytes) + ": \"add\" takes nothing that makes it heavier until \"remove\" or \"clear\" bring it under");
    writePending();
}

void ClientStore::log(LogEntry::Type type, const std::string& message) const
{
    auto client = this->client();
    if (!client) {
        platform::systemLog(message);
        return;
    }
    client->log(LogEntry(message, type));
}

void ClientStore::Changes::apply(Value& dictionary) const
{
    if (cleared)
        dictionary = Value::object();
    for (const auto& key : removed)
        dictionary.erase(key);
    for (const auto& [key, value] : set.items())
        dictionary[key] = value;
}

void ClientStore::change(const std::function<void(Value&, Changes&)>& edit)
{
    {
        std::lock_guard lock(m_mutex);
        edit(m_dictionary, m_changes);
        m_unwritten = true;
    }
    // The batch ends with the next "ProcessingFinished"; the timer writes it should none come.
    if (!m_writeTimer.isActive())
        m_writeTimer.start(kWriteDelay, platform::Repeat::No, [this] { writePending(); });
    writeAtExit();
}

void ClientStore::refresh()
{
    std::optional<std::string> problem;
    {
        std::lock_guard lock(m_mutex);
        problem = refreshLocked();
    }
    if (problem)
        log(LogEntry::Type::Warning, *problem);
}

std::optional<std::string> ClientStore::refreshLocked()
{
    auto reading = m_file.readIfChanged();
    if (!reading)
        return std::nullopt;
    m_base = std::move(reading->dictionary);
    m_dictionary = m_base;
    m_changes.apply(m_dictionary);
    m_bytes = platform::ValueSize::of(m_dictionary);
    return std::move(reading->problem);
}

void ClientStore::writeAtExit()
{
    if (m_listedForExit)
        return;
    m_listedForExit = true;
    static const bool handled = [] {
        std::atexit(writeStoresAtExit);
        return true;
    }();
    (void)handled;
    auto& unwritten = unwrittenStores();
    std::lock_guard lock(unwritten.mutex);
    std::erase_if(unwritten.stores, [](const auto& store) { return store.expired(); });
    unwritten.stores.push_back(std::static_pointer_cast<ClientStore>(shared_from_this()));
}

void ClientStore::writePending()
{
    m_writeTimer.stop();
    std::optional<platform::Error> error;
    std::optional<std::string> problem;
    {
        std::lock_guard lock(m_mutex);
        if (!m_unwritten || m_finished)
            return;
        error = m_file.lock();
        if (!error) {
            // What the others wrote since, with this store's changes on top, is what goes.
            problem = refreshLocked();
            auto bytes = NetPropertyListData(m_dictionary, NetPropertyListFormat::XML, &error);
            if (bytes)
                error = m_file.write(*bytes);
            m_file.unlock();
        }
        // A write that failed stays due: the next change, the end of the next batch, the store's
        // going and the exit try it again. Nothing tries it sooner, since the disk that refused
        // it would refuse it at once again (the timer stopped above is started by a change only).
        m_unwritten = error.has_value();
        if (!error) {
            m_base = m_dictionary;
            m_changes = {};
        }
    }
    if (problem)
        log(LogEntry::Type::Warning, *problem);
    noteWrite(error);
}

void ClientStore::noteWrite(const std::optional<platform::Error>& error)
{
    const std::string& path = m_file.path();
    if (!error) {
        if (m_failedWrites > 0)
            log(LogEntry::Type::Info, "the client store \"" + path + "\" was written, after " + std::to_string(m_failedWrites)
                + (m_failedWrites == 1 ? " write" : " writes") + " that failed");
        m_failedWrites = 0;
        return;
    }
    // One line for a store that cannot be written, not one per batch: the count follows once
    // it can be written again, or once the store goes.
    m_lastFailure = error->failureReason().value_or(error->description());
    if (m_failedWrites++ == 0 && !m_finishing)
        log(LogEntry::Type::Error, "the client store \"" + path + "\" could not be written: " + m_lastFailure
            + "; its changes are kept and tried again at the end of each batch, the failures counted until one succeeds");
}

void ClientStore::writeLast()
{
    // A last write that fails is told of by the line below alone.
    m_finishing = true;
    writePending();
    bool lost = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        lost = m_unwritten;
    }
    if (!lost)
        return;
    log(LogEntry::Type::Error, "the client store \"" + m_file.path() + "\" could not be written (" + std::to_string(m_failedWrites)
        + (m_failedWrites == 1 ? " failed write" : " failed writes") + ", the last: " + m_lastFailure + "): the changes since its last write are lost");
}

std::size_t ClientStore::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void ClientStore::synchronize()
{
    refresh();
    Notifications::forObject(objectId())->fire(kSynchronizeCall, contents());
}

Value ClientStore::contents() const
{
    std::lock_guard lock(m_mutex);
    return forPeer(m_dictionary);
}

void ClientStore::add(const Value* properties)
{
    auto key = argument(properties, "key");
    auto value = argument(properties, "value");
    if (!key || !key->is_string())
        RemoteException::throwIncorrectParameter("ClientStore add expects a text \"key\", got %@", key ? key->dump() : std::string("none"));
    if (!value)
        RemoteException::throwIncorrectParameter("ClientStore add of \"%@\" has no \"value\"", key->get<std::string>());
    // Checked before anything changes: a value the file cannot hold would fail every later
    // write, and one it would hold changed (a text cut at a NUL, keys merged, an integer turned
    // negative) must not pass for kept.
    Value single = Value::object();
    single[key->get<std::string>()] = *value;
    if (auto reason = NetPropertyListUnwritableReason(single, NetPropertyListFormat::XML))
        RemoteException::throwIncorrectParameter("ClientStore add of %@: %@", key->dump(), *reason);
    const auto& name = key->get_ref<const std::string&>();
    // The bound counts what other processes sharing the file stored.
    refresh();
    std::size_t added = entryBytes(name, *value);
    bool fits = false;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_dictionary.find(name);
        std::size_t weight = m_bytes - (found == m_dictionary.end() ? 0 : entryBytes(name, *found)) + added;
        fits = weight <= kMaximumBytes || weight <= m_bytes;
        if (fits)
            m_bytes = weight;
    }
    if (!fits)
        RemoteException::throwIncorrectParameter("ClientStore add of %@: the store would hold more than its %@ bytes (the entry weighs %@)",
            key->dump(), kMaximumBytes, added);
    change([&](Value& dictionary, Changes& changes) {
        dictionary[name] = *value;
        changes.removed.erase(name);
        changes.set[name] = *value;
    });
}

void ClientStore::remove(const Value* properties)
{
    auto keys = argument(properties, "keys");
    // What the others wrote is seen first. A removal waits for the write only for a key of the
    // file's version last seen (one this store set since goes with its set), so the removals
    // waiting are never more than the keys the file held, however long writes fail.
    refresh();
    // The file is written even when nothing was there to remove.
    change([&](Value& dictionary, Changes& changes) {
        if (!keys || !keys->is_array())
            return;
        for (const auto& key : *keys) {
            if (!key.is_string())
                continue;
            const auto& name = key.get_ref<const std::string&>();
            auto found = dictionary.find(name);
            if (found == dictionary.end())
                continue;
            changes.set.erase(name);
            if (m_base.contains(name))
                changes.removed.insert(name);
            m_bytes -= std::min(m_bytes, entryBytes(name, *found));
            dictionary.erase(found);
        }
    });
}

void ClientStore::clear(const Value*)
{
    change([this](Value& dictionary, Changes& changes) {
        dictionary = Value::object();
        changes = {};
        changes.cleared = true;
        m_bytes = platform::ValueSize::of(dictionary);
    });
}

std::optional<Value> ClientStore::get(const Value* properties)
{
    auto key = argument(properties, "key");
    if (!key || !key->is_string())
        return std::nullopt;
    refresh();
    std::lock_guard lock(m_mutex);
    auto found = m_dictionary.find(key->get<std::string>());
    if (found == m_dictionary.end())
        return std::nullopt;
    return forPeer(*found);
}

} // namespace morvix
