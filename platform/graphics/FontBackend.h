#pragma once
// The one pango context that fonts and text layouts share.

#include <cstddef>
#include <mutex>

typedef struct _PangoContext PangoContext;

namespace morvix::platform {

/// Owns the process's pango font map and context, set to 72 dots per inch (so that a point is
/// one user unit) with hinting and metric hinting off and glyph positions unrounded, so that
/// measured widths are fractional and do not depend on the output device. Pango is not
/// thread-safe: every use of the context, and of fonts and layouts made from it, happens while
/// holding `lock()`. The font map keeps every fontset it loads (see `fontsetsLoaded`). Any thread.
class FontBackend final {
public:
    /// Held by every caller of `context()`; recursive, so that a layout may query fonts.
    static std::unique_lock<std::recursive_mutex> lock();
    /// The shared context, made on first use. Only while holding `lock()`.
    static PangoContext* context();
    /// The fontsets (a description's face and the faces that stand in for its missing
    /// characters) that pango was asked to load since the process started. Each is kept for
    /// the process, so a description laid out again is not looked up again: tests count them.
    static std::size_t fontsetsLoaded();

    FontBackend() = delete;
};

} // namespace morvix::platform
