#pragma once
// Tells a test when a child process ended.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace morvix::testing {

/// Tells when a process ended, by a handle taken while its identifier is surely its own: an
/// identifier the system hands to another process meanwhile cannot make it look alive.
class ProcessExit {
public:
    explicit ProcessExit(int pid)
        : m_handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
    {
    }
    ~ProcessExit()
    {
        if (m_handle >= 0)
            ::close(m_handle);
    }
    ProcessExit(const ProcessExit&) = delete;
    ProcessExit& operator=(const ProcessExit&) = delete;

    bool ended() const
    {
        pollfd exit { m_handle, POLLIN, 0 };
        return m_handle < 0 || ::poll(&exit, 1, 0) == 1;
    }

private:
    int m_handle;
};

} // namespace morvix::testing
