/*
 * Declares the wire events a control can fire and turns touches, long presses, mouse-listener
 * callbacks, size changes and context-menu requests into outgoing events. Listener flags are set
 * through the property table, and each event is sent only while its flag is on. Some setters also
 * lazily install a long-press recognizer, a show-touch recognizer or a `MouseListener` on the
 * control's view. Every event goes out through `fire`, so nothing is sent while the control has no
 * notification object. Coordinates are clamped to the 32-bit range, then rounded down or cut
 * towards zero, and most events carry the session time in milliseconds.
 */
#include "widgets/foundation/Control.h"

#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/gestures/LongPressGestureRecognizer.h"
#include "widgets/foundation/ContextMenu.h"
#include "widgets/foundation/Display.h"
#include "widgets/foundation/MouseListener.h"
#include "widgets/foundation/ShowTouchGestureRecognizer.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace morvix {

using platform::Point;
using platform::Value;

namespace {

// Both bounds are exact in a double, so `fmin` and `fmax` against them give exactly -2147483648 or
// 2147483647 for anything out of range.
constexpr double kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();

// Coordinates on the wire are whole numbers. Values beyond the 32-bit range (or not numbers at
// all) are clamped first, so that no conversion below is undefined.
double clampToInt32(double value)
{
    // Without this check `fmin` would drop the NaN and return the other operand, so NaN would come
    // out as 2147483647 instead of 0.
    if (std::isnan(value))
        return 0;
    // Infinities are clamped as well: +inf gives 2147483647 and 3e9 gives 2147483647, while -inf
    // gives -2147483648.
    return std::fmax(kInt32Min, std::fmin(kInt32Max, value));
}

// Narrowed to a 32-bit float, then rounded towards minus infinity: -0.5 gives -1.
std::int64_t flooredCoordinate(double value)
{
    // The float keeps only 24 bits of mantissa, so large values move to the nearest float:
    // 16777217.0 becomes 16777216, and 2147483647 becomes 2147483648. That last one still fits
    // because the result is 64-bit. For small values, 2.9 gives 2.
    return static_cast<std::int64_t>(std::floor(static_cast<float>(clampToInt32(value))));
}

// Cut towards zero, as "MenuDetect" reports its point.
std::int64_t truncatedCoordinate(double value)
{
    // No float narrowing here, and the cut goes towards zero: -0.5 gives 0 where the floored form
    // gives -1, and -2.7 gives -2.
    return static_cast<std::int64_t>(std::trunc(clampToInt32(value)));
}

// One attribute schema shared by all four touch events. These are listed by `touchEvents`, not by
// `wire`.
constexpr std::string_view kTouchAttributes = R"({"touches": [{"x": number, "y": number, "pageX": number, "pageY": number}], "time": number})";
constexpr EventDeclaration kTouchStartEvent {
    .listen = "touchstart",
    .name = "touchstart",
    .attributes = kTouchAttributes,
    .note = "when fingers touch the control, or a view inside it that does not take touches itself; \"x\", \"y\" in "
            "the control, \"pageX\", \"pageY\" in the coordinates of the page shown (without the application frame, the "
            "display's), rounded down; \"time\" is milliseconds since the "
            "session was loaded",
};
constexpr EventDeclaration kTouchMoveEvent {
    .listen = "touchmove",
    .name = "touchmove",
    .attributes = kTouchAttributes,
    .note = "when touching fingers move",
};
constexpr EventDeclaration kTouchEndEvent {
    .listen = "touchend",
    .name = "touchend",
    .attributes = kTouchAttributes,
    .note = "when the fingers lift (or the system cancels them) inside the control's bounds",
};
constexpr EventDeclaration kTouchCancelEvent {
    .listen = "touchcancel",
    .name = "touchcancel",
    .attributes = kTouchAttributes,
    .note = "when the fingers lift with one of them outside the control's bounds",
};
// Unlike the touch events, each entry has only "x" and "y" in the control's view and no page
// coordinates.
constexpr EventDeclaration kLongpressEvent {
    .listen = "longpress",
    .name = "longpress",
    .attributes = R"({"touches": [{"x": number, "y": number}], "time": number})",
    .note = "once per long press, when it is recognised",
};
constexpr EventDeclaration kMouseDownEvent {
    .listen = "MouseDown",
    .name = "MouseDown",
    .attributes = R"({"button": number, "x": number, "y": number, "time": number})",
    .note = "on a tap (\"button\" 1) or when a long press begins (\"button\" 3) on the control's own view, not on a "
            "view inside it; \"x\", \"y\" in the coordinates of the page shown (without the application frame, the "
            "display's)",
};
constexpr EventDeclaration kMouseUpEvent {
    .listen = "MouseUp",
    .name = "MouseUp",
    .attributes = R"({"button": number, "x": number, "y": number, "time": number})",
    .note = "at the end of a tap (\"button\" 1) or of a long press (\"button\" 3)",
};
constexpr EventDeclaration kMouseDoubleClickEvent {
    .listen = "MouseDoubleClick",
    .name = "MouseDoubleClick",
    .attributes = R"({"button": number, "x": number, "y": number, "time": number})",
    .note = "on a double tap (\"button\" 1)",
};
constexpr EventDeclaration kMenuDetectEvent {
    .listen = "MenuDetect",
    .name = "MenuDetect",
    .attributes = R"({"x": number, "y": number})",
    .note = "when a long press begins, after the context menu (\"menu\") has opened; \"x\", \"y\" in the coordinates "
            "of the page shown (without the application frame, the display's)",
};
// The four numbers are the frame's x, y, width and height, each floored after clamping.
constexpr EventDeclaration kResizeEvent {
    .listen = "Resize",
    .name = "Resize",
    .attributes = R"({"bounds": [x, y, width, height]})",
    .note = "when the control's size changes (not when it only moves), with its frame rounded down",
};

} // namespace

// Empties the listener's delegate before the control goes away, so the listener is left holding no
// delegate for this control.
Control::~Control()
{
    if (m_mouseListener)
        m_mouseListener->setDelegate({});
}

const PropertyTable& Control::properties()
{
    // Built once on the first call and extends the base widget's table. "flag" entries write their
    // field directly. "boolean" entries go through setters, because those setters install
    // recognizers or the mouse listener. "menu" has only a setter.
    static const PropertyTable table = PropertyTable::extend<Control>(BasicWidget::properties())
                                           .flag("focusInListener", &Control::m_focusInListener)
                                           .flag("focusOutListener", &Control::m_focusOutListener)
                                           .flag("selectionListener", &Control::m_selectionListener)
                                           .flag("defaultSelectionListener", &Control::m_defaultSelectionListener)
                                           .flag("modifyListener", &Control::m_modifyListener)
                                           .flag("resizeListener", &Control::m_resizeListener)
                                           .flag("touchstartListener", &Control::m_touchstartListener)
                                           .flag("touchmoveListener", &Control::m_touchmoveListener)
                                           .flag("touchendListener", &Control::m_touchendListener)
                                           .flag("touchcancelListener", &Control::m_touchcancelListener)
                                           .boolean("longpressListener", &Control::setLongpressListener, &Control::longpressListener)
                                           .boolean("mouseDownListener", &Control::setMouseDownListener, &Control::mouseDownListener)
                                           .boolean("mouseUpListener", &Control::setMouseUpListener, &Control::mouseUpListener)
                                           .boolean("mouseDoubleClickListener", &Control::setMouseDoubleClickListener,
                                               &Control::mouseDoubleClickListener)
                                           .boolean("menuDetectListener", &Control::setMenuDetectListener, &Control::menuDetectListener)
                                           .boolean("highlightOnTouch", &Control::setHighlightOnTouch, &Control::highlightOnTouch)
                                           .string("menu", &Control::setMenu);
    return table;
}

const WireTable& Control::wire()
{
    // The touch events are not registered here; callers get them from `touchEvents`.
    static const WireTable table = WireTable::extend(BasicWidget::wire())
                                       .event(kLongpressEvent)
                                       .event(kMouseDownEvent)
                                       .event(kMouseUpEvent)
                                       .event(kMouseDoubleClickEvent)
                                       .event(kMenuDetectEvent)
                                       .event(kResizeEvent);
    return table;
}

std::span<const EventDeclaration* const> Control::touchEvents()
{
    // The array is static, so the returned span stays valid for the rest of the program.
    static const EventDeclaration* const events[] = { &kTouchStartEvent, &kTouchMoveEvent, &kTouchEndEvent, &kTouchCancelEvent };
    return events;
}

const PropertyNames& Control::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(BasicWidget::remoteObjectProperties(), { "highlightOnTouch" });
    return names;
}

// MARK: Sending

void Control::fire(const EventDeclaration& event, Value attributes)
{
    // With no notification object the event is dropped and nothing else happens.
    if (auto notification = notificationForObject())
        notification->fire(event, std::move(attributes));
}

std::int32_t Control::sessionTime() const
{
    auto client = this->client();
    // The session time is scaled by 1000 into milliseconds, and it is 0 without a session: 1.2345
    // gives 1234.5, which truncates to 1234.
    double milliseconds = (client ? client->timeInSession() : 0) * 1000;
    // Truncated in 64 bits, then held to the 32-bit range: a session older than about 24.8
    // days reports the largest time instead of an undefined conversion.
    auto wide = static_cast<std::int64_t>(std::trunc(clampToInt32(milliseconds)));
    // Exact, since the value was already held to the 32-bit range.
    return static_cast<std::int32_t>(wide);
}

std::shared_ptr<platform::View> Control::displayView() const
{
    auto client = this->client();
    auto root = client ? client->rootObject() : nullptr;
    // A display root supplies its coordinate view for "page" coordinates; any other widget root
    // supplies its own view. Otherwise the page view is null.
    if (auto* display = dynamic_cast<Display*>(root.get()))
        return display->coordinateView();
    auto* widget = dynamic_cast<Widget*>(root.get());
    return widget ? widget->view() : nullptr;
}

void Control::sendMouseDownEvent(Point point)
{
    sendMouseEvent(kMouseDownEvent, 1, point);
}

void Control::sendMouseUpEvent(Point point)
{
    sendMouseEvent(kMouseUpEvent, 1, point);
}

void Control::sendLongMouseDownEvent(Point point)
{
    sendMouseEvent(kMouseDownEvent, 3, point);
}

void Control::sendLongMouseUpEvent(Point point)
{
    sendMouseEvent(kMouseUpEvent, 3, point);
}

void Control::sendMouseDoubleClickEvent(Point point)
{
    sendMouseEvent(kMouseDoubleClickEvent, 1, point);
}

// An empty touch set still fires, with "touches" as an empty array.
void Control::sendTouchEvent(const EventDeclaration& event, const platform::TouchSet& touches)
{
    auto display = displayView();
    auto view = this->view();
    Value list = Value::array();
    for (const auto& touch : touches) {
        // Local coordinates are measured in the control's view and page coordinates in the display
        // view, and both are floored.
        Point local = touch->locationIn(view.get());
        Point page = touch->locationIn(display.get());
        Value entry = Value::object();
        entry["x"] = flooredCoordinate(local.x);
        entry["y"] = flooredCoordinate(local.y);
        entry["pageX"] = flooredCoordinate(page.x);
        entry["pageY"] = flooredCoordinate(page.y);
        list.push_back(std::move(entry));
    }
    Value attributes = Value::object();
    attributes["touches"] = std::move(list);
    attributes["time"] = sessionTime();
    fire(event, std::move(attributes));
}

void Control::sendMouseEvent(const EventDeclaration& event, int button, Point point)
{
    Value attributes = Value::object();
    attributes["button"] = button;
    attributes["x"] = flooredCoordinate(point.x);
    attributes["y"] = flooredCoordinate(point.y);
    attributes["time"] = sessionTime();
    fire(event, std::move(attributes));
}

void Control::sendMenuDetectEvent(Point point)
{
    Value attributes = Value::object();
    // Cut towards zero, where the mouse events floor: -0.5 gives 0 here but -1 in "MouseDown".
    attributes["x"] = truncatedCoordinate(point.x);
    attributes["y"] = truncatedCoordinate(point.y);
    fire(kMenuDetectEvent, std::move(attributes));
}

void Control::sendResizeEvent(const platform::Rect& rect)
{
    Value bounds = Value::array({ flooredCoordinate(rect.x()), flooredCoordinate(rect.y()), flooredCoordinate(rect.width()),
        flooredCoordinate(rect.height()) });
    Value attributes = Value::object();
    attributes["bounds"] = std::move(bounds);
    fire(kResizeEvent, std::move(attributes));
}

// MARK: View delegate

void Control::sizeChanged(platform::Size)
{
    // Sends the control's bounds, not the size passed in.
    if (m_resizeListener)
        sendResizeEvent(bounds());
}

bool Control::hasTouchListener() const
{
    // Any one of the four flags makes the control claim touches.
    return m_touchstartListener || m_touchmoveListener || m_touchendListener || m_touchcancelListener;
}

// Bounds are half-open. With bounds 0,0,100,50, the point (100,10) is outside and (99.9,10) is
// inside. One touch outside makes the whole set outside. An empty set counts as inside, and
// without a view only an empty set does.
bool Control::isInsideControl(const platform::TouchSet& touches) const
{
    auto view = this->view();
    if (!view)
        return touches.empty();
    auto bounds = view->bounds();
    for (const auto& touch : touches) {
        Point point = touch->locationIn(view.get());
        bool inside = point.x >= bounds.x() && point.x < bounds.x() + bounds.width() && point.y >= bounds.y()
            && point.y < bounds.y() + bounds.height();
        if (!inside)
            return false;
    }
    return true;
}

bool Control::touchStarted(const platform::TouchSet& touches)
{
    if (m_touchstartListener)
        sendTouchEvent(kTouchStartEvent, touches);
    // The return value reflects every touch flag, not just this event's: with only a touch-move
    // listener, starting a touch still returns true.
    return hasTouchListener();
}

bool Control::touchMoved(const platform::TouchSet& touches)
{
    if (m_touchmoveListener)
        sendTouchEvent(kTouchMoveEvent, touches);
    return hasTouchListener();
}

bool Control::touchEnded(const platform::TouchSet& touches)
{
    // Skips the bounds test when neither end nor cancel would be sent.
    if (!m_touchendListener && !m_touchcancelListener)
        return hasTouchListener();
    // Touches that all end inside give "touchend"; any touch outside gives "touchcancel". Each is
    // sent only when its own flag is on.
    if (isInsideControl(touches)) {
        if (m_touchendListener)
            sendTouchEvent(kTouchEndEvent, touches);
    } else if (m_touchcancelListener) {
        sendTouchEvent(kTouchCancelEvent, touches);
    }
    return hasTouchListener();
}

bool Control::consistsOfView(const platform::View* view) const
{
    // True for every view except the control's own view. If both are null, it returns false.
    return view != this->view().get();
}

// MARK: Long press

void Control::setLongpressListener(bool listen)
{
    // The flag is stored first, because `longpressDetected` checks it again on every callback.
    m_longpressListener = listen;
    auto view = this->view();
    if (listen && !m_longpressRecognizer) {
        // The callback holds the control weakly, so the recognizer does not keep it alive; once
        // the control is gone the callback does nothing.
        std::weak_ptr<BasicObject> weak = weak_from_this();
        m_longpressRecognizer = platform::LongPressGestureRecognizer::create([weak](platform::GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<Control>(weak.lock()))
                self->longpressDetected(recognizer);
        });
        // The view keeps receiving its touches while the press is being recognised, so touch
        // events still fire alongside the long press.
        m_longpressRecognizer->setCancelsTouchesInView(false);
        if (view)
            view->addGestureRecognizer(m_longpressRecognizer);
    } else if (!listen && m_longpressRecognizer) {
        if (view)
            view->removeGestureRecognizer(m_longpressRecognizer);
        // Detached from the view first, then released; a later `true` builds a new recognizer.
        m_longpressRecognizer.reset();
    }
}

void Control::longpressDetected(platform::GestureRecognizer& recognizer)
{
    // Only the Began state counts, so one press fires once even though the recognizer calls back
    // on later state changes.
    if (!m_longpressListener || recognizer.state() != platform::GestureState::Began)
        return;
    auto view = this->view();
    Point location = recognizer.locationIn(view.get());
    Value touch = Value::object();
    touch["x"] = flooredCoordinate(location.x);
    touch["y"] = flooredCoordinate(location.y);
    Value attributes = Value::object();
    attributes["touches"] = Value::array({ std::move(touch) });
    attributes["time"] = sessionTime();
    fire(kLongpressEvent, std::move(attributes));
}

// MARK: Mouse listener

void Control::mouseListenerNeeded()
{
    // At most one listener is created. Turning flags off leaves it in place, and the detection
    // methods below filter by flag instead.
    if (m_mouseListener)
        return;
    auto self = std::static_pointer_cast<Control>(shared_from_this());
    // The listener is built with the control, and the control is then set as its delegate too; the
    // destructor clears that delegate.
    m_mouseListener = MouseListener::create(self);
    m_mouseListener->setDelegate(std::static_pointer_cast<MouseListenerDelegate>(self));
}

void Control::setMouseDownListener(bool listen)
{
    m_mouseDownListener = listen;
    if (listen)
        mouseListenerNeeded();
}

void Control::setMouseUpListener(bool listen)
{
    m_mouseUpListener = listen;
    if (listen)
        mouseListenerNeeded();
}

void Control::setMouseDoubleClickListener(bool listen)
{
    m_mouseDoubleClickListener = listen;
    if (listen)
        mouseListenerNeeded();
}

void Control::setMenuDetectListener(bool listen)
{
    m_menuDetectListener = listen;
    if (listen)
        mouseListenerNeeded();
}

void Control::setMenu(std::optional<std::string> menu)
{
    // No value means an empty menu id.
    m_menu = menu.value_or(std::string());
    if (hasContextMenu())
        mouseListenerNeeded();
}

void Control::mouseDownDetected(Point point)
{
    if (m_mouseDownListener)
        sendMouseDownEvent(point);
}

void Control::mouseUpDetected(Point point)
{
    if (m_mouseUpListener)
        sendMouseUpEvent(point);
}

void Control::mouseDoubleClickDetected(Point point)
{
    if (m_mouseDoubleClickListener)
        sendMouseDoubleClickEvent(point);
}

// The menu opens before "MouseDown" (button 3) and "MenuDetect" are sent, matching the order the
// "MenuDetect" note describes.
void Control::longMouseDownDetected(Point point)
{
    if (hasContextMenu())
        openContextMenu(point);
    if (m_mouseDownListener)
        sendLongMouseDownEvent(point);
    if (m_menuDetectListener)
        sendMenuDetectEvent(point);
}

void Control::longMouseUpDetected(Point point)
{
    if (m_mouseUpListener)
        sendLongMouseUpEvent(point);
}

void Control::openContextMenu(Point point)
{
    auto client = this->client();
    // The id is looked up in the session and yields nothing without one.
    auto object = client ? client->objectById(m_menu) : nullptr;
    // Only a menu opens: any other object named here would be asked for what it does not have.
    auto* menu = dynamic_cast<ContextMenu*>(object.get());
    if (!menu || !menu->enabled())
        return;
    Value location = Value::object();
    // Passed as unrounded floats, unlike the coordinates in the events.
    location["x"] = static_cast<float>(point.x);
    location["y"] = static_cast<float>(point.y);
    menu->displayAt(location);
    // The position is given before the menu is shown.
    menu->showMenu();
}

// MARK: Touch highlight

void Control::setData(std::optional<Value> data)
{
    // The base stores the data first. Then a "showTouch" entry matching either check turns
    // highlighting on or off; if neither matches, the current setting stays.
    RemoteClass::setData(std::move(data));
    if (dataForKey("showTouch", Value(true)))
        setHighlightOnTouch(true);
    else if (dataForKey("showTouch", Value(false)))
        setHighlightOnTouch(false);
}

void Control::setHighlightOnTouch(bool highlight)
{
    m_highlightOnTouch = highlight;
    // The old recognizer is always removed first, so setting `true` twice leaves one recognizer,
    // not two.
    removeShowTouchGestureRecognizer();
    if (!highlight)
        return;
    m_showTouchGestureRecognizer = ShowTouchGestureRecognizer::create(std::static_pointer_cast<BasicWidget>(shared_from_this()));
    // Without a view the recognizer is still kept, just not attached.
    if (auto view = this->view())
        view->addGestureRecognizer(m_showTouchGestureRecognizer);
}

void Control::removeShowTouchGestureRecognizer()
{
    // Does nothing when no recognizer is installed, so `setHighlightOnTouch(false)` can be called
    // repeatedly.
    if (!m_showTouchGestureRecognizer)
        return;
    if (auto view = this->view())
        view->removeGestureRecognizer(m_showTouchGestureRecognizer);
    m_showTouchGestureRecognizer.reset();
}

} // namespace morvix
