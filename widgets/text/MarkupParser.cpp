/*
 * Parses markup into attributed text by driving libxml2's SAX2 interface. `read` wraps the
 * fragment in a root element and routes element and character events through `ReaderHandlers` to
 * the parser's steps. Characters collect in a buffer, flushed as one run whenever an element
 * starts or ends, in the style atop a stack of open formatting. Each entry holds the style merged
 * from all formatting below it, and merged styles are cached by style below and formatting.
 * `parse` resets its per-call state first, so a parser can parse again.
 */
#include "widgets/text/MarkupParser.h"

#include "widgets/text/FontHelper.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>

namespace morvix {

using platform::AttributedString;
using platform::TextAttributes;

namespace {

// `context` is the `ReaderHandlers` that `read` passes to libxml2 as user data.
const MarkupParser::ReaderHandlers& handlersOf(void* context)
{
    return *static_cast<const MarkupParser::ReaderHandlers*>(context);
}

std::string qualifiedName(const xmlChar* localName, const xmlChar* prefix)
{
    std::string name = reinterpret_cast<const char*>(localName);
    if (!prefix)
        return name;
    // Built as "prefix:local", the name as written in the markup.
    return reinterpret_cast<const char*>(prefix) + (":" + name);
}

// The namespace URI, namespace declarations and attributes are ignored, so an element's attributes
// never reach the handlers.
void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
    int, int, const xmlChar**)
{
    if (const auto& handler = handlersOf(context).startElement)
        handler(qualifiedName(localName, prefix));
}

void endElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*)
{
    if (const auto& handler = handlersOf(context).endElement)
        handler(qualifiedName(localName, prefix));
}

void characters(void* context, const xmlChar* text, int length)
{
    if (const auto& handler = handlersOf(context).characters)
        handler(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

void ignoreMessage(void*, const char*, ...) { }

xmlSAXHandler makeHandler()
{
    xmlSAXHandler handler {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = startElement;
    handler.endElementNs = endElement;
    handler.characters = characters;
    // CDATA sections are not text of the markup; without this handler libxml2 would report
    // them as characters.
    handler.cdataBlock = [](void*, const xmlChar*, int) { };
    // Faults are reported by the result; nothing is printed.
    handler.serror = [](void*, xmlErrorPtr) { };
    // The older message callbacks are silenced as well, so libxml2 prints nothing through them
    // either.
    handler.warning = ignoreMessage;
    handler.error = ignoreMessage;
    handler.fatalError = ignoreMessage;
    return handler;
}

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

bool MarkupParser::read(std::string_view fragment, const ReaderHandlers& handlers)
{
    static std::once_flag once;
    // libxml2 is initialised once per process, before the first parse on any thread.
    std::call_once(once, [] { xmlInitParser(); });
    constexpr std::string_view open = "<xml>";
    constexpr std::string_view close = "</xml>";
    // libxml2 takes the length as an `int`: the fragment plus the 11 bytes of wrapping must fit,
    // so a fragment of `INT_MAX - 11` bytes is the longest read.
    if (fragment.size() > static_cast<std::size_t>(INT_MAX) - open.size() - close.size())
        return false;
    std::string document;
    document.reserve(open.size() + fragment.size() + close.size());
    document.append(open).append(fragment).append(close);
    xmlSAXHandler handler = makeHandler();
    // The callbacks only read through `handlersOf`, which casts back to const.
    void* context = const_cast<ReaderHandlers*>(&handlers);
    // A return of 0 from libxml2 means the document was read without a fault.
    return xmlSAXUserParseMemory(&handler, context, document.data(), static_cast<int>(document.size())) == 0;
}

MarkupParser::MarkupParser(platform::Font font, platform::Color color)
    : m_font(std::move(font))
    , m_color(color)
{
}

AttributedString MarkupParser::parse(std::string_view markup)
{
    m_string = {};
    m_buffer.clear();
    m_cut = false;
    m_mergedStyles.clear();
    // The base style is registered in the fresh string; its id is what cut text falls back to.
    m_baseStyle = m_string.style({ .font = m_font, .foregroundColor = m_color });
    // The bottom entry has no formatting and `popFormatting` never removes it, so `back()` is
    // always valid.
    m_attributesStack = { { std::nullopt, m_baseStyle } };
    ReaderHandlers handlers {
        [this](std::string name) { didStartElement(std::move(name)); },
        [this](std::string name) { didEndElement(std::move(name)); },
        [this](std::string_view characters) { foundCharacters(characters); },
    };
    if (read(markup, handlers)) {
        // Text after the last tag is still in the buffer.
        flushBuffer();
    } else {
        // What was read before the fault is dropped: the peer's text is shown as it came.
        m_string = AttributedString(std::string(markup), { .font = m_font, .foregroundColor = m_color });
        // The fallback is one run in the base style, so nothing counts as cut.
        m_cut = false;
    }
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_attributesStack.clear();
    removeLeadingSpaces(m_string);
    // The result is kept as long as the text shows: without the room it grew into.
    m_string.shrinkToFit();
    // `m_string` is left moved-from, and the next `parse` resets it first.
    return std::move(m_string);
}

void MarkupParser::didStartElement(std::string name)
{
    // Flushing before the stack changes keeps the text before the tag in the formatting it was
    // read under.
    flushBuffer();
    name = lowercased(std::move(name));
    if (name == "br") {
        // The line end joins the buffer and takes whatever style is open at the next flush.
        m_buffer += "\n";
        return;
    }
    if (auto formatting = formattingOf(name))
        pushFormatting(*formatting);
}

void MarkupParser::didEndElement(std::string name)
{
    flushBuffer();
    if (auto formatting = formattingOf(lowercased(std::move(name))))
        popFormatting(*formatting);
}

std::optional<MarkupParser::Formatting> MarkupParser::formattingOf(std::string_view name)
{
    if (name == "a")
        return Formatting::Link;
    if (name == "del")
        return Formatting::StrikeThrough;
    if (name == "ins")
        return Formatting::Underline;
    if (name == "b" || name == "strong")
        return Formatting::Bold;
    if (name == "i" || name == "em")
        return Formatting::Italic;
    if (name == "big")
        return Formatting::Big;
    if (name == "small")
        return Formatting::Small;
    return std::nullopt;
}

std::optional<TextAttributes> MarkupParser::attributeForElement(const std::string& name) const
{
    auto formatting = formattingOf(name);
    if (!formatting)
        return std::nullopt;
    switch (*formatting) {
    case Formatting::Link:
        return TextAttributes { .link = std::string() };
    case Formatting::StrikeThrough:
        return TextAttributes { .strikethroughStyle = 1 };
    case Formatting::Underline:
        return TextAttributes { .underlineStyle = 1 };
    case Formatting::Bold:
        // Bold and italic are made from the base font alone, not from the fonts of the formatting
        // below.
        return TextAttributes { .font = FontHelper::getFont({ m_font.familyName() }, m_font.pointSize(), true, false) };
    case Formatting::Italic:
        return TextAttributes { .font = FontHelper::getFont({ m_font.familyName() }, m_font.pointSize(), false, true) };
    case Formatting::Big:
        // With a 14-point base, "big" gives 17.5 points and "small" 10.5.
        return TextAttributes { .font = m_font.withSize(m_font.pointSize() * 1.25) };
    case Formatting::Small:
        return TextAttributes { .font = m_font.withSize(m_font.pointSize() * 0.75) };
    }
    return std::nullopt;
}

const TextAttributes& MarkupParser::attributesOf(Formatting formatting)
{
    auto& attributes = m_formattings[static_cast<std::size_t>(formatting)];
    if (!attributes) {
        // The names follow the order of `Formatting`, which indexes them.
        static constexpr const char* kNames[kFormattings] = { "a", "del", "ins", "b", "i", "big", "small" };
        attributes = attributeForElement(kNames[static_cast<std::size_t>(formatting)]);
    }
    return *attributes;
}

void MarkupParser::pushFormatting(Formatting formatting)
{
    // The style of the open formatting merged is worked out once for each style and element:
    // markup that opens an element around every character costs no merging per character.
    AttributedString::Style below = m_attributesStack.back().merged;
    // Style 2 with Bold (3) below it goes to slot 2 * 7 + 3 = 17.
    std::size_t slot = std::size_t(below) * kFormattings + static_cast<std::size_t>(formatting);
    if (slot >= m_mergedStyles.size())
        m_mergedStyles.resize(slot + 1);
    if (!m_mergedStyles[slot]) {
        // The element's attributes are merged onto those of the style below, and the result is
        // registered as a style of its own.
        TextAttributes merged = m_string.attributesOfStyle(below).mergedWith(attributesOf(formatting));
        m_mergedStyles[slot] = m_string.style(merged);
    }
    m_attributesStack.push_back({ formatting, *m_mergedStyles[slot] });
}

void MarkupParser::popFormatting(Formatting formatting)
{
    // The topmost entry of the element's formatting goes; the base at the bottom never does.
    // Well-formed markup closes the element opened last, so the search ends at the top.
    for (std::size_t index = m_attributesStack.size(); index > 1; --index) {
        if (m_attributesStack[index - 1].formatting == formatting) {
            // An entry under the top can go when closings cross; entries above it keep the merged
            // style they were pushed with.
            m_attributesStack.erase(m_attributesStack.begin() + static_cast<std::ptrdiff_t>(index - 1));
            return;
        }
    }
}

void MarkupParser::flushBuffer()
{
    if (m_buffer.empty())
        return;
    AttributedString::Style style = m_attributesStack.back().merged;
    // With one run left of the most a label keeps, the rest of the text takes the base
    // formatting, and joins one run.
    bool full = m_string.runs().size() + 1 >= kMostRuns;
    if (full && style != m_baseStyle) {
        m_cut = true;
        style = m_baseStyle;
    }
    m_string.appendInStyle(m_buffer, style);
    m_buffer.clear();
}

void MarkupParser::removeLeadingSpaces(AttributedString& text)
{
    std::size_t count = 0;
    // Only ' ' is counted; tabs and line ends at the start stay.
    while (count < text.length() && text.string()[count] == ' ')
        ++count;
    text.erase(0, count);
}

} // namespace morvix
