#include "platform/graphics/FontBackend.h"

#include "platform/graphics/ResolvedFonts.h"

#include <pango/pangocairo.h>

#include <atomic>
#include <unordered_map>

namespace morvix::platform {

namespace {

std::recursive_mutex& backendMutex()
{
    static std::recursive_mutex mutex; // guards the pango font map and context
    return mutex;
}

// ---- A font map that keeps the fontsets it loads ----
//
// Pango's fontconfig font map keeps only the last 128 or so fontsets it loaded; every other
// description it is asked for again runs fontconfig's substitution rules anew, a millisecond
// or more on the main thread, so that texts cycling through a few hundred fonts paid that for
// every label. This font map hands every call to pango's and keeps each fontset it loads, for
// the life of the process. What it keeps is bounded: the descriptions laid out are those of the
// fonts resolved (`ResolvedFonts`), each merged with the context's defaults; past a few times
// their number, fontsets are loaded through pango's cache as before. Used only under the
// backend's lock.

struct FontsetKey {
    PangoFontDescription* description;
    PangoLanguage* language;
};

struct FontsetKeyHash {
    std::size_t operator()(const FontsetKey& key) const
    {
        return pango_font_description_hash(key.description) ^ std::hash<const void*>()(key.language);
    }
};

struct FontsetKeyEqual {
    bool operator()(const FontsetKey& a, const FontsetKey& b) const
    {
        return a.language == b.language && pango_font_description_equal(a.description, b.description);
    }
};

constexpr std::size_t kMostKeptFontsets = 4 * ResolvedFonts::kMaximumFonts;

std::atomic<std::size_t> s_fontsetsLoaded = 0;

struct KeepingFontMap {
    PangoFontMap parent;
    PangoFontMap* pango;
    std::unordered_map<FontsetKey, PangoFontset*, FontsetKeyHash, FontsetKeyEqual>* fontsets;
};

struct KeepingFontMapClass {
    PangoFontMapClass parent;
};

PangoFontMap* pangoOf(PangoFontMap* fontMap)
{
    return reinterpret_cast<KeepingFontMap*>(fontMap)->pango;
}

PangoFontset* loadFontset(PangoFontMap* fontMap, PangoContext* context, const PangoFontDescription* description, PangoLanguage* language)
{
    auto* self = reinterpret_cast<KeepingFontMap*>(fontMap);
    FontsetKey key { const_cast<PangoFontDescription*>(description), language };
    if (auto found = self->fontsets->find(key); found != self->fontsets->end())
        return PANGO_FONTSET(g_object_ref(found->second));
    PangoFontset* fontset = pango_font_map_load_fontset(self->pango, context, description, language);
    s_fontsetsLoaded.fetch_add(1, std::memory_order_relaxed);
    if (fontset && self->fontsets->size() < kMostKeptFontsets)
        self->fontsets->emplace(FontsetKey { pango_font_description_copy(description), language }, PANGO_FONTSET(g_object_ref(fontset)));
    return fontset;
}

PangoFont* loadFont(PangoFontMap* fontMap, PangoContext* context, const PangoFontDescription* description)
{
    return pango_font_map_load_font(pangoOf(fontMap), context, description);
}

void listFamilies(PangoFontMap* fontMap, PangoFontFamily*** families, int* count)
{
    pango_font_map_list_families(pangoOf(fontMap), families, count);
}

guint serial(PangoFontMap* fontMap)
{
    return pango_font_map_get_serial(pangoOf(fontMap));
}

void changed(PangoFontMap* fontMap)
{
    pango_font_map_changed(pangoOf(fontMap));
}

PangoFontFamily* family(PangoFontMap* fontMap, const char* name)
{
    return pango_font_map_get_family(pangoOf(fontMap), name);
}

PangoFontFace* face(PangoFontMap* fontMap, PangoFont* font)
{
    PangoFontMap* pango = pangoOf(fontMap);
    auto* pangoClass = PANGO_FONT_MAP_GET_CLASS(pango);
    return pangoClass->get_face ? pangoClass->get_face(pango, font) : nullptr;
}

void initClass(gpointer klass, gpointer)
{
    auto* fontMapClass = static_cast<PangoFontMapClass*>(klass);
    fontMapClass->load_fontset = loadFontset;
    fontMapClass->load_font = loadFont;
    fontMapClass->list_families = listFamilies;
    fontMapClass->get_serial = serial;
    fontMapClass->changed = changed;
    fontMapClass->get_family = family;
    fontMapClass->get_face = face;
}

GType keepingFontMapType()
{
    static GType type = g_type_register_static_simple(PANGO_TYPE_FONT_MAP, "MorvixKeepingFontMap", sizeof(KeepingFontMapClass),
        initClass, sizeof(KeepingFontMap), nullptr, GTypeFlags(0));
    return type;
}

// Never finalized: the shared context keeps it for the life of the process.
PangoFontMap* newKeepingFontMap()
{
    auto* self = static_cast<KeepingFontMap*>(g_object_new(keepingFontMapType(), nullptr));
    self->pango = pango_cairo_font_map_new();
    self->fontsets = new std::unordered_map<FontsetKey, PangoFontset*, FontsetKeyHash, FontsetKeyEqual>;
    return &self->parent;
}

PangoContext* makeContext()
{
    PangoFontMap* fontMap = newKeepingFontMap();
    PangoContext* context = pango_font_map_create_context(fontMap);
    g_object_unref(fontMap); // the context keeps its font map alive
    pango_cairo_context_set_resolution(context, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

} // namespace

std::unique_lock<std::recursive_mutex> FontBackend::lock()
{
    return std::unique_lock(backendMutex());
}

PangoContext* FontBackend::context()
{
    // Kept for the life of the process, like the font map it holds.
    static PangoContext* context = makeContext();
    return context;
}

std::size_t FontBackend::fontsetsLoaded()
{
    return s_fontsetsLoaded.load(std::memory_order_relaxed);
}

} // namespace morvix::platform
