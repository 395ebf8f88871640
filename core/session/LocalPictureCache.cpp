#include "core/session/LocalPictureCache.h"

#include "platform/graphics/Image.h"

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
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
            if (entry->path != path)
                continue;
            if (entry->modified == modified && entry->size == size) {
                m_entries.splice(m_entries.begin(), m_entries, entry);
                return entry->image;
            }
            m_pixels -= entry->pixels;
            m_entries.erase(entry);
            break;
        }
        ++m_decodes;
    }
    auto image = platform::Image::readFile(path);
    if (!image)
        return nullptr;
    auto pixels = std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight());
    if (pixels > kMaximumPixels)
        return image;
    std::lock_guard lock(m_mutex);
    keepLocked({ path, modified, size, image, pixels });
    return image;
}

void LocalPictureCache::keepLocked(Entry entry)
{
    std::erase_if(m_entries, [&](const Entry& kept) {
        bool same = kept.path == entry.path;
        m_pixels -= same ? kept.pixels : 0;
        return same;
    });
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
