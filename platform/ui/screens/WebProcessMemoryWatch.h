#pragma once
// Ends the web processes of pages that hold more memory than they may.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace morvix::platform {

/// Watches the memory of the web views' page processes from a thread of its own, so that a page
/// is ended close to its limit whatever it and the application do: the engine looks at a page's
/// memory only when the page's main thread is free (a script that allocates without a pause
/// reached several times its limit first), and the application's main thread may be busy. A
/// process found holding more anonymous memory than its limit (its own pages, not the libraries
/// it shares) is killed at once, through a handle on the process (so that no process given its
/// identifier later is touched), and remembered, so that its view names why it ended.
///
/// Every method on any thread. The watch lives as long as the process, so that a view destroyed
/// at exit still finds it; its thread starts with the first process watched, looks every
/// `kInterval` while any is watched (reading one small file for each, never waiting on anything
/// else), waits without looking while none is, and ends with the process.
class WebProcessMemoryWatch final {
public:
    static constexpr auto kInterval = std::chrono::milliseconds(50);

    static WebProcessMemoryWatch& shared();
    WebProcessMemoryWatch(const WebProcessMemoryWatch&) = delete;
    WebProcessMemoryWatch& operator=(const WebProcessMemoryWatch&) = delete;

    /// Watches the process `pid` against `limitBytes`; a process already watched keeps its first
    /// limit. Nothing when no handle on `pid` can be had (it has ended).
    void watch(int pid, std::uint64_t limitBytes);
    /// Stops watching `pid`; nothing when it is not watched.
    void forget(int pid);
    /// Whether `pid` was killed for its memory since it was watched; the answer is given once.
    bool wasEnded(int pid);

private:
    WebProcessMemoryWatch() = default;
    ~WebProcessMemoryWatch() = delete;
    [[noreturn]] void run();
    void look();

    struct Process {
        int pid = 0;
        int handle = -1;
        std::uint64_t limitBytes = 0;
    };
    std::mutex m_mutex; // guards every member below but m_thread
    std::condition_variable m_changed;
    std::vector<Process> m_processes;
    std::set<int> m_ended;
    bool m_started = false;
};

} // namespace morvix::platform
