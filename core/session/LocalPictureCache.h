#pragma once
// The decoded pictures of an application's files, kept for the drawing contexts of one session.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace morvix::platform {
class Image;
}

namespace morvix {

/// Keeps the pictures decoded from the session's files, so that a file many draw lists name is
/// decoded once. An entry is known by the file's resolved path, and holds while the file keeps
/// its modification time and size: a file written anew is decoded anew. A file that does not
/// decode is remembered as such too, so that it is not decoded again while it stays as it is.
///
/// Bounded: at most `kMaximumPictures` pictures and `kMaximumPixels` pixels, and
/// `kMaximumFailures` files that did not decode; in each, the entries used longest ago go first. What the cache keeps counts in none of the session's budgets: those who
/// draw a picture count it while they hold it (a drawing context's lists, in the session's bitmap
/// pixels, `platform::SessionBudget`), so pictures nobody draws take no room from the bitmaps
/// of new drawing contexts.
///
/// Owned by the session's HTTP client. Any thread; decoding runs outside the lock, so two
/// threads asking for one new file at once may both decode it.
class LocalPictureCache final {
public:
    static constexpr std::size_t kMaximumPictures = 32;
    /// The largest one picture may have: a file that declares that size is decoded once too.
    static constexpr std::uint64_t kMaximumPixels = 40'000'000;
    /// Files remembered as not decoding: a path, a time and a size each.
    static constexpr std::size_t kMaximumFailures = 256;

    LocalPictureCache() = default;
    LocalPictureCache(const LocalPictureCache&) = delete;
    LocalPictureCache& operator=(const LocalPictureCache&) = delete;

    /// The picture of the regular file at the resolved `path` (read as `platform::Image::readFile`
    /// does), from the cache or decoded now; null when it does not decode, now or before.
    std::shared_ptr<platform::Image> picture(const std::string& path);
    /// The files decoded so far, whether they decoded or not.
    std::size_t decodes() const;
    /// The pixels the kept pictures have.
    std::uint64_t pixels() const;

private:
    struct Entry {
        std::string path;
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        std::shared_ptr<platform::Image> image;
        std::uint64_t pixels = 0;
    };

    /// Moves the entry for `path` to the front of `entries` and answers it when the file is
    /// unchanged; drops it when the file changed.
    Entry* findLocked(std::list<Entry>& entries, const std::string& path, std::filesystem::file_time_type modified,
        std::uintmax_t size);
    void keepLocked(Entry entry);

    mutable std::mutex m_mutex; // guards the members below
    std::list<Entry> m_entries; // the most recently used first
    std::list<Entry> m_failures; // files that did not decode, the most recently named first
    std::uint64_t m_pixels = 0;
    std::size_t m_decodes = 0;
};

} // namespace morvix
