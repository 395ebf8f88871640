/*
 * Validates and holds HTTP header fields as a vector of name–value pairs, matching names without
 * regard to ASCII case. set and add both run validate first, so a refused field changes nothing.
 * Each then replaces or extends the first field whose name matches, or appends one, so a name
 * appears at most once.
 */
#include "platform/net/HTTPHeaders.h"

#include <algorithm>
#include <strings.h>

namespace morvix::platform {

namespace {

bool isTokenCharacter(char character)
{
    // ASCII only: space, ':', separators and any byte above 0x7f fail.
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(character) != std::string_view::npos;
}

} // namespace

std::optional<Error> HTTPHeaders::validate(std::string_view name, std::string_view value)
{
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenCharacter))
        return Error(HTTPHeaderErrorDomain, kHTTPHeaderErrorInvalidName, "The header field name is not valid.",
            "\"" + std::string(name) + "\" is not an HTTP token");
    // The explicit length of 3 keeps the NUL in the set; the literal alone would end before it.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return Error(HTTPHeaderErrorDomain, kHTTPHeaderErrorInvalidValue, "The header field value is not valid.",
            "the value of \"" + std::string(name) + "\" holds a CR, LF or NUL character");
    return std::nullopt;
}

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b)
{
    // Comparing sizes first lets strncasecmp compare exactly a.size() bytes of views that need not
    // end in a null.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view HTTPHeaders::trimmed(std::string_view text)
{
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t");
    // "  a b\t" gives "a b"; text made only of spaces and tabs gives an empty view.
    return text.substr(begin, end - begin + 1);
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const
{
    for (const auto& [key, value] : m_fields) {
        if (namesEqual(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<Error> HTTPHeaders::set(std::string_view name, std::string value)
{
    if (auto refused = validate(name, value))
        return refused;
    for (auto& field : m_fields) {
        if (namesEqual(field.first, name)) {
            field.second = std::move(value);
            return std::nullopt;
        }
    }
    m_fields.emplace_back(std::string(name), std::move(value));
    return std::nullopt;
}

std::optional<Error> HTTPHeaders::add(std::string_view name, std::string_view value)
{
    if (auto refused = validate(name, value))
        return refused;
    for (auto& field : m_fields) {
        if (namesEqual(field.first, name)) {
            // "gzip" followed by an add of "br" gives "gzip, br".
            field.second += ", ";
            field.second += value;
            return std::nullopt;
        }
    }
    m_fields.emplace_back(std::string(name), std::string(value));
    return std::nullopt;
}

void HTTPHeaders::remove(std::string_view name)
{
    // Removes every field with a matching name.
    std::erase_if(m_fields, [&](const Field& field) { return namesEqual(field.first, name); });
}

} // namespace morvix::platform
