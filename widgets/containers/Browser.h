#pragma once
// "zub.widgets.Browser": web content from a URL or an HTML string, with scripts run on request.

#include "core/base/LogEntry.h"
#include "platform/ui/screens/WKView.h"
#include "widgets/foundation/Control.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvix {

class DelegatingWKView;

/// Shows a URL (resolved against the server) or an HTML string in the newer browser view.
///
/// - "url" and "html" clear each other. They load only while the browser has a parent: at once
///   when set, and again, "html" then "url", each time the browser is placed; placing it then
///   runs the scripts queued by "evaluate" in order.
/// - The call "evaluate" {"script": string} runs the script at once with a parent, else queues
///   it; a missing or non-string "script" is ignored. The result goes back as the call
///   "evaluationSucceeded" {"result": [text]} (the text is `platform::objectDescription` of the
///   value) or "evaluationFailed" {} when the script gave no value (the page's own objects, such
///   as its elements, and values holding functions have none), or one whose text or
///   description would pass `platform::WKView::kMaximumResultSize` (16 MiB) or the session's
///   maximum response size, whichever is less (or nest deeper than
///   `platform::WKView::kMaximumResultDepth`), or when its page ended first, or when the web
///   process extension that measures results in the page's process is missing (logged). A
///   browser destroyed before its answer sends none: its view and its page's process end with it,
///   a script still running included.
/// - A navigation to a URL beginning with "morvix-connect:" is cancelled and, when listened,
///   reported as "morvixconnect" {"url"}; every other one is allowed, and a link or script that
///   opens a new window also hands its URL to `platform::Application::openURL`, when the
///   application can open it (`canOpenURL`, as "morvix.AppLauncher" asks), it is neither a
///   "file:" nor a "javascript:" URL, and the page's document has opened fewer than
///   `platform::WKView::kMaximumNoticesPerLoad` (the refused ones are logged, at most as many a
///   document). A finished load sends "Progress" {} when listened.
/// - Each browser's page runs in a web process of its own (at most
///   `platform::WKView::kMaximumLiveEngines` at once; a browser past the bound shows the stand-in
///   until a later "url" or "html" finds room). A page that stops answering, keeps the processor,
///   crashes or passes its memory limit is ended and logged as an error; its pending "evaluate"s
///   answer "evaluationFailed", the browser shows the stand-in saying the page ended, and the next
///   "url" or "html" loads in a new process (one the page had not shown yet loads there at once).
///   A page that closes its window is logged; the browser shows its next load. A page's process
///   ends with the application's.
/// - "get" of "url" reads the page's address (after redirects; nothing before a load,
///   "about:blank" after HTML), not the stored string.
/// - The web view loads http, https, data and about URLs, and files only inside the session's
///   readable folders (the application's folder and the local resource roots); what it refuses,
///   the loads that fail and those that finish, and what the page asked for that nobody answers
///   (dialogs, printing, credentials, downloads) are written to the session log. What a page
///   brings about as often as it likes (refused and failed loads, dialogs, windows) is logged at
///   most `platform::WKView::kMaximumNoticesPerLoad` times of each kind for each document it
///   shows, and the URLs it chose are cut to an excerpt.
///
/// Main thread only.
class Browser : public RemoteClass<Browser, Control>, public platform::WKNavigationDelegate {
public:
    static constexpr std::string_view kRemoteType = "zub.widgets.Browser";
    /// The prefix of the links the browser reports instead of loading.
    static constexpr std::string_view kConnectScheme = "morvix-connect:";
    /// The older browser view serves platforms whose foundation version is at most this.
    static constexpr double kOlderWebViewFoundationVersion = 1047.25;

    static const PropertyTable& properties();
    /// "morvixconnect", "Progress" and the answers to "evaluate".
    static const WireTable& wire();
    /// `Control`'s names plus "url" and "html".
    static const PropertyNames& remoteObjectProperties();

    Browser(CreationKey key, std::string id, std::shared_ptr<ClientContext> client);
    ~Browser() override;

    std::shared_ptr<platform::View> view() const override;
    const std::shared_ptr<DelegatingWKView>& webView() const { return m_wkView; }

    std::optional<std::string> url() const;
    void setURL(std::optional<std::string> url);
    const std::optional<std::string>& html() const { return m_html; }
    void setHTML(std::optional<std::string> html);

    /// The call "evaluate".
    void evaluate(const platform::Value* properties);

    void didMoveToSuperview(const std::shared_ptr<platform::View>& superview) override;

    // WKNavigationDelegate
    platform::NavigationPolicy decidePolicy(platform::WKView& view, const platform::NavigationAction& action) override;
    void didCommitNavigation(platform::WKView& view) override;
    void didFinishNavigation(platform::WKView& view) override;
    void didFailNavigation(platform::WKView& view, const std::string& error) override;
    void didRefuseNavigation(platform::WKView& view, const std::string& url, const std::string& reason) override;
    void didNotice(platform::WKView& view, Notice notice, const std::string& text) override;

protected:
    void didConstruct() override;

private:
    void loadURL();
    void loadHTML();
    void runScript(const std::string& script);
    void openInApplication(const std::string& url);
    std::size_t maximumResultSize() const;
    void log(const std::string& text, LogEntry::Type type) const;
    void logNavigation(std::string text);

    std::shared_ptr<DelegatingWKView> m_wkView;
    std::optional<std::string> m_url;
    std::optional<std::string> m_html;
    std::vector<std::string> m_evaluateQueue;
    bool m_progressListener = false;
    bool m_morvixconnectListener = false;
    // What the page did since its document was committed, each counted to its bound.
    std::size_t m_refusedWindows = 0; // new windows refused and logged
    std::size_t m_openedWindows = 0; // new windows handed to the application
    std::size_t m_navigationLines = 0; // failed and refused loads logged
};

} // namespace morvix
