/*
 * Wraps a web view as a remote control whose page is given either by "url" or by "html". Setting
 * one clears the other, and neither loads until the browser has a parent. didMoveToSuperview then
 * loads whichever is set and runs the "evaluate" scripts queued before attachment. Each script is
 * answered with an evaluationSucceeded or evaluationFailed call. The browser is also its view's
 * navigation delegate: it cancels connect-scheme URLs (firing morvixconnect when listened), sends
 * new-window requests to the application, and caps its per-document warnings with counters that
 * each committed navigation resets.
 */
#include "widgets/containers/Browser.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "core/session/MorvixClient.h"
#include "core/session/MorvixHTTPClient.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/ObjectDescription.h"
#include "platform/net/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/screens/webprocess/Excerpt.h"
#include "widgets/delegating/DelegatingWKView.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>

namespace morvix {

using platform::Value;

namespace {

// Fired only while the "morvixconnectListener" flag is set, which the listen key "morvixconnect"
// switches on.
constexpr EventDeclaration kMorvixconnectEvent {
    .listen = "morvixconnect",
    .name = "morvixconnect",
    .attributes = R"({"url": string})",
    .note = "when the page goes to a URL beginning with \"morvix-connect:\" (which is not loaded), with the whole URL",
};
constexpr EventDeclaration kProgressEvent {
    .listen = "Progress",
    .name = "Progress",
    .note = "when a page has finished loading",
};
// The two evaluation answers have no listen key and are sent without a listen, so every evaluate
// that reaches runScript gets one of them.
constexpr EventDeclaration kEvaluationSucceededCall {
    .name = "evaluationSucceeded",
    .attributes = R"({"result": [string]})",
    .sentWithoutListen = true,
    .note = "the answer to \"evaluate\": the script's result as text",
    .operation = EventDeclaration::Operation::Call,
};
constexpr EventDeclaration kEvaluationFailedCall {
    .name = "evaluationFailed",
    .sentWithoutListen = true,
    .note = "the answer to \"evaluate\" when the script gave no result or failed",
    .operation = EventDeclaration::Operation::Call,
};

} // namespace

const WireTable& Browser::wire()
{
    // Built once and extending Control's table, so a browser also declares Control's events.
    static const WireTable table = WireTable::extend(Control::wire())
                                       .event(kMorvixconnectEvent)
                                       .event(kProgressEvent)
                                       .event(kEvaluationSucceededCall)
                                       .event(kEvaluationFailedCall);
    return table;
}

const PropertyTable& Browser::properties()
{
    // "url" reads back the view's current URL, not m_url, so before any load has run it can differ
    // from what the peer set.
    static const PropertyTable table = PropertyTable::extend<Browser>(Control::properties())
                                           .string("url", &Browser::setURL, &Browser::url)
                                           .string("html", &Browser::setHTML, &Browser::html)
                                           .flag("progressListener", &Browser::m_progressListener)
                                           .flag("morvixconnectListener", &Browser::m_morvixconnectListener);
    return table;
}

const PropertyNames& Browser::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(Control::remoteObjectProperties(), { "url", "html" });
    return names;
}

Browser::Browser(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
{
    // The headless platform's foundation version is above the threshold, so the older view's
    // path is never taken and is not built: only the newer view runs scripts the way the
    // results are reported.
    bool older = std::floor(platform::DeviceInfo::kFoundationVersionNumber) <= kOlderWebViewFoundationVersion;
    assert(!older && "the older browser view is not built");
    (void)older;
    m_wkView = DelegatingWKView::create({}, { .allowsInlineMediaPlayback = true });
    // Routes the peer's "evaluate" call to evaluate().
    registerSelector(&Browser::evaluate, "evaluate");
}

Browser::~Browser() = default;

void Browser::didConstruct()
{
    RemoteClass::didConstruct();
    // shared_from_this only works once a shared_ptr owns the object, which is not yet so in the
    // constructor; that is why the delegates are set here.
    auto self = std::static_pointer_cast<Browser>(shared_from_this());
    m_wkView->setNavigationDelegate(std::static_pointer_cast<platform::WKNavigationDelegate>(self));
    m_wkView->setLayoutDelegate(self);
}

std::shared_ptr<platform::View> Browser::view() const
{
    return m_wkView;
}

std::optional<std::string> Browser::url() const
{
    return m_wkView->currentURL();
}

void Browser::setURL(std::optional<std::string> url)
{
    // Only a URL value clears m_html, and only an HTML value clears m_url, so at most one of the
    // two is ever set; a null only clears its own field.
    m_url = std::move(url);
    if (m_url)
        m_html.reset();
    if (parent())
        loadURL();
}

void Browser::setHTML(std::optional<std::string> html)
{
    m_html = std::move(html);
    if (m_html)
        m_url.reset();
    if (parent())
        loadHTML();
}

void Browser::loadURL()
{
    if (!m_url)
        return;
    auto client = this->client();
    // Relative URLs are resolved against the server URL; without a client or a resolvable URL,
    // only a warning is logged.
    std::optional<platform::Url> resolved = client ? client->relativeURLToServer(*m_url) : std::nullopt;
    if (!resolved) {
        log("cannot resolve the url \"" + *m_url + "\"; nothing loaded", LogEntry::Type::Warning);
        return;
    }
    // A file the peer names is read only inside the application's folders, as everywhere.
    if (auto http = client->httpClient())
        m_wkView->setReadableFolders(http->readableFolders());
    m_wkView->loadRequest(resolved->absoluteString());
}

void Browser::loadHTML()
{
    if (!m_html)
        return;
    m_wkView->loadHTMLString(*m_html);
}

void Browser::log(const std::string& text, LogEntry::Type type) const
{
    if (auto client = this->client())
        client->log(LogEntry("browser " + objectId() + ": " + text, type));
}

void Browser::didMoveToSuperview(const std::shared_ptr<platform::View>& superview)
{
    RemoteClass::didMoveToSuperview(superview);
    if (!parent())
        return;
    // Only one of the two loads does anything, because at most one of m_html and m_url is set.
    loadHTML();
    loadURL();
    // The queue is moved out and cleared before the scripts run, so the member is left empty;
    // scripts run in the order they arrived.
    auto queue = std::move(m_evaluateQueue);
    m_evaluateQueue.clear();
    for (const auto& script : queue)
        runScript(script);
}

void Browser::evaluate(const Value* properties)
{
    // A missing or non-string "script" is dropped with no answer at all, not even
    // evaluationFailed.
    if (!properties || !properties->is_object())
        return;
    auto script = properties->find("script");
    if (script == properties->end() || !script->is_string())
        return;
    if (parent())
        runScript(script->get<std::string>());
    else
        m_evaluateQueue.push_back(script->get<std::string>());
}

std::size_t Browser::maximumResultSize() const
{
    auto client = this->client();
    auto http = client ? client->httpClient() : nullptr;
    auto bytes = http ? http->maximumResponseSize() : MorvixClient::kDefaultMaximumResponseSize;
    // The limit is the smaller of the HTTP client's response limit (or the client default when
    // there is none) and the view's own cap.
    return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, platform::WKView::kMaximumResultSize));
}

// The completion holds the browser weakly: the view's pending script holds the completion, so a
// strong hold would keep a destroyed browser's view, and its page's process, running the script.
void Browser::runScript(const std::string& script)
{
    std::size_t maximum = maximumResultSize();
    m_wkView->setMaximumResultSize(maximum);
    auto weak = std::weak_ptr<Browser>(std::static_pointer_cast<Browser>(shared_from_this()));
    m_wkView->evaluateJavaScript(script, [weak, maximum](platform::ScriptResult result) {
        auto self = weak.lock();
        if (!self)
            return;
        std::optional<std::string> text;
        if (result.value) {
            // The description is bounded by both size and depth; a nullopt means it was too large,
            // and that is turned into an error so the failure answer is sent.
            text = platform::objectDescription(*result.value, maximum, platform::WKView::kMaximumResultDepth);
            if (!text)
                result.error = "its description is larger than " + std::to_string(maximum) + " bytes";
        }
        // The error is logged at Debug level; the peer is told only through evaluationFailed
        // below.
        if (result.error)
            self->log("a script's result is not sent: " + *result.error, LogEntry::Type::Debug);
        auto notification = self->notificationForObject();
        // Without a notification nothing can be sent, so the result is dropped.
        if (!notification)
            return;
        // Where the queue for the server cannot take the result, the failure goes in its place.
        if (text)
            notification->answer(kEvaluationSucceededCall, Value { { "result", Value::array({ std::move(*text) }) } }, kEvaluationFailedCall);
        else
            notification->fire(kEvaluationFailedCall, Value::object());
    });
}

void Browser::openInApplication(const std::string& url)
{
    // A page may open windows as often as it likes: what it opens goes to the application only
    // when the application opens such URLs, and never a file or a script of the page's, and at
    // most `kMaximumNoticesPerLoad` of them a document; the refusals are logged as far as the
    // page's dialogs are.
    std::string scheme = url.substr(0, url.find(':'));
    // The scheme is lower-cased, so "FILE:" and "JavaScript:" are refused like their lower-case
    // forms; a URL with no ':' is compared as a whole.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto& application = platform::Application::shared();
    std::string refusal;
    if (scheme == "file" || scheme == "javascript" || !application.canOpenURL(url))
        refusal = "no application opens \"" + platform::webprocess::excerpt(url) + "\"";
    else if (m_openedWindows >= platform::WKView::kMaximumNoticesPerLoad)
        refusal = "the page opened " + std::to_string(m_openedWindows) + " windows already";
    // Accepted windows are counted, so once kMaximumNoticesPerLoad have opened in one document,
    // later ones are refused.
    if (refusal.empty()) {
        ++m_openedWindows;
        application.openURL(url);
        return;
    }
    // With a limit of N, refusals 1 to N are logged, the Nth carries the suffix below, and later
    // ones are dropped silently.
    if (m_refusedWindows >= platform::WKView::kMaximumNoticesPerLoad)
        return;
    std::string text = "the page's new window is not opened: " + refusal;
    if (++m_refusedWindows == platform::WKView::kMaximumNoticesPerLoad)
        text += " (further refused windows of this page are not logged)";
    log(text, LogEntry::Type::Warning);
}

platform::NavigationPolicy Browser::decidePolicy(platform::WKView&, const platform::NavigationAction& action)
{
    // Connect-scheme URLs are never loaded; the peer hears of them only while the listener flag is
    // set.
    if (action.url.starts_with(kConnectScheme)) {
        if (m_morvixconnectListener) {
            if (auto notification = notificationForObject())
                notification->fire(kMorvixconnectEvent, Value { { "url", action.url } });
        }
        return platform::NavigationPolicy::Cancel;
    }
    // A navigation without a target frame is handed to the application, yet the policy still
    // returns Allow.
    if (!action.hasTargetFrame)
        openInApplication(action.url);
    return platform::NavigationPolicy::Allow;
}

void Browser::didCommitNavigation(platform::WKView&)
{
    // Resetting the counters on each commit makes every cap apply per document.
    m_refusedWindows = 0;
    m_openedWindows = 0;
    m_navigationLines = 0;
}

void Browser::didFinishNavigation(platform::WKView& view)
{
    log("loaded " + platform::webprocess::excerpt(view.currentURL().value_or("a page")), LogEntry::Type::Debug);
    // The load is always logged; Progress is sent only while its flag is set.
    if (!m_progressListener)
        return;
    if (auto notification = notificationForObject())
        notification->fire(kProgressEvent, Value::object());
}

void Browser::didFailNavigation(platform::WKView&, const std::string& error)
{
    logNavigation("loading failed: " + error);
}

void Browser::didRefuseNavigation(platform::WKView&, const std::string& url, const std::string& reason)
{
    using platform::webprocess::excerpt;
    logNavigation("refused to load \"" + excerpt(url) + "\": " + excerpt(reason));
}

// Navigations a page starts as often as it likes, each failing or refused before the page's
// document changes: logged as far as its dialogs are.
void Browser::logNavigation(std::string text)
{
    // This uses the same cap-and-suffix scheme as refused windows, with its own counter, which is
    // also reset on commit.
    if (m_navigationLines >= platform::WKView::kMaximumNoticesPerLoad)
        return;
    if (++m_navigationLines == platform::WKView::kMaximumNoticesPerLoad)
        text += " (further failed or refused loads of this page are not logged)";
    log(text, LogEntry::Type::Warning);
}

void Browser::didNotice(platform::WKView&, Notice notice, const std::string& text)
{
    switch (notice) {
    case Notice::Information:
        log(text, LogEntry::Type::Info);
        return;
    case Notice::Error:
        log(text, LogEntry::Type::Error);
        return;
    }
}

} // namespace morvix
