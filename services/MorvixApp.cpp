/*
 * Serves the peer the application's identity and version, forwards life-cycle, opened-URL,
 * inactivity and patch events, and carries screen protection and the badge number. `wire` declares
 * every event and report the notifications here use, and `properties` ties the listener flags and
 * setters to the peer's property names. `registered` subscribes to the application's resign and
 * become-active notifications, which drive `paused` and `resumed`: these stop and restart the
 * inactivity timer and its touch recogniser, and hide or show the root view. The opened-with URL
 * is class-level state shared by every session of the process. It is reported at `synchronize` or
 * with "Open", and cleared by the first successful exchange after that report. The inactivity
 * timer is one-shot, rearmed by each firing and by each touch that begins or ends.
 */
#include "services/MorvixApp.h"

#include "core/base/LogEntry.h"
#include "core/base/OSUtil.h"
#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"
#include "core/session/MorvixHTTPClient.h"
#include "core/session/PatchStore.h"
#include "core/session/ProtocolTransport.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/WireNumber.h"
#include "platform/net/Url.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "services/PatchManager.h"
#include "widgets/foundation/CursorLocationGestureRecognizer.h"

#include <algorithm>
#include <limits>

namespace morvix {

using platform::Value;

namespace {

// The class-level opened-with URL and the one observation that clears it. Main thread.
struct OpenedURL {
    // Set by `setOpenWithURL`, and reset only by the handler `waitForAcknowledgement` installs, so
    // every `synchronize` until then reports it again.
    std::optional<std::string> url;
    // Assigned by each `waitForAcknowledgement` and reset by its own handler, so it holds at most
    // one observation at a time.
    platform::ObserverToken acknowledgement;
};

// A function-local static, made on first use: the state outlives any one MorvixApp and is seen by
// every session in the process.
OpenedURL& opened()
{
    static OpenedURL state;
    return state;
}

// Seconds of the fade out when an exchange fails under screen protection; a pause hides the view
// at once instead (duration 0).
constexpr double kHideDuration = 1.5;
// Seconds of the fade back in: on resume, on a successful exchange under protection, and when
// protection is switched off.
constexpr double kShowDuration = 1.0;

// The longest inactivity time, in milliseconds: the longest delay a peer may ask of any timer.
constexpr double kLongestInactivityMilliseconds = platform::WireNumber::kMaximumDelaySeconds * 1000;

// Fired from `paused` only while the peer has set "pauseListener".
constexpr EventDeclaration kPauseEvent {
    .listen = "Pause",
    .name = "Pause",
    .note = "when the application goes to the background",
};
constexpr EventDeclaration kResumeEvent {
    .listen = "Resume",
    .name = "Resume",
    .note = "when the application comes back",
};
// Has no listen name: `sendOpenURL` fires it whether or not the peer listens.
constexpr EventDeclaration kOpenEvent {
    .name = "Open",
    .attributes = R"({"url": string})",
    .sentWithoutListen = true,
    .note = "after \"openUrl\", when the application is opened with a URL while the session runs",
};
// Fired from `timerFired` each time the one-shot timer runs out.
constexpr EventDeclaration kInactiveEvent {
    .name = "Inactive",
    .sentWithoutListen = true,
    .note = "each time the user has not touched the screen for the time \"startInactivityTimer\" gave",
};
// Answered from `reportPatchInstall` only while "patchInstallListener" is set; the attributes
// carry exactly one of the two keys.
constexpr EventDeclaration kPatchInstallEvent {
    .listen = "patchInstall",
    .name = "patchInstall",
    .attributes = R"({"success": string, "error": string})",
    .note = "after \"installPatch\", with one of the two: \"success\", the newest patch's patch.json text (null when "
            "there is none), or \"error\", the reason it failed",
};
// Sent by `synchronize` in one message with "id" and "version".
constexpr ReportDeclaration kMorvixVersionReport {
    .name = "morvixVersion",
    .kind = "string",
    .note = "the library's version: scheduled when the session starts (the display is created)",
};
constexpr ReportDeclaration kIdReport {
    .name = "id",
    .kind = "string",
    .note = "the application's identifier (what \"get\" reads as \"appId\"), with \"morvixVersion\"",
};
constexpr ReportDeclaration kVersionReport {
    .name = "version",
    .kind = "string",
    .note = "the application's version, with \"morvixVersion\"",
};
// Sent by `synchronize` only while the class-level URL is held, and by `sendOpenURL` with an empty
// text when none is.
constexpr ReportDeclaration kOpenUrlReport {
    .name = "openUrl",
    .kind = "string",
    .note = "the URL the application was opened with: with \"Open\", or at the session's start when it was opened "
            "before; sent again at each start until an exchange succeeds",
};

} // namespace

// Built once, on first call, from the base's table.
const WireTable& MorvixApp::wire()
{
    static const WireTable table = WireTable::extend(BasicObject::wire())
                                       .event(kPauseEvent)
                                       .event(kResumeEvent)
                                       .event(kOpenEvent)
                                       .event(kInactiveEvent)
                                       .event(kPatchInstallEvent)
                                       .report(kMorvixVersionReport)
                                       .report(kIdReport)
                                       .report(kVersionReport)
                                       .report(kOpenUrlReport);
    return table;
}

// The peer reaches these four methods by the names given here.
MorvixApp::MorvixApp(CreationKey key, std::string objectId, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(objectId), std::move(client))
{
    registerSelector(&MorvixApp::startInactivityTimer, "startInactivityTimer");
    registerSelector(&MorvixApp::stopInactivityTimer, "stopInactivityTimer");
    registerSelector(&MorvixApp::reload, "reload");
    registerSelector(&MorvixApp::installPatch, "installPatch");
}

// Stopping the timer matters: its callback captures a raw `this`, so a firing after destruction
// would use a gone object.
MorvixApp::~MorvixApp()
{
    m_timer.stop();
    removeActivityRecognizer();
}

// "inactivityTime" has no setter: the peer changes it only through "startInactivityTimer". The
// three flags are plain fields, read when their event is due.
const PropertyTable& MorvixApp::properties()
{
    static const PropertyTable table = PropertyTable::extend<MorvixApp>(BasicObject::properties())
                                           .flag("pauseListener", &MorvixApp::m_pauseListener)
                                           .flag("resumeListener", &MorvixApp::m_resumeListener)
                                           .flag("patchInstallListener", &MorvixApp::m_patchInstallListener)
                                           .boolean("screenProtection", &MorvixApp::setScreenProtection, &MorvixApp::screenProtection)
                                           .number("badgeNumber", &MorvixApp::setBadgeNumber, &MorvixApp::badgeNumber)
                                           .number("inactivityTime", nullptr, &MorvixApp::inactivityTime)
                                           .string("appId", nullptr, &MorvixApp::appId)
                                           .string("version", nullptr, &MorvixApp::version)
                                           .string("versionId", nullptr, &MorvixApp::versionId)
                                           .string("morvixVersion", nullptr, &MorvixApp::morvixVersion)
                                           .string("morvixJsVersion", nullptr, &MorvixApp::morvixJsVersion)
                                           .string("resourceBaseUrl", nullptr, &MorvixApp::resourceBaseUrl);
    return table;
}

const PropertyNames& MorvixApp::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(),
        { "appId", "version", "versionId", "morvixVersion", "morvixJsVersion", "resourceBaseUrl" });
    return names;
}

// The observers hold a weak pointer, so a notification that arrives after the object is gone does
// nothing; `destroy` drops their tokens.
void MorvixApp::registered()
{
    RemoteClass::registered();
    std::weak_ptr<MorvixApp> weak = std::static_pointer_cast<MorvixApp>(shared_from_this());
    auto center = platform::NotificationCenter::defaultCenter();
    m_resignObserver = center->addObserver(platform::Application::kWillResignActiveNotification, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock())
            self->paused();
    });
    m_activeObserver = center->addObserver(platform::Application::kDidBecomeActiveNotification, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock())
            self->resumed();
    });
}

// MARK: Facts

std::optional<Value> MorvixApp::inactivityTime() const
{
    // Nothing before the first valid start and after any stop.
    if (!m_inactivityMilliseconds)
        return std::nullopt;
    return Value(*m_inactivityMilliseconds);
}

std::optional<std::string> MorvixApp::appId() const
{
    return OSUtil::appId();
}

std::optional<std::string> MorvixApp::version() const
{
    return OSUtil::appVersion();
}

std::optional<std::string> MorvixApp::versionId() const
{
    return OSUtil::appVersionId();
}

std::optional<std::string> MorvixApp::resourceBaseUrl() const
{
    auto client = this->client();
    auto http = client ? client->httpClient() : nullptr;
    std::string url = http ? http->baseURL() : std::string();
    constexpr std::string_view kPackage = "/package.json";
    for (auto found = url.find(kPackage); found != std::string::npos; found = url.find(kPackage))
        url.erase(found, kPackage.size());
    return url;
}

// A held URL rides in the same message and starts the wait that clears it once an exchange
// succeeds.
void MorvixApp::synchronize()
{
    auto message = Notifications::forObject(objectId());
    message->report(kMorvixVersionReport, kMorvixVersion);
    message->report(kIdReport, *appId());
    message->report(kVersionReport, *version());
    if (auto url = openWithURL()) {
        message->report(kOpenUrlReport, *url);
        waitForAcknowledgement();
    }
    message->schedule();
}

// MARK: Opened URL

void MorvixApp::setOpenWithURL(std::optional<std::string> url)
{
    // The state has no lock, so it is touched only on the main thread.
    platform::assertOnMainThread();
    opened().url = std::move(url);
}

std::optional<std::string> MorvixApp::openWithURL()
{
    return opened().url;
}

void MorvixApp::waitForAcknowledgement()
{
    auto& state = opened();
    state.acknowledgement = platform::NotificationCenter::defaultCenter()->addObserver(ProtocolTransport::kOperationSucceeded, nullptr,
        [](const platform::Notification&) {
            // Runs on the main loop, where the transport posts; the token may go here.
            auto& current = opened();
            // Cleared only after success: a session that fails keeps the URL, and the next start
            // reports it again.
            current.url.reset();
            current.acknowledgement.reset();
        });
}

// Always true. An absent URL goes out as an empty text.
bool MorvixApp::sendOpenURL()
{
    auto url = openWithURL().value_or("");
    Value attributes = Value::object();
    attributes["url"] = url;
    Notifications::forObject(objectId())->report(kOpenUrlReport, url).fire(kOpenEvent, std::move(attributes));
    waitForAcknowledgement();
    return true;
}

// The URL is stored first, so a session whose MorvixApp object does not exist yet still reports it
// at its `synchronize`; one that exists hears it now.
void MorvixApp::openedURL(ClientContext& client, const std::string& url)
{
    setOpenWithURL(url);
    // The object is looked up with its type name as its id.
    if (auto app = std::dynamic_pointer_cast<MorvixApp>(client.objectById(std::string(kRemoteType))))
        app->sendOpenURL();
}

// MARK: Inactivity

std::optional<long> MorvixApp::inactivitySeconds(const std::optional<Value>& milliseconds)
{
    // A value that `clampedNumber` refuses, or one that comes out at zero or below, gives nothing.
    auto number = milliseconds ? platform::WireNumber::clampedNumber(*milliseconds, 0, kLongestInactivityMilliseconds) : std::nullopt;
    if (!number || *number <= 0)
        return std::nullopt;
    // Whole seconds, rounded down and never below 1: 2500 ms gives 2 s, and 400 ms gives 1 s.
    return std::max(1L, static_cast<long>(*number) / 1000);
}

void MorvixApp::startInactivityTimer(const Value* properties)
{
    std::optional<Value> time;
    if (properties && properties->is_object() && properties->contains("inactivityTime"))
        time = (*properties)["inactivityTime"];
    // A missing or unusable time stops the timer, as "stopInactivityTimer" would.
    if (!inactivitySeconds(time)) {
        stopInactivityTimer(nullptr);
        return;
    }
    // Kept as it governs the timer: a time beyond the longest delay is clamped to it.
    double milliseconds = *platform::numberValue(*time);
    if (milliseconds > kLongestInactivityMilliseconds) {
        milliseconds = kLongestInactivityMilliseconds;
        if (auto client = this->client())
            client->log(LogEntry(platform::format("morvix.App waits at most %@ ms for inactivity: inactivityTime %@ is clamped",
                                     kLongestInactivityMilliseconds, *time),
                LogEntry::Type::Warning));
    }
    // Truncated to whole milliseconds; "inactivityTime" later reads this value.
    m_inactivityMilliseconds = static_cast<long>(milliseconds);
    // Stopped first, so a running timer restarts with the new period instead of keeping the old
    // one.
    m_timer.stop();
    startTimer();
    installActivityRecognizer();
}

void MorvixApp::stopInactivityTimer(const Value*)
{
    removeActivityRecognizer();
    m_inactivityMilliseconds.reset();
    m_timer.stop();
}

void MorvixApp::startTimer()
{
    auto seconds = inactivitySeconds(inactivityTime());
    if (!seconds)
        return;
    // One-shot on purpose: `timerFired` and touches rearm it, which resets the countdown.
    m_timer.start(platform::WireNumber::seconds(double(*seconds)), platform::Repeat::No, [this] { timerFired(); });
}

void MorvixApp::timerFired()
{
    // Rearmed before the event, so "Inactive" repeats once every period for as long as the user
    // stays away.
    startTimer();
    Notifications::forObject(objectId())->fire(kInactiveEvent);
}

void MorvixApp::installActivityRecognizer()
{
    // Each start replaces the recogniser, rather than piling one more onto the window.
    removeActivityRecognizer();
    auto client = this->client();
    auto window = client ? client->window() : nullptr;
    if (!window)
        return;
    std::weak_ptr<MorvixApp> weak = std::static_pointer_cast<MorvixApp>(shared_from_this());
    m_activityRecognizer = CursorLocationGestureRecognizer::create(weak, [weak](const platform::Event& event) {
        if (auto self = weak.lock())
            self->activityDetected(event);
    });
    window->addGestureRecognizer(m_activityRecognizer);
    m_recognizerWindow = window;
}

void MorvixApp::removeActivityRecognizer()
{
    if (!m_activityRecognizer)
        return;
    if (auto window = m_recognizerWindow.lock())
        window->removeGestureRecognizer(m_activityRecognizer);
    m_activityRecognizer.reset();
    m_recognizerWindow.reset();
}

void MorvixApp::activityDetected(const platform::Event& event)
{
    const auto& touches = event.allTouches();
    // Ignored while the timer is stopped, after a pause or a stop, so a touch never starts the
    // count by itself.
    if (touches.empty() || !m_timer.isActive())
        return;
    auto phase = touches.front()->phase();
    // Only the first touch's begin or end restarts the count; moves in between do not.
    if (phase == platform::TouchPhase::Began || phase == platform::TouchPhase::Ended)
        startTimer();
}

// MARK: Life cycle

void MorvixApp::paused()
{
    // While in the background there is no timer; `resumed` restarts it only when a time is still
    // held.
    removeActivityRecognizer();
    m_timer.stop();
    // A duration of 0 sets the alpha at once, with no animation.
    if (m_screenProtection)
        hideScreen(0);
    if (m_pauseListener)
        Notifications::forObject(objectId())->fire(kPauseEvent);
}

void MorvixApp::resumed()
{
    // Shown whether or not protection is on, setting the alpha back to 1.
    showScreen();
    if (m_inactivityMilliseconds) {
        startTimer();
        installActivityRecognizer();
    }
    if (m_resumeListener)
        Notifications::forObject(objectId())->fire(kResumeEvent);
}

// MARK: Screen protection and badge

std::shared_ptr<platform::View> MorvixApp::screen() const
{
    auto client = this->client();
    return client ? client->rootView() : nullptr;
}

void MorvixApp::setScreenProtection(bool protect)
{
    // The same value again does nothing, so the observers are never doubled.
    if (protect == m_screenProtection)
        return;
    m_screenProtection = protect;
    if (!protect) {
        // Dropping the tokens ends both observations.
        m_succeededObserver.reset();
        m_failedObserver.reset();
        showScreen();
        return;
    }
    std::weak_ptr<MorvixApp> weak = std::static_pointer_cast<MorvixApp>(shared_from_this());
    auto center = platform::NotificationCenter::defaultCenter();
    // Under protection the root view fades out over `kHideDuration` when an exchange fails, and
    // fades back in when one succeeds.
    m_succeededObserver = center->addObserver(ProtocolTransport::kOperationSucceeded, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock())
            self->showScreen();
    });
    m_failedObserver = center->addObserver(ProtocolTransport::kOperationFailed, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock())
            self->hideScreen(kHideDuration);
    });
}

void MorvixApp::hideScreen(double duration)
{
    auto view = screen();
    if (!view)
        return;
    if (duration <= 0) {
        view->setAlpha(0);
        return;
    }
    // Starting from the current state, a fade that interrupts another begins at the alpha it has
    // reached.
    platform::Animator::shared().animate(duration, 0, platform::AnimationOption::BeginFromCurrentState, [view] { view->setAlpha(0); });
}

void MorvixApp::showScreen()
{
    auto view = screen();
    if (!view)
        return;
    platform::Animator::shared().animate(kShowDuration, 0, platform::AnimationOption::BeginFromCurrentState, [view] { view->setAlpha(1); });
}

void MorvixApp::setBadgeNumber(std::optional<Value> number)
{
    // Clamped before the conversion: LONG_MAX as a double is 2^63, which no long holds.
    auto value = number ? platform::WireNumber::clampedCount(*number, std::numeric_limits<long>::min(), std::numeric_limits<long>::max()) : std::nullopt;
    // An absent or unusable number gives 0.
    m_badgeNumber = value ? static_cast<long>(*value) : 0;
    auto& application = platform::Application::shared();
    using Types = platform::Application::UserNotificationTypes;
    // Registers badge, sound and alert settings on every set, before the number is set.
    application.registerUserNotificationSettings(Types::kBadge | Types::kSound | Types::kAlert);
    application.setApplicationIconBadgeNumber(m_badgeNumber);
}

// MARK: Reload and patches

void MorvixApp::reload(const Value*)
{
    // Never inside the message being applied: the load would tear it down under its own feet.
    std::weak_ptr<ClientContext> weak = client();
    // Posted to the main loop, and through a weak pointer: a context that is gone before it runs
    // is skipped.
    platform::MainLoop::main().post([weak] {
        if (auto client = weak.lock())
            client->load();
    });
}

void MorvixApp::installPatch(const Value* properties)
{
    auto client = this->client();
    // A missing client or a malformed "url" is ignored, with no answer sent.
    if (!client || !properties || !properties->is_object() || !properties->contains("url") || !(*properties)["url"].is_string())
        return;
    auto url = client->relativeURLToServer((*properties)["url"].get<std::string>());
    auto patches = client->patchStore();
    if (!patches) {
        // With no patch store the answer is `kNotInitialized`, even when the URL is also unusable.
        reportPatchInstall("error", Value(PatchManager::kNotInitialized));
        return;
    }
    // A URL that `relativeURLToServer` could not make gets no answer.
    if (!url)
        return;
    // A local archive is read only from the folders a peer may read, as a regular file within
    // the download cap (the refusal is logged by the lookup).
    if (url->isFileURL()) {
        auto http = client->httpClient();
        auto file = http ? http->locateLocalFile(*url, MorvixHTTPClient::kMaximumDownloadSize) : platform::ConfinedFile::Result();
        if (!http || !file) {
            reportPatchInstall("error", Value(PatchManager::kInstallFailed));
            return;
        }
        // The install reads the path the lookup confirmed, not the URL the peer gave.
        url = platform::Url::fileURL(file.path);
    }
    std::weak_ptr<MorvixApp> weak = std::static_pointer_cast<MorvixApp>(shared_from_this());
    // Both callbacks hold a weak pointer; an object gone before the install ends sends nothing.
    patches->installFromURL(*url,
        [weak](const std::optional<std::string>& description) {
            if (auto self = weak.lock())
                self->reportPatchInstall("success", description ? Value(*description) : Value(nullptr));
        },
        [weak](const std::string& message) {
            if (auto self = weak.lock())
                self->reportPatchInstall("error", Value(message));
        });
}

void MorvixApp::reportPatchInstall(const char* key, Value value)
{
    // Without a listener nothing is sent, errors included.
    if (!m_patchInstallListener)
        return;
    Value attributes = Value::object();
    attributes[key] = std::move(value);
    // A patch's description may be long: where the queue for the server cannot take it, the
    // peer hears "error" instead.
    Notifications::forObject(objectId())->answer(kPatchInstallEvent, std::move(attributes), kPatchInstallEvent, nullptr, "error");
}

void MorvixApp::destroy()
{
    stopInactivityTimer(nullptr);
    m_resignObserver.reset();
    m_activeObserver.reset();
    m_succeededObserver.reset();
    m_failedObserver.reset();
    RemoteClass::destroy();
}

} // namespace morvix
