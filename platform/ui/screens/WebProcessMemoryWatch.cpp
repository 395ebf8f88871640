/*
 * Kills a watched process once the memory it holds of its own passes its limit. `watch` opens a
 * pidfd for the process and, on its first call only, starts a detached thread that checks every
 * watched process every `kInterval`. A process past its limit is sent SIGKILL through that handle,
 * recorded as ended and dropped. `wasEnded` reports that record once, and `forget` drops a process
 * without signalling it. All state is guarded by `m_mutex`.
 */
#include "platform/ui/screens/WebProcessMemoryWatch.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace morvix::platform {

namespace {

// The bytes of memory `pid` holds of its own: resident pages less those it shares with files and
// other processes. Nothing once it is gone.
std::optional<std::uint64_t> residentOwnBytes(int pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    std::uint64_t shared = 0;
    // statm counts pages (total, resident, shared). A failed read or an odd count gives nothing,
    // so `look` skips the process rather than killing it. Example: 300000 resident less 40000
    // shared, at 4096 bytes a page, gives 1064960000 bytes.
    if (!(statm >> size >> resident >> shared) || shared > resident)
        return std::nullopt;
    return (resident - shared) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

WebProcessMemoryWatch& WebProcessMemoryWatch::shared()
{
    // Never deleted, so the detached thread's `this` stays valid until exit.
    static auto* watch = new WebProcessMemoryWatch();
    return *watch;
}

void WebProcessMemoryWatch::watch(int pid, std::uint64_t limitBytes)
{
    std::lock_guard lock(m_mutex);
    // A pid already watched keeps its first limit.
    if (std::any_of(m_processes.begin(), m_processes.end(), [&](const Process& process) { return process.pid == pid; }))
        return;
    // A pidfd ties later signals to this process, not to another that reuses the pid.
    int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return;
    m_processes.push_back({ pid, handle, limitBytes });
    // A pid watched anew drops any earlier ended record.
    m_ended.erase(pid);
    if (!std::exchange(m_started, true))
        std::thread([this] { run(); }).detach();
    m_changed.notify_all();
}

void WebProcessMemoryWatch::forget(int pid)
{
    std::lock_guard lock(m_mutex);
    auto process = std::find_if(m_processes.begin(), m_processes.end(), [&](const Process& process) { return process.pid == pid; });
    if (process == m_processes.end())
        return;
    ::close(process->handle);
    m_processes.erase(process);
}

bool WebProcessMemoryWatch::wasEnded(int pid)
{
    std::lock_guard lock(m_mutex);
    // Erasing makes the answer true only once per kill.
    return m_ended.erase(pid) > 0;
}

void WebProcessMemoryWatch::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_processes.empty(); });
        look();
        m_changed.wait_for(lock, kInterval);
    }
}

// Under m_mutex: a few small reads of the kernel's own files, which never wait.
void WebProcessMemoryWatch::look()
{
    for (auto process = m_processes.begin(); process != m_processes.end();) {
        auto bytes = residentOwnBytes(process->pid);
        if (!bytes || *bytes <= process->limitBytes) {
            ++process;
            continue;
        }
        ::syscall(SYS_pidfd_send_signal, process->handle, SIGKILL, nullptr, 0);
        m_ended.insert(process->pid);
        ::close(process->handle);
        process = m_processes.erase(process);
    }
}

} // namespace morvix::platform
