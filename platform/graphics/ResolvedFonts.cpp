#include "platform/graphics/ResolvedFonts.h"

#include "platform/graphics/FontBackend.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <tuple>
#include <utility>

namespace morvix::platform {

namespace {

PangoStretch stretchForWidth(int width)
{
    struct Step {
        int width;
        PangoStretch stretch;
    };
    static constexpr Step steps[] = {
        { FC_WIDTH_ULTRACONDENSED, PANGO_STRETCH_ULTRA_CONDENSED },
        { FC_WIDTH_EXTRACONDENSED, PANGO_STRETCH_EXTRA_CONDENSED },
        { FC_WIDTH_CONDENSED, PANGO_STRETCH_CONDENSED },
        { FC_WIDTH_SEMICONDENSED, PANGO_STRETCH_SEMI_CONDENSED },
        { FC_WIDTH_NORMAL, PANGO_STRETCH_NORMAL },
        { FC_WIDTH_SEMIEXPANDED, PANGO_STRETCH_SEMI_EXPANDED },
        { FC_WIDTH_EXPANDED, PANGO_STRETCH_EXPANDED },
        { FC_WIDTH_EXTRAEXPANDED, PANGO_STRETCH_EXTRA_EXPANDED },
        { FC_WIDTH_ULTRAEXPANDED, PANGO_STRETCH_ULTRA_EXPANDED },
    };
    const Step* best = &steps[4];
    for (const auto& step : steps) {
        if (std::abs(step.width - width) < std::abs(best->width - width))
            best = &step;
    }
    return best->stretch;
}

PangoStyle styleForSlant(int slant)
{
    if (slant == FC_SLANT_ITALIC)
        return PANGO_STYLE_ITALIC;
    if (slant == FC_SLANT_OBLIQUE)
        return PANGO_STYLE_OBLIQUE;
    return PANGO_STYLE_NORMAL;
}

// Fontconfig hashes a size by its whole points, so that pango's tables of patterns and fonts
// hold every size of a face within one point under one hash and compare them one by one: a face
// resolves at most this many sizes within one point, the others drawing as the nearest of them.
constexpr std::size_t kMostSizesInOnePoint = 8;

// The pairs resolved, by face name and size in pango units. Kept for the life of the process,
// like what pango made of them, so that fonts may be drawn on any thread until its end.
struct Table {
    std::mutex mutex; // guards everything below
    std::map<std::string, std::map<int, std::shared_ptr<const ResolvedFonts::Entry>>> faces;
    std::size_t count = 0;
    ResolvedFonts::Statistics statistics;
};

Table& table()
{
    static Table* table = new Table;
    return *table;
}

// The resolved pair nearest to the face at the size: the same face first, then its family,
// then its traits, then the nearest size.
std::shared_ptr<const ResolvedFonts::Entry> nearest(const Table& table, const FontFace& face, int pangoSize)
{
    std::shared_ptr<const ResolvedFonts::Entry> best;
    std::tuple<bool, bool, bool, long long> bestDistance {};
    for (const auto& [name, sizes] : table.faces) {
        for (const auto& [size, entry] : sizes) {
            const FontFace& other = entry->face();
            std::tuple<bool, bool, bool, long long> distance { name != face.faceName, other.familyName != face.familyName,
                other.isBold() != face.isBold() || other.isItalic() != face.isItalic(), std::llabs((long long)size - pangoSize) };
            if (!best || distance < bestDistance) {
                best = entry;
                bestDistance = distance;
            }
        }
    }
    return best;
}

// How many sizes of the face are resolved within the whole point that `pangoSize` falls in.
std::size_t sizesInOnePoint(const std::map<int, std::shared_ptr<const ResolvedFonts::Entry>>& sizes, int pangoSize)
{
    int point = pangoSize / PANGO_SCALE * PANGO_SCALE;
    return std::size_t(std::distance(sizes.lower_bound(point), sizes.lower_bound(point + PANGO_SCALE)));
}

} // namespace

ResolvedFonts::Entry::Entry(FontFace face, double pointSize)
    : m_face(std::move(face))
    , m_pointSize(pointSize)
    , m_pangoSize(ResolvedFonts::pangoSize(pointSize))
    , m_description(pango_font_description_new())
{
    pango_font_description_set_family(m_description, m_face.familyName.c_str());
    pango_font_description_set_weight(m_description, static_cast<PangoWeight>(FcWeightToOpenType(m_face.weight)));
    pango_font_description_set_style(m_description, styleForSlant(m_face.slant));
    pango_font_description_set_stretch(m_description, stretchForWidth(m_face.width));
    pango_font_description_set_size(m_description, m_pangoSize);
}

ResolvedFonts::Entry::~Entry()
{
    pango_font_description_free(m_description);
}

const ResolvedFonts::Metrics& ResolvedFonts::Entry::metrics() const
{
    auto lock = FontBackend::lock();
    if (m_metrics)
        return *m_metrics;
    PangoFontMetrics* pangoMetrics = pango_context_get_metrics(FontBackend::context(), m_description, nullptr);
    Metrics metrics;
    metrics.ascent = double(pango_font_metrics_get_ascent(pangoMetrics)) / PANGO_SCALE;
    metrics.descent = double(pango_font_metrics_get_descent(pangoMetrics)) / PANGO_SCALE;
    double height = double(pango_font_metrics_get_height(pangoMetrics)) / PANGO_SCALE;
    metrics.leading = std::max(0.0, height - metrics.ascent - metrics.descent);
    pango_font_metrics_unref(pangoMetrics);
    m_metrics = metrics;
    return *m_metrics;
}

std::shared_ptr<const ResolvedFonts::Entry> ResolvedFonts::resolve(const FontFace& face, double pointSize)
{
    Table& table = platform::table();
    int size = ResolvedFonts::pangoSize(pointSize);
    std::lock_guard lock(table.mutex);
    auto& sizes = table.faces[face.faceName];
    if (auto found = sizes.find(size); found != sizes.end())
        return found->second;
    if (table.count >= kMaximumFonts || sizesInOnePoint(sizes, size) >= kMostSizesInOnePoint) {
        if (sizes.empty())
            table.faces.erase(face.faceName);
        if (auto standIn = nearest(table, face, size)) {
            ++table.statistics.standIns;
            return standIn;
        }
    }
    auto entry = std::make_shared<const Entry>(face, pointSize);
    table.faces[face.faceName].emplace(size, entry);
    ++table.count;
    ++table.statistics.resolved;
    return entry;
}

int ResolvedFonts::pangoSize(double pointSize)
{
    return static_cast<int>(std::lround(pointSize * PANGO_SCALE));
}

ResolvedFonts::Statistics ResolvedFonts::statistics()
{
    Table& table = platform::table();
    std::lock_guard lock(table.mutex);
    return table.statistics;
}

void ResolvedFonts::forgetForTesting()
{
    Table& table = platform::table();
    std::lock_guard lock(table.mutex);
    table.faces.clear();
    table.count = 0;
    table.statistics = {};
}

} // namespace morvix::platform
