/*
 * A download stream that charges each byte against a share of the session's download budget before
 * accepting it. It passes the bytes to an optional target, or keeps them in memory when there is
 * none. `write` grows the share first and then shrinks it to what the target actually took.
 * `takeBody` and `takeShare` move the body and share out.
 */
#include "core/session/DownloadOutputStream.h"

#include "platform/net/URLError.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace morvix {

std::shared_ptr<DownloadOutputStream> DownloadOutputStream::create(platform::SessionBudget::Share share,
    std::shared_ptr<platform::OutputStream> target)
{
    return std::shared_ptr<DownloadOutputStream>(new DownloadOutputStream(std::move(share), std::move(target)));
}

std::shared_ptr<DownloadOutputStream> DownloadOutputStream::createForOperation(platform::SessionBudget::Share share)
{
    auto stream = create(std::move(share));
    // Only streams made here expose their memory body through `dataWrittenToMemory`; other streams
    // hand it over through `takeBody`.
    stream->m_forOperation = true;
    return stream;
}

DownloadOutputStream::DownloadOutputStream(platform::SessionBudget::Share share, std::shared_ptr<platform::OutputStream> target)
    : m_share(std::move(share))
    , m_target(std::move(target))
{
}

void DownloadOutputStream::open()
{
    if (m_target) {
        m_target->open();
        // When the target fails to open, this stream is never opened either, so `write` answers
        // -1.
        if (m_target->streamError())
            return takeTargetError();
    }
    OutputStream::open();
}

void DownloadOutputStream::close()
{
    if (m_target)
        m_target->close();
    OutputStream::close();
}

long DownloadOutputStream::write(const char* bytes, std::size_t length)
{
    if (!isOpen())
        return -1;
    // Nothing is stored when the budget refuses; the stream fails with EFBIG instead.
    if (!m_share.grow(length)) {
        m_exceededBudget = true;
        fail(platform::Error(platform::POSIXErrorDomain, EFBIG,
            "the session's downloads in flight would hold more than the " + std::to_string(m_share.limit()) + " bytes allowed"));
        return -1;
    }
    if (!m_target) {
        m_body.append(bytes, length);
        return static_cast<long>(length);
    }
    long written = m_target->write(bytes, length);
    // What did not reach the target is not held.
    (void)m_share.resize(m_share.amount() - length + static_cast<std::size_t>(std::max(written, 0L)));
    if (written < 0)
        takeTargetError();
    return written;
}

bool DownloadOutputStream::discardContents()
{
    if (m_target && !m_target->discardContents())
        return false;
    m_body.clear();
    // `shrink_to_fit` returns the memory, and releasing the share matches the emptied body.
    m_body.shrink_to_fit();
    m_share.release();
    return true;
}

std::optional<std::string> DownloadOutputStream::dataWrittenToMemory() const
{
    return m_forOperation ? std::optional(m_body) : std::nullopt;
}

std::optional<std::string> DownloadOutputStream::takeDataWrittenToMemory()
{
    return m_forOperation ? std::optional(std::exchange(m_body, std::string())) : std::nullopt;
}

DownloadOutputStream::Body DownloadOutputStream::takeBody()
{
    // The body and its share leave together, and the stream is left with neither.
    Body body { std::exchange(m_body, std::string()), std::move(m_share) };
    return body;
}

platform::SessionBudget::Share DownloadOutputStream::takeShare()
{
    return std::move(m_share);
}

void DownloadOutputStream::takeTargetError()
{
    // EIO stands in when the target reports no error of its own.
    fail(m_target->streamError().value_or(platform::Error(platform::POSIXErrorDomain, EIO, "the download could not be written")));
}

} // namespace morvix
