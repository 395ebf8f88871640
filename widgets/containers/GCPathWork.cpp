/*
 * Counts what rasterising the current path will cost. `add` folds each path call into three
 * running figures: a segment count, the pixel rows its legs cross (clamped to the bitmap's height)
 * and a bounding box. `fillCost` and `strokeCost` turn these into one number. `setBitmap` has to
 * come first, since the row clamp and the pixel counts use the size it stores, and it also empties
 * the counts.
 */
#include "widgets/containers/GCPathWork.h"

#include <algorithm>
#include <cmath>

namespace morvix {

using platform::Point;
using platform::Rect;

void GCPathWork::setBitmap(double pixelWidth, double pixelHeight)
{
    m_width = pixelWidth;
    m_height = pixelHeight;
    clear();
}

void GCPathWork::clear()
{
    m_segments = 0;
    m_rows = 0;
    m_box.reset();
}

void GCPathWork::cover(Point point)
{
    // A non-finite point leaves the box as it is, so one NaN or infinite coordinate cannot spread
    // into the box's edges.
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    if (!m_box) {
        m_box = Rect(point.x, point.y, 0, 0);
        return;
    }
    double left = std::min(m_box->x(), point.x);
    double top = std::min(m_box->y(), point.y);
    m_box = Rect(left, top, std::max(m_box->maxX(), point.x) - left, std::max(m_box->maxY(), point.y) - top);
}

void GCPathWork::add(std::size_t segments, std::optional<Point> from, const std::vector<Point>& through, std::optional<Rect> box)
{
    // A leg costs the rows it crosses inside the bitmap: the rasteriser clips the rest away.
    auto row = [this](double y) { return std::isfinite(y) ? std::clamp(y, 0.0, m_height) : (y > 0 ? m_height : 0.0); };
    // Example with a height of 100: a leg from y = -50 to y = 30 counts row(30) - row(-50) = 30 -
    // 0 = 30 rows. An infinite y counts as the edge on its side, and NaN counts as 0.
    std::optional<Point> last = from;
    for (Point point : through) {
        if (last)
            m_rows += std::abs(row(point.y) - row(last->y));
        cover(point);
        last = point;
    }
    // The start point widens the box even when `through` is empty.
    if (from)
        cover(*from);
    if (box) {
        // Round a box, an arc's edges go down and up again.
        m_rows += 2 * (row(box->maxY()) - row(box->y()));
        cover(box->origin);
        cover({ box->maxX(), box->maxY() });
    }
    m_segments += segments;
    // Each segment also adds one row, so a flat horizontal leg still costs 1.
    m_rows += double(segments);
}

double GCPathWork::pixelsInside(const Rect& box) const
{
    double width = std::clamp(box.maxX(), 0.0, m_width) - std::clamp(box.x(), 0.0, m_width);
    double height = std::clamp(box.maxY(), 0.0, m_height) - std::clamp(box.y(), 0.0, m_height);
    return width * height;
}

double GCPathWork::fillCost() const
{
    // Example: 10 rows and a 100 by 100 box fully inside the bitmap give 10 + 10000 / 2048 ≈ 14.9.
    return m_rows + (m_box ? pixelsInside(*m_box) / kPixelsPerRow : 0);
}

double GCPathWork::strokeCost(double lineWidth) const
{
    // A NaN or infinite width counts as the bitmap's height, and clamping keeps any width within 0
    // to that height.
    double width = std::isfinite(lineWidth) ? std::clamp(lineWidth, 0.0, m_height) : m_height;
    double pixels = m_box ? pixelsInside(m_box->insetBy(-width / 2, -width / 2)) : 0;
    // Example: 10 rows, 2 segments and width 4, with a 10 by 10 box grown to 14 by 14 = 196
    // pixels, give 2 × (10 + 8) + 196 / 2048 ≈ 36.1.
    return 2 * (m_rows + double(m_segments) * width) + pixels / kPixelsPerRow;
}

} // namespace morvix
