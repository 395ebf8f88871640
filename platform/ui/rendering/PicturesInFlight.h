#pragma once
// The count of pictures that views are still waiting for.

#include <atomic>
#include <cstddef>

namespace morvix::platform {

/// Counts the pictures on their way into views, process-wide: the library's picture loading
/// holds one `Load` from the start of each load until its last change of the view (the picture
/// set, the callback called, or the load dropped). Whoever draws the screen as settled (the
/// runner's `--png`, the test harness's `waitForPictures`) waits for the count to reach zero.
/// Any thread.
class PicturesInFlight final {
public:
    /// Counts one picture in flight for as long as it lives.
    class Load final {
    public:
        Load() { ++s_count; }
        ~Load() { --s_count; }
        Load(const Load&) = delete;
        Load& operator=(const Load&) = delete;
    };

    static std::size_t count() { return s_count.load(); }

private:
    static inline std::atomic<std::size_t> s_count { 0 };
};

} // namespace morvix::platform
