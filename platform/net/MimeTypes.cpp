/*
 * Maps a path's extension to a MIME type, using a built-in table that the lines of /etc/mime.types
 * extend or override; the table is loaded once, on the first call.
 */
#include "platform/net/MimeTypes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace morvix::platform {

namespace {

std::map<std::string, std::string> loadTypes()
{
    std::map<std::string, std::string> types {
        { "html", "text/html" }, { "htm", "text/html" }, { "txt", "text/plain" }, { "css", "text/css" },
        { "js", "application/javascript" }, { "json", "application/json" }, { "png", "image/png" },
        { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "gif", "image/gif" }, { "xml", "application/xml" },
        { "svg", "image/svg+xml" }, { "pdf", "application/pdf" }, { "zip", "application/zip" },
    };
    // When the file cannot be opened, the first getline fails and only the built-in table remains.
    std::ifstream file("/etc/mime.types");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string type;
        std::string extension;
        // The first word is the type and each later word an extension; a later line for the same
        // extension wins, and a line with only a type adds nothing.
        words >> type;
        while (words >> extension)
            types[extension] = type;
    }
    return types;
}

} // namespace

std::optional<std::string> mimeTypeForPath(std::string_view path)
{
    static const auto& types = *new std::map<std::string, std::string>(loadTypes()); // never destroyed: any thread
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // The dot must be in the last path component: "/a.b/c" has no extension, while
    // "/docs/Index.HTML" looks up "html".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto found = types.find(extension); found != types.end())
        return found->second;
    return std::nullopt;
}

} // namespace morvix::platform
