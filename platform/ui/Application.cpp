/*
 * Holds the application object's state for a headless run: windows, popovers and alerts kept in
 * vectors that refuse duplicates, a driver that presses buttons on the topmost alert or sheet,
 * posts for simulated system events, a bounded log of opened URLs and a scheme check for
 * `canOpenURL`. Background tasks live outside the object in a process-wide map guarded by a mutex,
 * so any thread may begin or end them. Their handlers are moved or copied out under the lock, and
 * they are run or released only after it is dropped.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>

namespace morvix::platform {

namespace {

// The open background tasks. Never destroyed: an operation released while the process exits
// may still end its task.
struct BackgroundTasks {
    std::mutex mutex; // guards the members below
    std::map<Application::BackgroundTaskIdentifier, std::function<void()>> open;
    // Starts at the invalid identifier, so the pre-increment in `beginBackgroundTask` hands out 1
    // first.
    Application::BackgroundTaskIdentifier next = Application::kInvalidBackgroundTask;
};

BackgroundTasks& backgroundTasks()
{
    // A function-local static is initialised once even when first reached from several threads at
    // the same time.
    static auto* tasks = new BackgroundTasks();
    return *tasks;
}

} // namespace

Application& Application::shared()
{
    static Application application;
    return application;
}

void Application::addWindow(const std::shared_ptr<Window>& window)
{
    // Adding a window that is already held keeps a single entry; removal matches by address.
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void Application::removeWindow(const Window& window)
{
    std::erase_if(m_windows, [&](const auto& entry) { return entry.get() == &window; });
}

std::vector<std::shared_ptr<Window>> Application::visibleWindowsInLevelOrder() const
{
    std::vector<std::shared_ptr<Window>> visible;
    std::copy_if(m_windows.begin(), m_windows.end(), std::back_inserter(visible), [](const auto& window) { return window->isVisible(); });
    // The sort is stable, so ties keep the order of `m_windows`. Example: A (level 0, shown
    // second), B (level 1) and C (level 0, shown first) come out as C, A, B.
    std::stable_sort(visible.begin(), visible.end(), [](const auto& first, const auto& second) {
        if (first->level() != second->level())
            return first->level() < second->level();
        return first->showOrder() < second->showOrder();
    });
    return visible;
}

void Application::addPopover(const std::shared_ptr<PopoverController>& popover)
{
    // A null popover is ignored, as is one already listed.
    if (popover && std::find(m_popovers.begin(), m_popovers.end(), popover) == m_popovers.end())
        m_popovers.push_back(popover);
}

void Application::removePopover(const PopoverController& popover)
{
    std::erase_if(m_popovers, [&](const auto& entry) { return entry.get() == &popover; });
}

void Application::showAlert(const std::shared_ptr<Alert>& alert)
{
    assertOnMainThread();
    if (alert && std::find(m_alerts.begin(), m_alerts.end(), alert) == m_alerts.end())
        m_alerts.push_back(alert);
}

void Application::removeAlert(const Alert& alert)
{
    std::erase_if(m_alerts, [&](const auto& entry) { return entry.get() == &alert; });
}

namespace {

// The enabled toolbar item showing `title` in the shown part of `view`'s tree, depth first;
// null when there is none.
std::shared_ptr<BarButtonItem> toolbarItemTitled(const View& view, const std::string& title)
{
    // A hidden view hides its whole subtree, so the search neither looks at its items nor descends
    // into it.
    if (view.isHidden())
        return nullptr;
    if (const auto* toolbar = dynamic_cast<const Toolbar*>(&view)) {
        for (const auto& item : toolbar->items()) {
            if (item->isEnabled() && item->shownTitle() == title)
                return item;
        }
    }
    for (const auto& subview : view.subviews()) {
        if (auto item = toolbarItemTitled(*subview, title))
            return item;
    }
    return nullptr;
}

// Whether `window` shows a sheet (above the normal level) or one of `popovers`.
bool isSheetWindow(const Window& window, const std::vector<std::shared_ptr<PopoverController>>& popovers)
{
    // Any level above normal counts as a sheet, whether or not a popover owns the window.
    if (window.level() > Window::kLevelNormal)
        return true;
    return std::any_of(popovers.begin(), popovers.end(), [&](const auto& popover) { return popover->window().get() == &window; });
}

} // namespace

bool Application::pressAlertButton(const std::string& title)
{
    assertOnMainThread();
    // `m_alerts` is oldest first, so reverse iteration tries the topmost alert first.
    for (auto it = m_alerts.rbegin(); it != m_alerts.rend(); ++it) {
        // The copy keeps the alert alive for the whole `press` call, even if the press takes it
        // off `m_alerts`.
        auto alert = *it;
        if (alert->press(title))
            return true;
    }
    // Sheets and popovers (a picker's Done and Cancel) carry their buttons in toolbars.
    auto windows = visibleWindowsInLevelOrder();
    // The windows are walked from the top down, and only sheets and popover windows are searched,
    // so a toolbar in a normal window is never pressed.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!isSheetWindow(**it, m_popovers))
            continue;
        // The first matching item ends the search. Its `tap` result is returned as is, so an item
        // without an action answers false.
        if (auto item = toolbarItemTitled(**it, title))
            return item->tap();
    }
    return false;
}

void Application::simulateMemoryWarning()
{
    assertOnMainThread();
    NotificationCenter::defaultCenter()->post(kMemoryWarningNotification);
    forEachViewController([](ViewController& controller) { controller.didReceiveMemoryWarning(); });
}

void Application::simulateWillResignActive()
{
    assertOnMainThread();
    NotificationCenter::defaultCenter()->post(kWillResignActiveNotification);
}

void Application::simulateDidBecomeActive()
{
    assertOnMainThread();
    NotificationCenter::defaultCenter()->post(kDidBecomeActiveNotification);
}

void Application::forEachViewController(const std::function<void(ViewController&)>& visit) const
{
    // The walk is held in a `std::function` so that the lambda can call itself. The order is the
    // controller, then its children depth first, then its presented controller.
    std::function<void(const std::shared_ptr<ViewController>&)> walk = [&](const std::shared_ptr<ViewController>& controller) {
        if (!controller)
            return;
        visit(*controller);
        for (const auto& child : controller->childViewControllers())
            walk(child);
        walk(controller->presentedViewController());
    };
    // The loop runs over a copy, so a visit that adds or removes windows cannot invalidate it.
    auto windows = m_windows;
    for (const auto& window : windows)
        walk(window->rootViewController());
}

Application::BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler)
{
    auto& tasks = backgroundTasks();
    std::lock_guard lock(tasks.mutex);
    // If the counter wraps past its largest value back to 0, the invalid identifier is skipped and
    // 1 is handed out.
    if (++tasks.next == kInvalidBackgroundTask)
        ++tasks.next;
    tasks.open[tasks.next] = std::move(expirationHandler);
    return tasks.next;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier)
{
    std::function<void()> handler;
    auto& tasks = backgroundTasks();
    {
        std::lock_guard lock(tasks.mutex);
        auto found = tasks.open.find(identifier);
        if (found == tasks.open.end())
            return;
        handler = std::move(found->second);
        tasks.open.erase(found);
    }
    // The handler (and what it holds) is released here, outside the lock.
}

std::vector<Application::BackgroundTaskIdentifier> Application::openBackgroundTasks() const
{
    auto& tasks = backgroundTasks();
    std::lock_guard lock(tasks.mutex);
    std::vector<BackgroundTaskIdentifier> identifiers;
    // `std::map` orders by identifier, and identifiers grow, so the list comes out oldest first.
    for (const auto& entry : tasks.open)
        identifiers.push_back(entry.first);
    return identifiers;
}

void Application::expireBackgroundTasks()
{
    std::vector<std::function<void()>> handlers;
    auto& tasks = backgroundTasks();
    {
        std::lock_guard lock(tasks.mutex);
        // Handlers are copied, not moved, so each task stays open. A handler whose task is still
        // open runs again at the next expiry.
        for (const auto& entry : tasks.open)
            handlers.push_back(entry.second);
    }
    for (const auto& handler : handlers) {
        if (handler)
            handler();
    }
}

void Application::resetForTesting()
{
    std::map<BackgroundTaskIdentifier, std::function<void()>> forgotten;
    {
        std::lock_guard lock(backgroundTasks().mutex);
        // The tasks are swapped out under the lock. Their handlers are destroyed when `forgotten`
        // leaves scope, after the lock is released.
        forgotten.swap(backgroundTasks().open);
    }
    m_delegate.reset();
    m_windows.clear();
    m_keyWindow.reset();
    m_statusBarFrame = Rect(0, 0, 320, 20);
    m_statusBarHidden = false;
    m_orientation = InterfaceOrientation::Portrait;
    m_networkActivity = false;
    m_alerts.clear();
    m_sounds.clear();
    m_userNotificationTypes.reset();
    m_notificationRegistrations.clear();
    m_badgeNumber = 0;
    m_supportedOrientations = InterfaceOrientationMask::All;
    m_popovers.clear();
    m_openedURLs.clear();
    m_openedURLBytes = 0;
    m_openURLHandler = nullptr;
    m_openableSchemes.clear();
}

bool Application::openURL(const std::string& url)
{
    // Pages and peers may open URLs for as long as the process runs: only the latest are kept.
    m_openedURLs.push_back(url);
    m_openedURLBytes += url.size();
    auto kept = m_openedURLs.begin();
    // The oldest entries go while more than one remains and either the count exceeds 32 or the
    // bytes exceed 1 MiB. Example: a 33rd URL drops the first one. A single 2 MiB URL stays,
    // because one entry is always kept.
    while (m_openedURLs.end() - kept > 1
        && (static_cast<std::size_t>(m_openedURLs.end() - kept) > kOpenedURLsKept || m_openedURLBytes > kOpenedURLBytesKept)) {
        m_openedURLBytes -= kept->size();
        ++kept;
    }
    m_openedURLs.erase(m_openedURLs.begin(), kept);
    // Without a handler, the URL is still recorded but the call answers false.
    return m_openURLHandler && m_openURLHandler(url);
}

bool Application::canOpenURL(const std::string& url) const
{
    auto colon = url.find(':');
    // The scheme must be non-empty and start with a letter. So ":x", "1a:b" and text with no colon
    // are all refused.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    auto isSchemeCharacter = [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; };
    std::string scheme;
    for (unsigned char c : url.substr(0, colon)) {
        if (!isSchemeCharacter(c))
            return false;
        // The scheme is lowercased here, so "Tel:123" is checked as "tel".
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return std::any_of(m_openableSchemes.begin(), m_openableSchemes.end(), [&](const std::string& declared) {
        // Each declared character is lowercased before comparing. The four-iterator `std::equal`
        // also requires equal lengths, so a declared "http" does not match "https".
        return std::equal(declared.begin(), declared.end(), scheme.begin(), scheme.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    });
}

} // namespace morvix::platform
