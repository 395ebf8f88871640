/*
 * A remote drawing context that draws canvas-style operation lists into an offscreen bitmap whose
 * pixel size is the requested point size times the screen scale. "init" flushes the draw queue and
 * then sizes the bitmap against the session's pixel budget and sets colours, text settings and
 * font. "draw" adds lists to a draw queue whose callback runs each list on this object under the
 * monitor lock and then tells a parent Canvas that its content changed. Each operation is a list
 * whose first element names a member in a static table; unknown names are skipped, and malformed
 * arguments raise an incorrect-parameter exception. Path segments and fill or stroke work are
 * counted against bounds, and saved states against both a per-context stack and a session budget.
 */
#include "widgets/containers/GC.h"

#include "core/base/LogEntry.h"
#include "core/base/Strings.h"
#include "core/objects/ClientContext.h"
#include "core/objects/RemoteException.h"
#include "core/objects/TypeConverter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/WireNumber.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Screen.h"
#include "widgets/containers/Canvas.h"
#include "widgets/containers/GCDrawQueue.h"
#include "widgets/text/CoreTexts.h"
#include "widgets/text/FontHelper.h"
#include "widgets/text/FontResolver.h"
#include "widgets/text/Mnemonics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace morvix {

using platform::Value;

namespace {

// One full turn in radians, the most an arc may sweep.
constexpr double kFullTurn = 2 * std::numbers::pi;
// The largest magnitude a drawing number may have: it is drawn in single precision.
constexpr double kLargestSingle = std::numeric_limits<float>::max();

// An arc sweeps at most one full turn in its direction, as on a canvas.
double clampedEndAngle(double start, double end, platform::ArcDirection direction)
{
    // Example: start 0 and end 10 with increasing angles sweep more than 6.283, so the end becomes
    // 0 + 2π; an end below the start in this direction passes through unchanged.
    if (direction == platform::ArcDirection::IncreasingAngle)
        return end - start >= kFullTurn ? start + kFullTurn : end;
    return start - end >= kFullTurn ? start - kFullTurn : end;
}

platform::ArcDirection arcDirection(bool anticlockwise)
{
    return anticlockwise ? platform::ArcDirection::DecreasingAngle : platform::ArcDirection::IncreasingAngle;
}

bool isLineBreak(char32_t character)
{
    // Matches LF, VT, FF and CR (0x0A to 0x0D), NEL, and the Unicode line and paragraph
    // separators.
    return (character >= 0x0A && character <= 0x0D) || character == 0x85 || character == 0x2028 || character == 0x2029;
}

// The text cut at every line-break character; CR LF gives an empty line between the two.
std::vector<std::string> splitLines(const std::string& text)
{
    // Starts with one empty line, so empty text gives one empty line and a trailing break gives a
    // trailing empty line; "a\r\nb" gives "a", "", "b".
    std::vector<std::string> lines(1);
    for (std::size_t index = 0; index < text.size();) {
        auto byte = static_cast<unsigned char>(text[index]);
        // The lead byte alone decides how many bytes the character takes.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // Clamped so that a sequence cut short at the end of the string is never read past it.
        length = std::min(length, text.size() - index);
        // Four-byte sequences are not decoded: the lead byte, 0xF0 or more, matches no line break,
        // so they are copied as they are.
        char32_t character = byte;
        if (length == 2)
            character = ((byte & 0x1F) << 6) | (text[index + 1] & 0x3F);
        else if (length == 3)
            character = ((byte & 0x0F) << 12) | ((text[index + 1] & 0x3F) << 6) | (text[index + 2] & 0x3F);
        if (isLineBreak(character))
            lines.emplace_back();
        else
            lines.back().append(text, index, length);
        index += length;
    }
    return lines;
}

} // namespace

// The scale is read once, here, and fixes how many pixels one point takes for every later "init".
GC::GC(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_scale(platform::Screen::main().scale())
{
    // "init" goes through the queue flush first, so lists sent before it are not left waiting
    // behind the new bitmap.
    registerSelector(&GC::initializeAfterWaitingLists, "init");
    registerSelector(&GC::draw, "draw");
    // The two shares tie this context's bitmap pixels and saved states to sums kept for the whole
    // session.
    if (auto session = this->client()) {
        m_bitmapPixels = session->sessionBudget()->share(platform::SessionBudget::Resource::BitmapPixels);
        m_savedStates = session->sessionBudget()->share(platform::SessionBudget::Resource::SavedStates);
    }
}

GC::~GC() = default;

// Null while there is no bitmap; operations still check their arguments before testing this, so
// bad arguments raise even then.
platform::GraphicsContext* GC::context() const
{
    return m_bitmap ? &m_bitmap->context() : nullptr;
}

platform::Size GC::size() const
{
    // The requested size is kept in m_size even when no bitmap was made, but it is reported only
    // while a bitmap exists.
    return m_bitmap ? m_size : platform::Size {};
}

std::shared_ptr<platform::Image> GC::image() const
{
    // Takes the same lock as runOperations and applyTo, so no image is taken while a list is
    // halfway drawn.
    std::lock_guard lock(m_monitor);
    return m_bitmap ? m_bitmap->image(m_scale) : nullptr;
}

void GC::initialize(const Value* properties)
{
    // Missing keys, or properties that are not an object, yield this null value, so lookups can be
    // chained without checks.
    static const Value kNone;
    auto get = [&](const char* key) -> const Value& {
        if (!properties || !properties->is_object() || !properties->contains(key))
            return kNone;
        return (*properties)[key];
    };
    // A missing or non-numeric width becomes 0, which fails the fit test below and leaves no
    // bitmap.
    float width = platform::WireNumber::singlePrecision(platform::numberValue(get("width")).value_or(0));
    float height = platform::WireNumber::singlePrecision(platform::numberValue(get("height")).value_or(0));
    // Example: 100.5 points at scale 2 truncate to 201 pixels.
    double pixelWidth = std::trunc(width * m_scale);
    double pixelHeight = std::trunc(height * m_scale);
    // Non-finite sizes, sides under one pixel or above kMaxSide, and areas above kMaxPixels all
    // give no bitmap.
    bool fits = std::isfinite(pixelWidth) && std::isfinite(pixelHeight) && pixelWidth >= 1 && pixelHeight >= 1
        && pixelWidth <= platform::Image::kMaxSide && pixelHeight <= platform::Image::kMaxSide
        && pixelWidth * pixelHeight <= double(platform::Image::kMaxPixels);
    // The new bitmap replaces this context's old one in the session's sum; refused, the old
    // bitmap stays as it was.
    auto pixels = fits ? static_cast<std::uint64_t>(pixelWidth * pixelHeight) : 0;
    // Asking for 0 pixels when the size does not fit lowers this context's share; a refusal raises
    // before the old bitmap is touched.
    if (!m_bitmapPixels.resize(pixels)) {
        RemoteException::throwIncorrectParameter("GC %@ init: a bitmap of %@ pixels would take the session's bitmaps past %@ pixels",
            objectId(), static_cast<long long>(pixels), static_cast<long long>(m_bitmapPixels.limit()));
    }
    // The path bookkeeping is reset to the new pixel bounds, so a path begun on the old bitmap is
    // not counted on.
    m_bitmap.reset();
    m_pathWork.setBitmap(fits ? pixelWidth : 0, fits ? pixelHeight : 0);
    m_pathFull = false;
    if (fits)
        m_bitmap = std::make_unique<platform::BitmapContext>(int(pixelWidth), int(pixelHeight));
    // A bitmap context that could not be made counts as none.
    if (m_bitmap && !m_bitmap->isValid())
        m_bitmap.reset();
    if (!m_bitmap) {
        // With no bitmap, the share reserved above is given back to the session.
        m_bitmapPixels.release();
        if (auto session = client())
            session->log(LogEntry(platform::format("GC %@ makes no bitmap of %@ by %@ points", objectId(),
                                      double(width), double(height)),
                LogEntry::Type::Warning));
    }
    m_size = { width, height };
    // The canvas may have been laid out already: its size follows the new bitmap's, even when
    // the font below turns out to be refused.
    if (auto canvas = std::dynamic_pointer_cast<Canvas>(parent()))
        canvas->contentSizeChanged();
    // Scaling by the screen scale lets every operation work in points.
    if (auto* context = this->context())
        context->scale(m_scale, m_scale);

    // Settings from the properties go into the current record, not into a new one.
    auto& record = *top();
    if (properties && properties->is_object()) {
        if (properties->contains("fillStyle"))
            setColor(get("fillStyle"), record.fillStyle, "fillStyle");
        if (properties->contains("strokeStyle"))
            setColor(get("strokeStyle"), record.strokeStyle, "strokeStyle");
    }
    record.setTextBaseline(get("textBaseline").is_string() ? get("textBaseline").get<std::string>() : "");
    record.setTextAlign(get("textAlign").is_string() ? get("textAlign").get<std::string>() : "");

    const Value& font = get("font");
    // A four-element array is handled as a "font" operation, which raises on a bad size; any other
    // form that is not a string falls back to the 14-point system font.
    if (font.is_array() && font.size() == 4)
        this->font(Value::array({ "font", font }));
    else if (font.is_string())
        m_font = FontResolver::fontWithDescription(font.get<std::string>());
    else
        m_font = platform::Font::system(14);
    // Applies the record's settings to the new bitmap's context.
    if (auto* context = this->context())
        record.restore(*context);
}

void GC::setColor(const Value& value, platform::Color& color, std::string_view name)
{
    // An unconvertible value leaves the colour unchanged and only logs a warning, unlike the
    // operations' argument checks, which raise.
    auto converted = TypeConverter::toUIColor(value);
    if (converted) {
        color = *converted;
        return;
    }
    if (auto session = client())
        session->log(LogEntry(platform::format("GC %@ keeps its %@: %@ is not a colour", objectId(), name, value),
            LogEntry::Type::Warning));
}

void GC::initializeAfterWaitingLists(const Value* properties)
{
    if (m_drawQueue)
        m_drawQueue->flush();
    initialize(properties);
}

GCDrawQueue& GC::drawQueue()
{
    // The queue is made on first use, by "draw" or "drawImage"; its callback holds a weak pointer,
    // so queued lists are dropped once this object is gone.
    if (!m_drawQueue) {
        m_drawQueue = GCDrawQueue::create(objectId(), [weak = weak_from_this()](const Value& operations) {
            if (auto self = std::static_pointer_cast<GC>(weak.lock()))
                self->runOperations(operations);
        });
    }
    return *m_drawQueue;
}

void GC::draw(const Value* properties)
{
    static const Value kNoOperations = Value::array();
    const Value* list = &kNoOperations;
    // A missing or non-list "operations" still adds an empty list to the queue.
    if (properties && properties->is_object() && properties->contains("operations") && (*properties)["operations"].is_array())
        list = &(*properties)["operations"];
    drawQueue().add(*list, client());
}

void GC::runOperations(const Value& operations)
{
    // The work counters and warning flags are reset for each list, so both bounds and both
    // warnings apply per list; m_drawnWork is not reset and keeps a running total.
    m_listWork = 0;
    m_listCut = false;
    m_pathCutWarned = false;
    m_drawingCutWarned = false;
    {
        // The lock is held across the whole list, and the parent is told only after it is
        // released.
        std::lock_guard lock(m_monitor);
        for (const auto& operation : operations)
            drawOperation(operation);
    }
    if (auto canvas = std::dynamic_pointer_cast<Canvas>(parent()))
        canvas->contentChanged();
}

void GC::drawOperation(const Value& operation)
{
    // A non-list raises, an empty list is skipped, and a name missing from the table is skipped
    // silently.
    if (!operation.is_array())
        RemoteException::throwIncorrectParameter("GC operation %@ is not a list", operation);
    if (operation.empty())
        return;
    if (!operation[0].is_string())
        RemoteException::throwIncorrectParameter("GC operation name %@ is not a string", operation[0]);
    const auto& table = operations();
    auto found = table.find(operation[0].get_ref<const std::string&>());
    if (found != table.end())
        (this->*found->second)(operation);
}

// "fillText" and "strokeText" share drawText, which reads the name again to choose fill or stroke.
const std::unordered_map<std::string, GC::Operation>& GC::operations()
{
    static const std::unordered_map<std::string, Operation> table {
        { "beginPath", &GC::beginPath },
        { "closePath", &GC::closePath },
        { "lineWidth", &GC::lineWidth },
        { "lineCap", &GC::lineCap },
        { "lineJoin", &GC::lineJoin },
        { "moveTo", &GC::moveTo },
        { "lineTo", &GC::lineTo },
        { "createLinearGradient", &GC::createLinearGradient },
        { "addColorStop", &GC::addColorStop },
        { "fillStyle", &GC::fillStyle },
        { "strokeStyle", &GC::strokeStyle },
        { "ellipse", &GC::ellipse },
        { "arc", &GC::arc },
        { "quadraticCurveTo", &GC::quadraticCurveTo },
        { "bezierCurveTo", &GC::bezierCurveTo },
        { "rect", &GC::rect },
        { "translate", &GC::translate },
        { "rotate", &GC::rotate },
        { "scale", &GC::scale },
        { "clearRect", &GC::clearRect },
        { "fill", &GC::fill },
        { "globalAlpha", &GC::globalAlpha },
        { "stroke", &GC::stroke },
        { "drawImage", &GC::drawImage },
        { "font", &GC::font },
        { "fillText", &GC::drawText },
        { "strokeText", &GC::drawText },
        { "textBaseline", &GC::textBaseline },
        { "textAlign", &GC::textAlign },
        { "save", &GC::save },
        { "restore", &GC::restore },
    };
    return table;
}

// Always raises, so callers never continue past it; index counts from the name at 0.
void GC::fail(const Value& operation, std::size_t index, std::string_view why)
{
    RemoteException::throwIncorrectParameter("GC operation %@ argument %@ %@", operation[0],
        static_cast<long long>(index), why);
}

const Value& GC::argument(const Value& operation, std::size_t index)
{
    // A missing argument raises here, before any type check.
    if (index >= operation.size())
        fail(operation, index, "is missing");
    return operation[index];
}

float GC::number(const Value& operation, std::size_t index)
{
    const Value& value = argument(operation, index);
    if (!platform::isNumber(value))
        fail(operation, index, "is not a number");
    // Rejects NaN, infinities and magnitudes above the largest float, such as 1e39, because
    // drawing numbers are single precision.
    auto single = platform::WireNumber::number(value, -kLargestSingle, kLargestSingle);
    if (!single)
        fail(operation, index, "is not a finite number");
    return static_cast<float>(*single);
}

bool GC::flag(const Value& operation, std::size_t index)
{
    // Any present value is accepted as a flag; only a missing one raises.
    return platform::boolValue(argument(operation, index));
}

std::string GC::text(const Value& operation, std::size_t index)
{
    const Value& value = argument(operation, index);
    if (!value.is_string())
        fail(operation, index, "is not a string");
    return value.get<std::string>();
}

// Fill and stroke would leave the context without its path, so it is copied first, cleared and
// re-added after drawing, with the top record re-applied as beginPath does, letting a later fill
// or stroke reuse it.
void GC::keepPathWhileExecuting(const std::function<void(platform::GraphicsContext&)>& draw)
{
    auto* context = this->context();
    if (!context)
        return;
    platform::Path path = context->path();
    draw(*context);
    context->beginPath();
    top()->restore(*context);
    context->addPath(path);
}

// Returns false, adding nothing, when there is no bitmap or the segment bound is reached; the
// points and box are given in user space and are converted to device space here.
bool GC::addToPath(std::size_t segments, Joins joins, std::vector<platform::Point> through, std::optional<platform::Rect> box,
    const std::function<void(platform::GraphicsContext&)>& add)
{
    auto* context = this->context();
    if (!context)
        return false;
    // Once full, the path takes nothing more until it begins anew: a later segment would join a
    // point left out.
    if (m_pathFull || m_pathWork.segments() + segments > kMaximumPathSegments) {
        m_pathFull = true;
        warnOfCut(m_pathCutWarned, [] {
            return platform::format("leaves out of a path what passes %@ segments", static_cast<long long>(kMaximumPathSegments));
        });
        return false;
    }
    auto ctm = context->ctm();
    std::optional<platform::Point> from;
    // The device position of the current point before the addition lets the path bookkeeping count
    // the line that joins onto the new segment.
    if (joins == Joins::Current && context->hasCurrentPoint())
        from = ctm.apply(context->currentPoint());
    add(*context);
    for (auto& point : through)
        point = ctm.apply(point);
    // The current point after the addition is counted as the segment's last point.
    if (context->hasCurrentPoint())
        through.push_back(ctm.apply(context->currentPoint()));
    m_pathWork.add(segments, from, through, box ? std::optional(ctm.apply(*box)) : std::nullopt);
    return true;
}

bool GC::paints(double work)
{
    // Once a list has been cut, every later fill or stroke in it is skipped, even a small one that
    // would still fit.
    if (m_listCut || m_listWork + work > kMaximumListWork) {
        m_listCut = true;
        warnOfCut(m_drawingCutWarned, [] {
            return platform::format("draws no more fills or strokes in a list past %@ pixel rows of edges",
                static_cast<long long>(kMaximumListWork));
        });
        return false;
    }
    m_listWork += work;
    m_drawnWork += work;
    return true;
}

// Called by beginPath and by the gradient fill, which both leave the path empty.
void GC::beginPathWork()
{
    m_pathWork.clear();
    m_pathFull = false;
}

void GC::warnOfCut(bool& warned, const std::function<std::string()>& what)
{
    // Only the first cut of each kind in a list is logged; the message is built only then.
    if (std::exchange(warned, true))
        return;
    if (auto session = client())
        session->log(LogEntry(platform::format("GC %@ %@", objectId(), what()), LogEntry::Type::Warning));
}

void GC::checkArcRadius(const Value& operation, double radius) const
{
    auto* context = this->context();
    // The radius is multiplied by the context's stretch to compare pixels: a radius of 1000 with
    // stretch 2 is checked as 2000.
    if (context && radius * context->stretch() > kMaximumArcRadius)
        RemoteException::throwIncorrectParameter("GC operation %@ has a radius of %@ pixels, more than the %@ drawn",
            operation[0], radius * context->stretch(), kMaximumArcRadius);
}

void GC::beginPath(const Value&)
{
    beginPathWork();
    if (auto* context = this->context()) {
        context->beginPath();
        top()->restore(*context);
    }
}

void GC::closePath(const Value&)
{
    addToPath(1, Joins::Current, {}, std::nullopt, [](platform::GraphicsContext& context) { context.closePath(); });
}

void GC::lineWidth(const Value& operation)
{
    float width = number(operation, 1);
    // The raw wire value is kept in the record once it has passed as a number.
    top()->lineWidth = operation[1];
    if (auto* context = this->context())
        context->setLineWidth(width);
}

void GC::lineCap(const Value& operation)
{
    const Value& cap = argument(operation, 1);
    // A non-string cap is stored as an empty string rather than raising.
    top()->lineCap = cap.is_string() ? cap.get<std::string>() : "";
    if (auto* context = this->context())
        context->setLineCap(top()->cgLineCap());
}

void GC::lineJoin(const Value& operation)
{
    const Value& join = argument(operation, 1);
    top()->lineJoin = join.is_string() ? join.get<std::string>() : "";
    if (auto* context = this->context())
        context->setLineJoin(top()->cgLineJoin());
}

void GC::moveTo(const Value& operation)
{
    platform::Point point { number(operation, 1), number(operation, 2) };
    addToPath(1, Joins::None, {}, std::nullopt, [point](platform::GraphicsContext& context) { context.moveTo(point); });
}

// lineTo and the curves without a current point start their subpath at their first point,
// which is cairo's rule as well as the canvas's.
void GC::lineTo(const Value& operation)
{
    platform::Point point { number(operation, 1), number(operation, 2) };
    addToPath(1, Joins::Current, {}, std::nullopt, [point](platform::GraphicsContext& context) { context.lineTo(point); });
}

void GC::quadraticCurveTo(const Value& operation)
{
    platform::Point control { number(operation, 1), number(operation, 2) };
    platform::Point end { number(operation, 3), number(operation, 4) };
    addToPath(1, Joins::Current, { control }, std::nullopt, [control, end](platform::GraphicsContext& context) {
        if (!context.hasCurrentPoint())
            context.moveTo(control);
        context.quadCurveTo(control, end);
    });
}

void GC::bezierCurveTo(const Value& operation)
{
    platform::Point control1 { number(operation, 1), number(operation, 2) };
    platform::Point control2 { number(operation, 3), number(operation, 4) };
    platform::Point end { number(operation, 5), number(operation, 6) };
    addToPath(1, Joins::Current, { control1, control2 }, std::nullopt,
        [control1, control2, end](platform::GraphicsContext& context) { context.curveTo(control1, control2, end); });
}

void GC::createLinearGradient(const Value& operation)
{
    // A new gradient replaces any earlier one and starts without stops; it stays until a
    // non-string fillStyle drops it.
    m_linearGradient.emplace(platform::Point { number(operation, 1), number(operation, 2) },
        platform::Point { number(operation, 3), number(operation, 4) });
}

void GC::addColorStop(const Value& operation)
{
    // The index is checked before the colour, so a list with both wrong reports argument 1.
    const Value& indexValue = argument(operation, 1);
    if (!platform::isNumber(indexValue))
        fail(operation, 1, "is not a number");
    const Value& colorValue = argument(operation, 2);
    auto color = TypeConverter::toUIColor(colorValue);
    // More than four components raise even when the converter accepts the colour.
    if (!color || colorValue.size() > 4)
        fail(operation, 2, "is not a colour of three or four numbers");
    // Without a gradient, a well-formed stop is dropped silently.
    if (!m_linearGradient)
        return;
    auto stopCount = static_cast<std::int64_t>(m_linearGradient->stopCount());
    // The index is bounded by 0 and the current stop count.
    auto index = platform::WireNumber::count(indexValue, 0, stopCount);
    if (!index)
        fail(operation, 1, "is not a stop index of the gradient");
    if (m_linearGradient->stopCount() >= GCLinearGradient::kMaximumStopCount)
        fail(operation, 1, "has no room: the gradient holds as many stops as it can");
    // Components are numbers (booleans among them), as the colour check above read them.
    auto component = [&](std::size_t at) {
        return platform::WireNumber::singlePrecision(platform::numberValue(colorValue[at]).value_or(0));
    };
    // Alpha defaults to 255 when only three components are given.
    m_linearGradient->addColorStop({ component(0), component(1), component(2),
                                       colorValue.size() == 4 ? component(3) : 255.0f },
        std::size_t(*index));
}

void GC::fillStyle(const Value& operation)
{
    const Value& style = argument(operation, 1);
    // A string names the gradient built before, which stays in force.
    if (style.is_string())
        return;
    // A colour drops the gradient, so later fills use the plain colour.
    m_linearGradient.reset();
    setColor(style, top()->fillStyle, "fillStyle");
    if (auto* context = this->context())
        context->setFillColor(top()->fillStyle);
}

void GC::strokeStyle(const Value& operation)
{
    // A stroke colour leaves any fill gradient in place.
    setColor(argument(operation, 1), top()->strokeStyle, "strokeStyle");
    if (auto* context = this->context())
        context->setStrokeColor(top()->strokeStyle);
}

// The rotation comes before the translation, so that a rotation also turns the centre about
// the current origin: peers that draw the same lists elsewhere rely on it.
void GC::ellipse(const Value& operation)
{
    // All seven numbers and the flag are read before the context is tested, so bad arguments raise
    // even without a bitmap.
    platform::Point center { number(operation, 1), number(operation, 2) };
    float radiusX = number(operation, 3);
    float radiusY = number(operation, 4);
    float rotation = number(operation, 5);
    float start = number(operation, 6);
    float end = number(operation, 7);
    auto direction = arcDirection(flag(operation, 8));
    auto* context = this->context();
    // A radius that is zero, negative or NaN draws nothing; arc has no such test.
    if (!context || !(radiusX > 0) || !(radiusY > 0))
        return;
    // The larger radius is checked, since it decides the ellipse's extent.
    checkArcRadius(operation, std::max(radiusX, radiusY));
    // The box the ellipse lies in, where the rotation takes its centre.
    double radius = std::max(radiusX, radiusY);
    // The box is centred where the rotate-then-translate drawing puts the centre, so the path
    // bookkeeping bounds the right area.
    auto turned = platform::AffineTransform::rotation(rotation).apply(center);
    platform::Rect box(turned.x - radius, turned.y - radius, 2 * radius, 2 * radius);
    addToPath(kArcSegments, Joins::Current, {}, box, [=](platform::GraphicsContext& context) {
        context.save();
        context.rotate(rotation);
        context.translate(center.x, center.y);
        // The y axis is scaled by the radius ratio: radiusX 10 and radiusY 5 scale y by 0.5,
        // turning a circle of radius 10 into the ellipse.
        context.scale(1, double(radiusY) / radiusX);
        context.arc({ 0, 0 }, radiusX, start, clampedEndAngle(start, end, direction), direction);
        // The restore undoes the transforms, but the arc stays in the path.
        context.restore();
    });
}

void GC::arc(const Value& operation)
{
    platform::Point center { number(operation, 1), number(operation, 2) };
    float radius = number(operation, 3);
    float start = number(operation, 4);
    float end = number(operation, 5);
    auto direction = arcDirection(flag(operation, 6));
    auto* context = this->context();
    if (!context)
        return;
    checkArcRadius(operation, radius);
    platform::Rect box(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
    addToPath(kArcSegments, Joins::Current, {}, box, [=](platform::GraphicsContext& context) {
        context.arc(center, radius, start, clampedEndAngle(start, end, direction), direction);
    });
}

void GC::rect(const Value& operation)
{
    platform::Rect rect { number(operation, 1), number(operation, 2), number(operation, 3), number(operation, 4) };
    // Five segments count the move to the origin and the four sides.
    platform::Point corners[] = { rect.origin, { rect.maxX(), rect.y() }, { rect.maxX(), rect.maxY() }, { rect.x(), rect.maxY() } };
    addToPath(5, Joins::None, { corners[0], corners[1], corners[2], corners[3] }, std::nullopt,
        [rect](platform::GraphicsContext& context) { context.addRect(rect); });
}

void GC::translate(const Value& operation)
{
    float x = number(operation, 1);
    float y = number(operation, 2);
    if (auto* context = this->context())
        context->translate(x, y);
}

void GC::rotate(const Value& operation)
{
    float angle = number(operation, 1);
    if (auto* context = this->context())
        context->rotate(angle);
}

void GC::scale(const Value& operation)
{
    float x = number(operation, 1);
    float y = number(operation, 2);
    if (auto* context = this->context())
        context->scale(x, y);
}

void GC::clearRect(const Value& operation)
{
    // Clearing is not counted as list work.
    platform::Rect rect { number(operation, 1), number(operation, 2), number(operation, 3), number(operation, 4) };
    if (auto* context = this->context())
        context->clearRect(rect);
}

void GC::fill(const Value&)
{
    auto* context = this->context();
    if (!context)
        return;
    if (!m_linearGradient) {
        // A colour fill keeps the path, as a canvas does.
        if (paints(m_pathWork.fillCost()))
            keepPathWhileExecuting([](platform::GraphicsContext& context) { context.fillPath(); });
        return;
    }
    // A gradient fill consumes the path, drawn or not.
    bool draws = m_linearGradient->stopCount() > 0 && paints(m_pathWork.fillCost());
    beginPathWork();
    if (!draws) {
        context->beginPath();
        return;
    }
    context->save();
    // The gradient, extended past both ends, fills the clip, and the save and restore around it
    // remove the clip afterwards.
    context->clip();
    context->drawLinearGradient(m_linearGradient->gradient(), m_linearGradient->startPoint(),
        m_linearGradient->endPoint(), platform::GradientExtent::Both);
    context->restore();
}

void GC::stroke(const Value&)
{
    auto* context = this->context();
    // Stroke cost depends on the line width in pixels, so a wide line at a large scale costs more.
    if (context && paints(m_pathWork.strokeCost(context->lineWidth() * context->stretch())))
        keepPathWhileExecuting([](platform::GraphicsContext& context) { context.strokePath(); });
}

void GC::globalAlpha(const Value& operation)
{
    float alpha = number(operation, 1);
    // The raw wire value is kept in the record once it has passed as a number.
    top()->globalAlpha = operation[1];
    if (auto* context = this->context())
        context->setAlpha(alpha);
}

void GC::drawImage(const Value& operation)
{
    std::string path = text(operation, 1);
    // Three or four elements draw the image at a point; five to nine raise naming the first
    // missing index, so seven elements report argument 7; ten or more take a source rectangle and
    // a destination rectangle.
    if (operation.size() >= 5 && operation.size() < 10)
        fail(operation, operation.size(), "is missing: the cut-out form takes nine arguments");
    bool cut = operation.size() >= 10;
    float values[8] = {};
    for (std::size_t index = 0; index < (cut ? 8u : 2u); ++index)
        values[index] = number(operation, index + 2);
    auto* context = this->context();
    if (!context)
        return;
    // An image the queue does not hold for this path draws nothing.
    auto image = drawQueue().picture(path);
    if (!image)
        return;
    if (!cut) {
        // The short form draws the image at its own size.
        context->drawImage(*image, { values[0], values[1], image->size().width, image->size().height });
        return;
    }
    // The source rectangle is widened to whole pixels and clamped to the image: x 2.5 and width 3
    // give pixels 2 to 6.
    double left = std::max(std::floor(double(values[0])), 0.0);
    double topEdge = std::max(std::floor(double(values[1])), 0.0);
    double right = std::min(std::ceil(double(values[0]) + values[2]), double(image->pixelWidth()));
    double bottom = std::min(std::ceil(double(values[1]) + values[3]), double(image->pixelHeight()));
    // A source emptied by the clamping draws nothing.
    if (!(right > left) || !(bottom > topEdge))
        return;
    auto piece = image->cropped({ left, topEdge, right - left, bottom - topEdge });
    if (piece)
        context->drawImage(*piece, { values[4], values[5], values[6], values[7] });
}

void GC::font(const Value& operation)
{
    const Value& font = argument(operation, 1);
    // Family names that are not strings, or a first element that is not a list, are ignored,
    // leaving the family choice to FontHelper.
    if (!font.is_array() || font.size() < 4)
        fail(operation, 1, "is not [family names, size, bold, italic]");
    std::vector<std::string> families;
    if (font[0].is_array()) {
        for (const auto& family : font[0])
            if (family.is_string())
                families.push_back(family.get<std::string>());
    }
    // The size must be finite within float range; this check lets a negative size through.
    auto size = platform::WireNumber::number(font[1], -kLargestSingle, kLargestSingle);
    if (!size)
        fail(operation, 1, "has no font size");
    m_font = FontHelper::getFont(families, static_cast<float>(*size), platform::boolValue(font[2]),
        platform::boolValue(font[3]));
}

void GC::drawText(const Value& operation)
{
    std::string string = text(operation, 1);
    bool removeMnemonics = flag(operation, 2);
    bool lineBreaks = flag(operation, 3);
    bool keepTabs = flag(operation, 4);
    platform::Point at { number(operation, 5), number(operation, 6) };
    auto* context = this->context();
    // Without a font, as after a refused font, text draws nothing.
    if (!context || !m_font)
        return;
    if (removeMnemonics)
        string = Mnemonics::removeMnemonics(std::move(string));
    if (!keepTabs)
        string = Strings::removeTabs(string);
    // Text takes the plain fill or stroke colour of the record; a fill gradient does not apply to
    // it.
    bool filled = operation[0] == "fillText";
    const auto& record = *top();
    platform::TextAttributes attributes { .font = *m_font, .foregroundColor = filled ? record.fillStyle : record.strokeStyle };
    auto lines = lineBreaks ? splitLines(string) : std::vector<std::string> { string };
    double lineHeight = CoreTexts::lineHeight(*m_font);
    // The vertical offset is worked out once for the whole block, from the baseline setting and
    // the line count; each later line moves down one line height.
    double yOffset = CoreTexts::computeYOffset(lineHeight, record.textBaseline, int(lines.size()), *m_font);
    for (const auto& line : lines) {
        platform::AttributedString attributed(line, attributes);
        double xOffset = CoreTexts::computeXOffset(attributed, record.textAlign);
        platform::TextLayout layout(attributed, {});
        // Subtracting the first line's baseline from the layout puts the baseline offset in place
        // of the layout's own top.
        double baseline = layout.lines().empty() ? 0 : layout.lines().front().baseline;
        context->drawText(attributed, {}, { at.x + xOffset, at.y + yOffset - baseline },
            filled ? platform::TextDrawingMode::Fill : platform::TextDrawingMode::Stroke);
        yOffset += lineHeight;
    }
}

void GC::textBaseline(const Value& operation)
{
    const Value& baseline = argument(operation, 1);
    top()->setTextBaseline(baseline.is_string() ? baseline.get<std::string>() : "");
}

void GC::textAlign(const Value& operation)
{
    const Value& align = argument(operation, 1);
    top()->setTextAlign(align.is_string() ? align.get<std::string>() : "");
}

// Each saved state holds a record and the bitmap context's own state: one context, and the
// session's contexts together, keep a bounded number of them.
void GC::save(const Value&)
{
    // The session budget is grown before the per-context stack, and a full stack shrinks it back
    // by one before raising, so the two counts stay equal.
    if (!m_savedStates.grow(1)) {
        RemoteException::throwIncorrectParameter("GC %@ save: the session's drawing contexts hold %@ saved states already", objectId(),
            static_cast<long long>(m_savedStates.limit()));
    }
    if (!m_propertiesStack.push()) {
        (void)m_savedStates.resize(m_savedStates.amount() - 1);
        RemoteException::throwIncorrectParameter("GC %@ save: %@ states are saved already, the most one drawing context keeps",
            objectId(), static_cast<long long>(GCPropertiesStack::kMaximumDepth));
    }
    if (auto* context = this->context())
        context->save();
}

// The context ignores a restore without a save of its own, and the base record stays.
void GC::restore(const Value&)
{
    if (auto* context = this->context())
        context->restore();
    // The budget shrinks only when a record was actually popped, so a restore with nothing saved
    // leaves the session's count alone.
    if (m_propertiesStack.pop())
        (void)m_savedStates.resize(m_savedStates.amount() - 1);
}

void GC::applyTo(platform::GraphicsContext& context)
{
    std::lock_guard lock(m_monitor);
    if (!m_bitmap)
        return;
    // The target area is cleared and the bitmap drawn at its point size; without a bitmap the
    // target is left untouched.
    platform::Rect area { 0, 0, m_size.width, m_size.height };
    context.clearRect(area);
    if (auto picture = m_bitmap->image(m_scale))
        context.drawImage(*picture, area);
}

} // namespace morvix
