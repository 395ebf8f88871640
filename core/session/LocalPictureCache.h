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
/// its modification time and size: a file written anew is decoded anew.
///
/// Bounded: at most `kMaximumPictures` entries and `kMaximumPixels` pixels; the pictures used
/// longest ago go first. What the cache keeps counts in none of the session's budgets: those who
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

    LocalPictureCache() = default;
    LocalPictureCache(const LocalPictureCache&) = delete;
    LocalPictureCache& operator=(const LocalPictureCache&) = delete;

    /// The picture of the regular file at the resolved `path` (read as `platform::Image::readFile`
    /// does), from the cache or decoded now; null when it does not decode.
    std::shared_ptr<platform::Image> picture(const std::string& path);
    /// The pictures decoded so far.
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

    void keepLocked(Entry entry);

    mutable std::mutex m_mutex; // guards the members below
    std::list<Entry> m_entries; // the most recently used first
    std::uint64_t m_pixels = 0;
    std::size_t m_decodes = 0;
};

} // namespace morvix
