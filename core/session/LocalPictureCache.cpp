/*
 * Keeps decoded pictures per path, each valid only while the file's modification time and size
 * match what was read just before the lookup. `picture` checks the kept list and then the failure
 * list under the mutex, decodes outside it, and records the result: a failure goes to the front of
 * the bounded failure list, and a picture within the pixel limit goes through `keepLocked`, which
 * evicts from the back until the count and pixel total fit. `findLocked` moves each hit to the
 * front, so the back always holds the entry used longest ago.
 */
#include "core/session/LocalPictureCache.h"

#include "platform/graphics/Image.h"

#include <algorithm>
#include <utility>

namespace morvix {

std::shared_ptr<platform::Image> LocalPictureCache::picture(const std::string& path)
{
    std::error_code error;
    auto modified = std::filesystem::last_write_time(path, error);
    auto size = error ? 0 : std::filesystem::file_size(path, error);
    if (error)
        return nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (auto* kept = findLocked(m_entries, path, modified, size))
            return kept->image;
        if (findLocked(m_failures, path, modified, size))
            return nullptr;
        // Counted before decoding, so files that fail to decode are counted too.
        ++m_decodes;
    }
    auto image = platform::Image::readFile(path);
    if (!image) {
        std::lock_guard lock(m_mutex);
        // A path is listed at most once, so an older failure for it is removed before the new one
        // goes in.
        std::erase_if(m_failures, [&](const Entry& failed) { return failed.path == path; });
        if (m_failures.size() >= kMaximumFailures)
            m_failures.pop_back();
        m_failures.push_front({ path, modified, size, nullptr, 0 });
        return nullptr;
    }
    // Computed in 64 bits: 70000 × 70000 = 4,900,000,000 would overflow 32 bits.
    auto pixels = std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight());
    // Returned but never kept: 8000 × 6000 = 48,000,000 pixels is over 40,000,000, so each call
    // decodes such a file again.
    if (pixels > kMaximumPixels)
        return image;
    std::lock_guard lock(m_mutex);
    keepLocked({ path, modified, size, image, pixels });
    return image;
}

LocalPictureCache::Entry* LocalPictureCache::findLocked(std::list<Entry>& entries, const std::string& path,
    std::filesystem::file_time_type modified, std::uintmax_t size)
{
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& kept) { return kept.path == path; });
    if (entry == entries.end())
        return nullptr;
    if (entry->modified != modified || entry->size != size) {
        // Failure entries hold 0 pixels, so a changed file on the failure list leaves the total as
        // it is.
        m_pixels -= entry->pixels;
        entries.erase(entry);
        return nullptr;
    }
    entries.splice(entries.begin(), entries, entry);
    return &entries.front();
}

void LocalPictureCache::keepLocked(Entry entry)
{
    // Another thread may have decoded the same path meanwhile; its entry and pixels are dropped
    // before this one goes in.
    std::erase_if(m_entries, [&](const Entry& kept) {
        bool same = kept.path == entry.path;
        m_pixels -= same ? kept.pixels : 0;
        return same;
    });
    // With 32 kept, one is evicted; with 35,000,000 kept and 10,000,000 new, entries go from the
    // back until the sum fits. An empty list ends the loop.
    while (!m_entries.empty() && (m_entries.size() >= kMaximumPictures || m_pixels + entry.pixels > kMaximumPixels)) {
        m_pixels -= m_entries.back().pixels;
        m_entries.pop_back();
    }
    m_pixels += entry.pixels;
    m_entries.push_front(std::move(entry));
}

std::size_t LocalPictureCache::decodes() const
{
    std::lock_guard lock(m_mutex);
    return m_decodes;
}

std::uint64_t LocalPictureCache::pixels() const
{
    std::lock_guard lock(m_mutex);
    return m_pixels;
}

} // namespace morvix
