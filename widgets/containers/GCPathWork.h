#pragma once
// What drawing the current path of a drawing context costs, counted as the path is built.

#include "platform/graphics/Point.h"
#include "platform/graphics/Rect.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace morvix {

/// Counts the current path of a `GC` as its operations build it, in the bitmap's device pixels:
/// its segments, the pixel rows its edges span (each leg counted within the bitmap's height, and
/// one more per segment) and the box it covers. The rasteriser's work for a fill or a stroke
/// grows with these, and faster still where the path crosses itself, so they bound what one
/// operation list may draw. A value; used on the main thread like its context.
class GCPathWork final {
public:
    /// Pixels composited that weigh as much as one row of an edge.
    static constexpr double kPixelsPerRow = 2048;

    /// The bitmap the path is drawn into, in pixels; the path is cleared.
    void setBitmap(double pixelWidth, double pixelHeight);
    /// An empty path.
    void clear();

    std::size_t segments() const { return m_segments; }
    /// Counts `segments` segments of a path call whose edges run through `through`, from `from`
    /// (the current point before the call, when the call draws a line from it), with `box` (an
    /// arc's) covered besides. Points are in device pixels.
    void add(std::size_t segments, std::optional<platform::Point> from, const std::vector<platform::Point>& through,
        std::optional<platform::Rect> box = std::nullopt);
    /// The work of filling the path: its rows, and its box's pixels inside the bitmap.
    double fillCost() const;
    /// The work of stroking it with a line `lineWidth` pixels wide: both sides of every edge,
    /// each at least as tall as the line is wide, and the box grown by the line.
    double strokeCost(double lineWidth) const;

private:
    void cover(platform::Point point);
    /// The pixels of `box` inside the bitmap.
    double pixelsInside(const platform::Rect& box) const;

    double m_width = 0;
    double m_height = 0;
    std::size_t m_segments = 0;
    double m_rows = 0;
    std::optional<platform::Rect> m_box;
};

} // namespace morvix
