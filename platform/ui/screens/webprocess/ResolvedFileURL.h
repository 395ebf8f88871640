#pragma once
// The address of a file by the resolved path that was checked, not by the name it was asked by.

#include <glib.h>

#include <string>
#include <string_view>

namespace morvix::platform::webprocess {

/// The "file:" URL of `resolvedPath` (as `ConfinedFile::locate` resolved `url`), with the query
/// and fragment of `url`, which a document's anchors need; empty when the path has no file URL.
/// Loading it opens the file that was checked: the name `url` gives may meanwhile have become a
/// link to something else, which it never follows. Equal to `url` for a name that is already its
/// resolved path (in the engine's escaping). Any thread.
inline std::string resolvedFileURL(std::string_view url, const std::string& resolvedPath)
{
    gchar* base = g_filename_to_uri(resolvedPath.c_str(), nullptr, nullptr);
    if (!base)
        return {};
    std::string resolved = base;
    g_free(base);
    auto suffix = url.find_first_of("?#");
    if (suffix != std::string_view::npos)
        resolved += url.substr(suffix);
    return resolved;
}

} // namespace morvix::platform::webprocess
