#pragma once
// The faces at sizes that the process has resolved for pango, and the bound on them.

#include "platform/graphics/FontCatalog.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace morvix::platform {

/// The first text laid out in a face at a new size costs pango some milliseconds (fontconfig's
/// substitution rules, matching and sorting, the face loaded at the size, its metrics measured
/// on a sample text), and pango keeps what it made of it for the rest of the process. Every
/// `Font` is drawn through this table: each face at each size is resolved once per process,
/// and its pango description and metrics are kept with it for every font of that face and size.
///
/// The pairs are bounded: once `kMaximumFonts` are resolved, or eight sizes of its face within
/// the same whole point (pango would compare such sizes one by one), a font of a new pair is
/// drawn as the nearest pair resolved instead (its stand-in): the same face at the nearest size,
/// else another face of its family, else a face of its traits, else any face, each at the
/// nearest size. Resolved pairs are never forgotten (pango forgets none either), so what the process
/// holds for fonts stays bounded whatever sizes a peer asks for. Sizes are told apart to
/// pango's unit, 1/1024 point.
///
/// Any thread: the table takes its own lock; the metrics take the font backend's.
class ResolvedFonts final {
public:
    struct Metrics {
        double ascent = 0;
        double descent = 0;
        double leading = 0;
    };

    /// One face at one size as pango draws it. Shared by the fonts drawn with it.
    class Entry final {
    public:
        Entry(FontFace face, double pointSize);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        const FontFace& face() const { return m_face; }
        double pointSize() const { return m_pointSize; }
        /// The size in pango's units (1/1024 point), by which sizes are told apart.
        int pangoSize() const { return m_pangoSize; }
        /// Handed to pango only while holding `FontBackend::lock()`.
        const PangoFontDescription* description() const { return m_description; }
        /// Measured by pango on first use, then kept. Takes `FontBackend::lock()`.
        const Metrics& metrics() const;

    private:
        FontFace m_face;
        double m_pointSize = 0;
        int m_pangoSize = 0;
        PangoFontDescription* m_description = nullptr;
        mutable std::optional<Metrics> m_metrics; // guarded by FontBackend::lock()
    };

    /// The entry for the face at the size: the one resolved before, a new one while fewer than
    /// `kMaximumFonts` are, else the stand-in (see the class comment).
    static std::shared_ptr<const Entry> resolve(const FontFace& face, double pointSize);

    /// A size in pango's units (1/1024 point), by which sizes are told apart.
    static int pangoSize(double pointSize);

    /// What the table did since the process started (or since `forgetForTesting`): the pairs
    /// resolved and the fonts given a stand-in.
    struct Statistics {
        std::size_t resolved = 0;
        std::size_t standIns = 0;
    };
    static Statistics statistics();
    /// Empties the table and its counts, so that a test starts from no pair resolved. Fonts
    /// already drawn keep their entries.
    static void forgetForTesting();

    /// A session's usual fonts are a few dozen pairs; this many take pango a second or so.
    static constexpr std::size_t kMaximumFonts = 256;

    ResolvedFonts() = delete;
};

} // namespace morvix::platform
