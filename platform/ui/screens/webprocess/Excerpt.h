#pragma once
// Text a page chose, cut to a bound before it goes into a message or a log line.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvix::platform::webprocess {

/// The longest excerpt of a page's text (a URL, a dialog's message, a script's failure) that goes
/// into a message between the page's process and its view, or into a log line.
inline constexpr std::size_t kExcerptSize = 200;

/// At most `limit` bytes of `text`, cut at a character's start and followed by "..." when cut.
/// Makes no text valid UTF-8 that was not (only the cut is kept off a character's middle).
/// Header-only, with no library beside the standard one, so that the web process extension,
/// the web view and the browser above it cut alike.
inline std::string excerpt(std::string_view text, std::size_t limit = kExcerptSize)
{
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "...";
}

} // namespace morvix::platform::webprocess
