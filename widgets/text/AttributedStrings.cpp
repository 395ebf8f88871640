/*
 * Builds attributed text for the text widgets. Markup goes through a `MarkupParser` over a base
 * font and colour. Attributed text already built is copied and given a new font and colour over
 * its whole length. Markup can also be reduced to plain text by `MarkupPurger`. When parsing cut
 * formatting, the warning goes through state local to `tellOfCutFormatting` that every call
 * shares.
 */
#include "widgets/text/AttributedStrings.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/objects/RemoteObject.h"
#include "platform/foundation/Format.h"
#include "widgets/text/MarkupParser.h"
#include "widgets/text/MarkupPurger.h"

#include <memory>
#include <mutex>

namespace morvix {

using platform::AttributedString;

namespace {

// The bound is the same for every object: a session hears of it once, from the first object to
// meet it, however many follow.
void tellOfCutFormatting(const RemoteObject& shownBy)
{
    static std::mutex mutex;
    static std::weak_ptr<ClientContext> told; // guarded by `mutex`
    auto client = shownBy.client();
    if (!client)
        return;
    {
        std::lock_guard lock(mutex);
        // Neither ordering the other under `owner_before` means both share one control block, so
        // this matches the session warned last. Only that one session is remembered, so sessions
        // taking turns each hear again.
        if (!told.owner_before(client) && !client.owner_before(told))
            return;
        told = client;
    }
    // The log call runs after the lock is released, so logging holds no lock.
    client->log(LogEntry(platform::format("%@: the markup has more formatting than the %@ runs kept; the rest of its text "
                                          "shows in the base font and colour",
                             shownBy.objectId(), MarkupParser::kMostRuns),
        LogEntry::Type::Warning));
}

} // namespace

std::optional<AttributedString> AttributedStrings::attributedStringFromMarkupString(
    const std::optional<std::string>& markup, const std::optional<platform::Font>& font,
    const std::optional<platform::Color>& color, const RemoteObject* shownBy)
{
    if (!markup)
        return std::nullopt;
    MarkupParser parser(font.value_or(platform::Font::system(kSystemFontSize)), color.value_or(platform::Color::black()));
    AttributedString parsed = parser.parse(*markup);
    // Without `shownBy` a cut goes unreported, though the result is cut all the same.
    if (parser.isCut() && shownBy)
        tellOfCutFormatting(*shownBy);
    return parsed;
}

std::optional<AttributedString> AttributedStrings::attributedString(const std::optional<AttributedString>& text,
    const std::optional<platform::Font>& font, const std::optional<platform::Color>& color)
{
    if (!text)
        return std::nullopt;
    // The caller's text is left as it is; the font and colour go onto the copy, from offset 0 over
    // its whole length.
    AttributedString copy = *text;
    if (font)
        replaceFont(*font, copy, 0, copy.length());
    if (color)
        replaceColor(*color, copy, 0, copy.length());
    return copy;
}

void AttributedStrings::replaceFont(const platform::Font& font, AttributedString& text, std::size_t location,
    std::size_t length)
{
    text.setFont(font, location, length);
}

void AttributedStrings::replaceColor(const platform::Color& color, AttributedString& text, std::size_t location,
    std::size_t length)
{
    text.setForegroundColor(color, location, length);
}

std::optional<std::string> AttributedStrings::stringFromMarkupString(const std::optional<std::string>& markup)
{
    if (!markup)
        return std::nullopt;
    return MarkupPurger().purge(*markup);
}

} // namespace morvix
