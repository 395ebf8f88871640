#include "platform/graphics/Font.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace morvix::platform {

namespace {

double clampedSize(double pointSize)
{
    if (!(pointSize > 0)) // also catches NaN
        return 0;
    return std::min(pointSize, Font::kMaximumPointSize);
}

// How well a face fits a wish for traits and width; lower is better.
int traitDistance(const FontFace& face, FontTraits traits, int width)
{
    int wantedWeight = traits.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    return std::abs(face.width - width) * 1000 + std::abs(face.weight - wantedWeight);
}

// Faces the library asks for by name that Linux does not ship, each with the installed face that
// stands in for it: the developer console's monospaced faces become DejaVu Sans Mono.
constexpr std::pair<std::string_view, std::string_view> kFaceStandIns[] = {
    { "Menlo-Regular", "DejaVuSansMono" },
    { "Menlo-Bold", "DejaVuSansMono-Bold" },
};

const FontFace* installedFace(const std::string& faceName)
{
    const auto& catalog = FontCatalog::installed();
    if (const FontFace* face = catalog.face(faceName))
        return face;
    for (const auto& [name, standIn] : kFaceStandIns) {
        if (name == faceName)
            return catalog.face(std::string(standIn));
    }
    return nullptr;
}

} // namespace

Font::Font(FontFace face, double pointSize)
    : m_face(std::move(face))
    , m_pointSize(clampedSize(pointSize))
    , m_drawing(std::make_shared<Drawing>())
{
}

const ResolvedFonts::Entry& Font::drawn() const
{
    // Resolved on first use rather than when made: fonts are made on the way to others (a
    // face before its bold variant) that are never drawn.
    std::call_once(m_drawing->resolved, [this] { m_drawing->entry = ResolvedFonts::resolve(m_face, m_pointSize); });
    return *m_drawing->entry;
}

bool Font::isStandIn() const
{
    const auto& entry = drawn();
    return entry.face().faceName != m_face.faceName || entry.pangoSize() != ResolvedFonts::pangoSize(m_pointSize);
}

std::optional<Font> Font::withName(const std::string& faceName, double pointSize)
{
    const FontFace* face = installedFace(faceName);
    if (!face)
        return std::nullopt;
    return Font(*face, pointSize);
}

Font Font::system(double pointSize, FontTraits traits)
{
    Font plain(FontCatalog::installed().preferredBodyFace(), pointSize);
    return plain.withTraits(traits).value_or(plain);
}

std::optional<Font> Font::withTraits(FontTraits traits) const
{
    if (this->traits() == traits)
        return *this;
    const FontFace* best = nullptr;
    for (const FontFace* face : FontCatalog::installed().faces(m_face.familyName)) {
        if (face->isBold() != traits.bold || face->isItalic() != traits.italic)
            continue;
        if (!best || traitDistance(*face, traits, m_face.width) < traitDistance(*best, traits, m_face.width))
            best = face;
    }
    if (!best)
        return std::nullopt;
    return Font(*best, m_pointSize);
}

Font Font::withSize(double pointSize) const
{
    return Font(m_face, pointSize);
}

bool Font::operator==(const Font& other) const
{
    return m_face.faceName == other.m_face.faceName && m_face.familyName == other.m_face.familyName
        && m_pointSize == other.m_pointSize && traits() == other.traits();
}

double Font::ascent() const
{
    return drawn().metrics().ascent;
}

double Font::descent() const
{
    return drawn().metrics().descent;
}

double Font::leading() const
{
    return drawn().metrics().leading;
}

} // namespace morvix::platform
