/*
 * Turns script error objects into "module:line:column" places. `placeOf` takes the error's own
 * "sourceURL", "line" and "column" when they are usable, and otherwise the first stack frame that
 * `frameOf` can parse. `wordPlace` then takes the module head's width off first-line columns and
 * names the module through `moduleName`. `frames` walks every stack line the same way, and
 * `describe` joins `locate`, the error's text and `frames`. `completeSyntaxError` re-parses
 * beginnings of the source with the engine's syntax checker and bisects to the shortest one that
 * fails, which gives the column.
 */
#include "core/script/JSErrorLocation.h"

#include "core/script/JSValues.h"
#include "platform/foundation/ConfinedFile.h"
#include "platform/net/Url.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace morvix {

namespace {

struct Place {
    std::string url;
    long line = 0;
    // Zero also comes from a frame whose column reads "0"; `wordPlace` then leaves the column out.
    long column = 0; // 0: none given
};

// Only finite numbers from 1 to 1e9 pass, truncated toward zero, so 12.7 gives 12; zero,
// negatives, NaN and non-numbers give nothing. The upper bound keeps the value inside a 32-bit
// long.
std::optional<long> positiveNumber(JSContextRef context, JSValueRef value)
{
    if (!value || !JSValueIsNumber(context, value))
        return std::nullopt;
    double number = JSValueToNumber(context, value, nullptr);
    if (!std::isfinite(number) || number < 1 || number > 1e9)
        return std::nullopt;
    return static_cast<long>(number);
}

// At most nine decimal digits, so `std::stol` can neither overflow nor throw; a sign or any other
// character gives nothing. For example "007" gives 7.
std::optional<long> digits(std::string_view text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stol(std::string(text));
}

// One "function@url:line:column" frame of a stack; nothing for a frame without a source.
std::optional<Place> frameOf(std::string_view frame)
{
    auto at = frame.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = frame.substr(at + 1);
    auto second = rest.rfind(':');
    if (second == std::string_view::npos)
        return std::nullopt;
    // Both a colon at position 0 and a first colon at position 0 leave an empty URL, and both are
    // refused here.
    auto first = rest.rfind(':', second == 0 ? 0 : second - 1);
    if (first == std::string_view::npos || first == 0)
        return std::nullopt;
    auto line = digits(rest.substr(first + 1, second - first - 1));
    auto column = digits(rest.substr(second + 1));
    // The line must be positive, but a column of 0 is accepted here.
    if (!line || !column || *line < 1)
        return std::nullopt;
    return Place { std::string(rest.substr(0, first)), *line, *column };
}

// Calls `visit` with each line of the error's "stack"; stops when it answers false.
template<typename Visit>
void eachStackFrame(JSContextRef context, JSObjectRef error, Visit visit)
{
    JSValueRef stack = JSValues::property(context, error, "stack");
    // A missing or non-string "stack" visits nothing.
    if (!JSValueIsString(context, stack))
        return;
    std::string frames = JSValues::toString(context, stack);
    std::string_view rest = frames;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        if (!visit(rest.substr(0, end)))
            return;
        // A final line without a break empties `rest` and ends the loop, so a trailing line break
        // adds no empty frame. Empty lines in between are visited, and `frameOf` refuses them.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}

std::optional<Place> placeOf(JSContextRef context, JSObjectRef error)
{
    JSValueRef source = JSValues::property(context, error, "sourceURL");
    auto line = positiveNumber(context, JSValues::property(context, error, "line"));
    // The engine's own placement wins whenever it has a string source and a valid line. A missing
    // or invalid column becomes 0.
    if (JSValueIsString(context, source) && line) {
        auto column = positiveNumber(context, JSValues::property(context, error, "column"));
        return Place { JSValues::toString(context, source), *line, column.value_or(0) };
    }
    std::optional<Place> first;
    eachStackFrame(context, error, [&](std::string_view frame) {
        first = frameOf(frame);
        // Returning false stops the walk at the first frame that parses.
        return !first;
    });
    return first;
}

// "module:line:column" of a place, the head of a module's first line taken off its column.
std::string wordPlace(Place place, const std::optional<std::string>& applicationFolder, const JSErrorLocation::HeadWidths& headWidths)
{
    // Only first-line columns include the wrapper head. With a head 62 units wide, column 70
    // becomes 8, and column 40 is held at 1.
    if (place.line == 1 && place.column > 0) {
        auto head = headWidths.find(place.url);
        if (head != headWidths.end())
            place.column = std::max<long>(1, place.column - static_cast<long>(head->second));
    }
    std::string text = JSErrorLocation::moduleName(place.url, applicationFolder) + ":" + std::to_string(place.line);
    if (place.column > 0)
        text += ":" + std::to_string(place.column);
    return text;
}

bool isLineTerminator(JSChar c)
{
    // These are the four ECMAScript line terminators: LF, CR, LS and PS.
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool isIdentifierPart(JSChar c)
{
    // Every non-ASCII unit counts as part of an identifier.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' || c >= 0x80;
}

// Where line `line` (1-based) of `text` begins and ends (before its terminator); nothing when
// the text has fewer lines.
std::optional<std::pair<std::size_t, std::size_t>> lineBounds(const JSChar* text, std::size_t length, long line)
{
    std::size_t start = 0;
    for (long current = 1; current < line; ++current) {
        while (start < length && !isLineTerminator(text[start]))
            ++start;
        if (start == length)
            return std::nullopt;
        start += (text[start] == u'\r' && start + 1 < length && text[start + 1] == u'\n') ? 2 : 1;
    }
    std::size_t end = start;
    while (end < length && !isLineTerminator(text[end]))
        ++end;
    return std::pair { start, end };
}

struct SyntaxFailure {
    std::string text;
    long line = 0;
};

// How the first `length` units of `text` fail to parse; nothing when they parse.
std::optional<SyntaxFailure> checkSyntax(JSContextRef context, const JSChar* text, std::size_t length)
{
    JSText source = JSText::adopt(JSStringCreateWithCharacters(text, length));
    JSValueRef exception = nullptr;
    if (JSCheckScriptSyntax(context, source.get(), nullptr, 1, &exception) || !exception)
        return std::nullopt;
    long line = 0;
    if (JSValueIsObject(context, exception))
        line = positiveNumber(context, JSValues::property(context, JSValueToObject(context, exception, nullptr), "line")).value_or(0);
    return SyntaxFailure { JSValues::toString(context, exception), line };
}

} // namespace

std::string JSErrorLocation::moduleName(const std::string& url, const std::optional<std::string>& applicationFolder)
{
    auto parsed = platform::Url::parse(url);
    // Only file URLs are shortened, and only when there is a folder; http and unparsable URLs come
    // back whole.
    if (!applicationFolder || !parsed || !parsed->isFileURL())
        return url;
    auto path = platform::ConfinedFile::decodeReference(url);
    if (!path)
        return url;
    std::filesystem::path file(*path);
    std::error_code error;
    // Modules are read by their resolved paths: compare with the folder's resolved path too.
    for (const std::filesystem::path& folder : { std::filesystem::path(*applicationFolder), std::filesystem::weakly_canonical(*applicationFolder, error) }) {
        if (!folder.empty() && platform::ConfinedFile::isInside(file, folder))
            return file.lexically_relative(folder).generic_string();
    }
    return url;
}

std::optional<std::string> JSErrorLocation::locate(JSContextRef context, JSValueRef error, const std::optional<std::string>& applicationFolder,
    const HeadWidths& headWidths)
{
    // A thrown primitive, such as a string, has no place.
    if (!error || !JSValueIsObject(context, error))
        return std::nullopt;
    auto place = placeOf(context, JSValueToObject(context, error, nullptr));
    // An empty URL names no module, so it counts as unplaced.
    if (!place || place->url.empty())
        return std::nullopt;
    return wordPlace(*place, applicationFolder, headWidths);
}

std::string JSErrorLocation::frames(JSContextRef context, JSValueRef error, const std::optional<std::string>& applicationFolder,
    const HeadWidths& headWidths)
{
    if (!error || !JSValueIsObject(context, error))
        return {};
    std::string text;
    eachStackFrame(context, JSValueToObject(context, error, nullptr), [&](std::string_view frame) {
        auto place = frameOf(frame);
        if (place && !place->url.empty())
            text += "\n    " + std::string(frame.substr(0, frame.find('@'))) + "@" + wordPlace(*place, applicationFolder, headWidths);
        // Always true, so every frame is visited.
        return true;
    });
    return text;
}

std::string JSErrorLocation::describe(JSContextRef context, JSValueRef error, const std::optional<std::string>& applicationFolder,
    const HeadWidths& headWidths)
{
    std::string text = JSValues::toString(context, error);
    auto place = locate(context, error, applicationFolder, headWidths);
    return (place ? *place + ": " + text : text) + frames(context, error, applicationFolder, headWidths);
}

void JSErrorLocation::completeSyntaxError(JSContextRef context, JSValueRef error, std::string_view source)
{
    if (!error || !JSValueIsObject(context, error))
        return;
    JSObjectRef object = JSValueToObject(context, error, nullptr);
    // A syntax error raised while a native function runs carries the column of the script
    // that called it, not one of the source: only the parser's line is the source's.
    auto line = positiveNumber(context, JSValues::property(context, object, "line"));
    // Only a SyntaxError with a positive line is worked on.
    if (!line || JSValues::toString(context, JSValues::property(context, object, "name")) != "SyntaxError")
        return;
    JSText column("column");
    // The engine's column is removed before any later return, so a column that cannot be found
    // leaves the line alone rather than the caller's column.
    JSObjectDeleteProperty(context, object, column.get(), nullptr);
    JSText whole(source);
    std::size_t length = JSStringGetLength(whole.get());
    // The cap bounds the cost, since each check re-parses up to the whole source.
    if (length > kLongestSourceToSearch)
        return;
    const JSChar* text = JSStringGetCharactersPtr(whole.get());
    auto bounds = lineBounds(text, length, *line);
    // The whole source's failure, with its message and line, is the reference that every shorter
    // beginning must match.
    auto failure = checkSyntax(context, text, length);
    if (!bounds || !failure)
        return;
    // A beginning counts only when it fails with the same message on the same line, so a prefix
    // that fails differently is not mistaken for the fault.
    auto failsThere = [&](std::size_t end) {
        auto truncated = checkSyntax(context, text, end);
        return truncated && truncated->text == failure->text && truncated->line == failure->line;
    };
    auto [start, end] = *bounds;
    // When the text through the end of the error's line does not fail that way, no column is set.
    if (!failsThere(end))
        return;
    // The shortest beginning that already fails as the whole does ends with the offending token.
    std::size_t low = start, high = end;
    // Bisection over lengths from start to end: a prefix of length `high` always fails as the
    // whole does, and `low` only passes lengths that do not. A line of 80 units takes about 7
    // checks.
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        if (failsThere(middle))
            high = middle;
        else
            low = middle + 1;
    }
    // `low` is the length of the shortest failing prefix, so `text[low - 1]` is the last unit of
    // the offending token; the fallback at the line's start gives column 1.
    std::size_t token = low > start ? low - 1 : start;
    // This walks back to the first unit of an identifier or number. For example, with the line
    // starting at 100 and the token at 107, the column is 8.
    while (token > start && isIdentifierPart(text[token]) && isIdentifierPart(text[token - 1]))
        --token;
    JSValues::setProperty(context, object, "column", JSValueMakeNumber(context, static_cast<double>(token - start + 1)));
}

} // namespace morvix
