#pragma once
// Where response bodies are written.

#include "platform/foundation/Error.h"
#include "platform/net/StreamStatus.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace morvix::platform {

/// A synchronous byte sink. Writing never reports "no space" while the stream is open: it
/// writes or fails, and a failure leaves `streamStatus` at Error with `streamError` set. A stream
/// that is not open refuses writes (-1). Used by one thread at a time; the HTTP layer opens,
/// writes and closes it on the network thread.
///
/// Flow control: a stream whose consumer can fall behind its writer (a reader whose operations
/// wait for the main thread) says so with `isReadyForWrite` before a write. The writer then
/// keeps what it has instead of writing it and holds its source (the HTTP layer holds that one
/// transfer, never the network thread), and `callWhenReady` tells it when to go on.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    /// Opens the stream; does nothing when already open. Reopening a closed stream continues
    /// where it stopped (memory keeps its bytes, a file appends).
    virtual void open();
    virtual void close();
    StreamStatus streamStatus() const { return m_status; }
    bool isOpen() const { return m_status == StreamStatus::Open || m_status == StreamStatus::Writing; }
    const std::optional<Error>& streamError() const { return m_error; }

    /// True while the stream is open and without error.
    virtual bool hasSpaceAvailable() const { return isOpen(); }
    /// False while the stream would rather take no write yet (see Flow control). True by
    /// default. Any thread.
    virtual bool isReadyForWrite() const { return true; }
    /// Calls `ready` once when the stream is ready for a write again, on whichever thread
    /// makes it so, or at once on this thread when it is ready now; `ready` must not block.
    /// Each call arms one call. Any thread.
    virtual void callWhenReady(std::function<void()> ready) { ready(); }
    /// Writes up to `length` bytes; returns how many, or -1 (not open, or failed).
    virtual long write(const char* bytes, std::size_t length) = 0;

    /// The bytes written so far, for streams that keep them in memory; nothing for others.
    virtual std::optional<std::string> dataWrittenToMemory() const { return std::nullopt; }
    /// The same, handed over once the transfer is done: a stream that keeps a large body may
    /// give up its own copy rather than make a second one. A copy by default.
    virtual std::optional<std::string> takeDataWrittenToMemory() { return dataWrittenToMemory(); }
    /// Forgets what was written so far (memory is emptied, a file truncated), so that a
    /// transfer that starts over does not leave the old prefix in front. False when the stream
    /// cannot do that.
    virtual bool discardContents() { return false; }

protected:
    void setStatus(StreamStatus status) { m_status = status; }
    void fail(Error error);

private:
    StreamStatus m_status = StreamStatus::NotOpen;
    std::optional<Error> m_error;
};

} // namespace morvix::platform
