/*
 * Sets up the process-wide UI state a view test needs, tears it down again, and acts out device
 * rotation. Members start in declaration order, so `prepare` runs with the clock already made and
 * the touch driver is built on the finished window. `prepare` installs the manual clock, resets
 * the loop, animator, application and keyboard, sizes the screen, status bar and device facts, and
 * makes a key, visible window. The destructor resets the same singletons plus the screen and
 * device facts, drops the window, and uninstalls the clock. `rotate` moves the root controllers
 * through their will, will-animate and did calls around the resize.
 */
#include "platform/ui/rendering/UITestHarness.h"

#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/rendering/PicturesInFlight.h"
#include "platform/ui/rendering/TreeDump.h"

namespace morvix::platform {

namespace {

std::shared_ptr<Window> prepare(const std::shared_ptr<ManualClock>& clock, Size screen, double scale)
{
    Clock::install(clock);
    MainLoop::main().resetForTesting();
    Animator::shared().resetForTesting();
    Application::shared().resetForTesting();
    Keyboard::shared().resetForTesting();
    Screen::main().setBounds(Rect(0, 0, screen.width, screen.height));
    Screen::main().setScale(scale);
    // The status bar is 20 points high across the full screen width, as `rotate` sets it again
    // after a turn.
    Application::shared().setStatusBarFrame(Rect(0, 0, screen.width, 20));
    DeviceInfo device = DeviceInfo::current();
    device.screenWidth = screen.width;
    device.screenHeight = screen.height;
    device.screenScale = scale;
    device.orientation = DeviceOrientation::Portrait;
    DeviceInfo::setCurrent(device);
    auto window = Window::create(Screen::main().bounds());
    window->makeKeyAndVisible();
    return window;
}

} // namespace

UITestHarness::UITestHarness(Size screen, double scale)
    : m_clock(std::make_shared<ManualClock>())
    , m_window(prepare(m_clock, screen, scale))
    , m_touches(m_window)
{
}

UITestHarness::~UITestHarness()
{
    MainLoop::main().resetForTesting();
    Animator::shared().resetForTesting();
    Application::shared().resetForTesting();
    Keyboard::shared().resetForTesting();
    Screen::main().resetForTesting();
    DeviceInfo::resetForTesting();
    // The window is let go only after every reset, and the clock goes last, since
    // `install(nullptr)` is what brings back the steady clock.
    m_window.reset();
    Clock::install(nullptr);
}

void UITestHarness::advance(double seconds)
{
    TouchDriver::advance(seconds);
}

void UITestHarness::runUntilIdle()
{
    MainLoop::main().runUntilIdle();
}

bool UITestHarness::waitForPictures(std::chrono::milliseconds timeout)
{
    return MainLoop::main().runUntil([] { return PicturesInFlight::count() == 0; }, timeout);
}

std::shared_ptr<View> UITestHarness::find(const std::string& name) const
{
    return findView(*m_window, name);
}

std::string UITestHarness::dump() const
{
    return dumpTree(*m_window);
}

bool UITestHarness::pressAlertButton(const std::string& title)
{
    return Application::shared().pressAlertButton(title);
}

namespace {

// Unknown, face up and face down give Unknown, which `rotate` treats as a change to the device
// facts only.
InterfaceOrientation interfaceOrientationFor(DeviceOrientation orientation)
{
    // The interface turns the other way round from the device.
    switch (orientation) {
    case DeviceOrientation::Portrait:
        return InterfaceOrientation::Portrait;
    case DeviceOrientation::PortraitUpsideDown:
        return InterfaceOrientation::PortraitUpsideDown;
    case DeviceOrientation::LandscapeLeft:
        return InterfaceOrientation::LandscapeRight;
    case DeviceOrientation::LandscapeRight:
        return InterfaceOrientation::LandscapeLeft;
    case DeviceOrientation::Unknown:
    case DeviceOrientation::FaceUp:
    case DeviceOrientation::FaceDown:
        return InterfaceOrientation::Unknown;
    }
    // Reached only for a value outside the enumeration.
    return InterfaceOrientation::Unknown;
}

bool isLandscape(InterfaceOrientation orientation)
{
    return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}

} // namespace

void UITestHarness::rotate(DeviceOrientation orientation)
{
    auto& application = Application::shared();
    Rect screen = Screen::main().bounds();
    // Judged from the screen's current bounds rather than the stored orientation: the default
    // 320×568 screen counts as portrait.
    bool wasLandscape = screen.width() > screen.height();
    if (orientation == DeviceOrientation::Unknown)
        orientation = wasLandscape ? DeviceOrientation::Portrait : DeviceOrientation::LandscapeLeft;
    DeviceInfo device = DeviceInfo::current();
    device.orientation = orientation;
    InterfaceOrientation interface = interfaceOrientationFor(orientation);
    // No will-change notification and no controller calls on this path; only the device facts
    // change and the orientation notification is posted.
    if (interface == InterfaceOrientation::Unknown) {
        DeviceInfo::setCurrent(device);
        NotificationCenter::defaultCenter()->post(kOrientationNotification);
        return;
    }
    NotificationCenter::defaultCenter()->post(Application::kWillChangeStatusBarOrientationNotification);
    // Read before `setStatusBarOrientation` below, so that `deliverDidRotate` gets the orientation
    // being left.
    InterfaceOrientation old = application.statusBarOrientation();
    // Each window's root controller hears the calls and passes them on to its children, unless
    // it forwards them itself.
    auto roots = [&application] {
        std::vector<std::shared_ptr<ViewController>> controllers;
        for (const auto& window : application.windows()) {
            if (auto root = window->rootViewController())
                controllers.push_back(root);
        }
        return controllers;
    };
    for (const auto& root : roots())
        root->deliverWillRotate(static_cast<int>(interface), 0);
    // Worked case: 320×568 in portrait turned to LandscapeLeft gives interface LandscapeRight;
    // landscape differs from portrait, so the bounds become 568×320. Portrait to
    // PortraitUpsideDown keeps them.
    Rect turned = isLandscape(interface) == wasLandscape ? screen : Rect(0, 0, screen.height(), screen.width());
    Screen::main().setBounds(turned);
    // Only the harness's own window is given the new frame; other windows keep theirs.
    m_window->setFrame(turned);
    application.setStatusBarOrientation(interface);
    application.setStatusBarFrame(Rect(0, 0, turned.width(), 20));
    device.screenWidth = turned.width();
    device.screenHeight = turned.height();
    DeviceInfo::setCurrent(device);
    for (const auto& root : roots())
        root->deliverWillAnimateRotation(static_cast<int>(interface), 0);
    // Laid out after will-animate, so changes the controllers make there go into this same pass.
    m_window->layoutIfNeeded();
    for (const auto& root : roots())
        root->deliverDidRotate(static_cast<int>(old));
    NotificationCenter::defaultCenter()->post(Application::kDidChangeStatusBarOrientationNotification);
    NotificationCenter::defaultCenter()->post(kOrientationNotification);
}

} // namespace morvix::platform
