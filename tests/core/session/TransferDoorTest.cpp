// The session's one door to the network: every transfer the session's code makes is made by its
// HTTP client, whose functions cap each body and count what it holds. The test reads the sources
// of the session's code (every folder above the HTTP layer and the platform) and fails on a
// transfer made anywhere else, so that a new kind of transfer cannot be written past the door.
// (A browser's page and a movie's stream are fetched by their own engines, in the platform.)

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder the build was configured from, set by the build.
const fs::path kSourceRoot = MORVIX_SOURCE_ROOT;

constexpr const char* kSessionFolders[] = { "core", "widgets", "shell", "services", "Libraries", "library" };
constexpr const char* kDoorFiles[] = { "core/session/MorvixHTTPClient.h", "core/session/MorvixHTTPClient.cpp" };

// What starts or makes a transfer, in code or in an include line. A line is matched only when it
// holds one of the hints, which every match holds.
struct Maker {
    const char* what;
    std::vector<std::string> hints;
    std::regex pattern;
    bool inIncludes = false;

    bool matches(const std::string& line) const
    {
        for (const auto& hint : hints) {
            if (line.find(hint) != std::string::npos)
                return std::regex_search(line, pattern);
        }
        return false;
    }
};

const std::vector<Maker>& makers()
{
    static const std::vector<Maker> list {
        { "an HTTP request operation", { "Operation::create" }, std::regex(R"(\bNet(HTTPRequest|URLConnection)Operation::create\b)") },
        { "a copy of a request operation", { "copy" }, std::regex(R"(\b\w*[Oo]peration\w*\s*(->|\.)\s*copy\s*\()") },
        { "an operation of a request manager", { "HTTPRequestOperation", "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE" },
            std::regex(R"(\bNetHTTPRequestOperationManager::create\b|\bHTTPRequestOperationWithRequest\b|->\s*(GET|HEAD|POST|PUT|PATCH|DELETE)\s*\()") },
        { "a task of a URL session", { "SessionManager::create", "URLSession::create", "TaskWith" },
            std::regex(R"(\bNet(URL|HTTP)SessionManager::create\b|\bURLSession::create\b|\b(data|upload|download)TaskWith\w*)") },
        { "a connection of the URL loader", { "URLConnection::" }, std::regex(R"(\bURLConnection::(create|sendSynchronousRequest)\b)") },
        { "a libcurl transfer", { "curl_" }, std::regex(R"(\bcurl_(easy|multi)_(init|perform)\b)") },
        { "a view extension that loads by itself", { "Networking.h" }, std::regex(R"(^\s*#\s*include\s*"networking/\w+Networking\.h")"), true },
    };
    return list;
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The source without its comments and the contents of its string and character literals (each
// line kept, so that line numbers stay), so that a name in prose or in a message is no transfer.
std::string codeOf(const std::string& source)
{
    std::string code;
    code.reserve(source.size());
    std::size_t i = 0;
    auto keepLines = [&](std::size_t end) {
        for (; i < end && i < source.size(); ++i)
            if (source[i] == '\n')
                code += '\n';
    };
    while (i < source.size()) {
        char c = source[i];
        if (source.compare(i, 2, "//") == 0) {
            keepLines(source.find('\n', i));
        } else if (source.compare(i, 2, "/*") == 0) {
            auto end = source.find("*/", i + 2);
            keepLines(end == std::string::npos ? source.size() : end + 2);
        } else if (c == 'R' && source.compare(i, 2, "R\"") == 0) {
            auto open = source.find('(', i);
            std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            auto end = source.find(close, open);
            code += "R\"\"";
            keepLines(end == std::string::npos ? source.size() : end + close.size());
        } else if (c == '"' || (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(source[i - 1]))))) {
            std::size_t end = i + 1;
            while (end < source.size() && source[end] != c && source[end] != '\n')
                end += source[end] == '\\' ? 2 : 1;
            code += c;
            code += c;
            keepLines(end + 1);
        } else {
            code += c;
            ++i;
        }
    }
    return code;
}

bool isDoor(const std::string& relative)
{
    for (const char* door : kDoorFiles) {
        if (relative == door)
            return true;
    }
    return false;
}

TEST(TransferDoorTest, EveryTransferOfTheSessionIsMadeByItsHTTPClient)
{
    ASSERT_TRUE(fs::is_regular_file(kSourceRoot / kDoorFiles[1])) << "no sources at " << kSourceRoot;
    std::size_t scanned = 0;
    std::set<std::string> madeByTheDoor;
    std::vector<std::string> outside;
    for (const char* folder : kSessionFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / folder)) {
            auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            ++scanned;
            std::string relative = fs::relative(entry.path(), kSourceRoot).generic_string();
            std::string source = readFile(entry.path());
            std::istringstream raw(source), code(codeOf(source));
            std::string rawLine, codeLine;
            for (int number = 1; std::getline(raw, rawLine) && std::getline(code, codeLine); ++number) {
                for (const auto& maker : makers()) {
                    if (!maker.matches(maker.inIncludes ? rawLine : codeLine))
                        continue;
                    if (isDoor(relative))
                        madeByTheDoor.insert(maker.what);
                    else
                        outside.push_back(relative + ":" + std::to_string(number) + ": " + maker.what);
                }
            }
        }
    }
    // The scan read the session's code and recognises a transfer where one is made.
    EXPECT_GT(scanned, 500u);
    EXPECT_TRUE(madeByTheDoor.contains("an HTTP request operation"));
    EXPECT_TRUE(madeByTheDoor.contains("a connection of the URL loader"));
    std::string list;
    for (const auto& place : outside)
        list += "\n  " + place;
    EXPECT_TRUE(outside.empty()) << "transfers made outside the session's HTTP client (core/session/MorvixHTTPClient): make them "
                                    "through one of its functions, which cap and count them:"
                                 << list;
}

} // namespace
