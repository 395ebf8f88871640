#pragma once
// The newer embedded browser view, on the web engine.

#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/screens/HeadlessDisplay.h"
#include "platform/ui/screens/WebView.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvix::platform {

class Image;
class WKView;

/// How the newer browser view is set up when it is made.
struct WKViewConfiguration {
    bool allowsInlineMediaPlayback = false;
};

/// One navigation the view asks its navigation delegate about.
struct NavigationAction {
    enum class Type { LinkActivated, Other };
    std::string url;
    Type type = Type::Other;
    /// False for a link that opens a new window.
    bool hasTargetFrame = true;
};

enum class NavigationPolicy { Cancel, Allow };

/// Decides the view's navigations and hears how its loads end. Every call has a default: allow,
/// and ignore the ends.
class WKNavigationDelegate {
public:
    virtual ~WKNavigationDelegate() = default;
    virtual NavigationPolicy decidePolicy(WKView&, const NavigationAction&) { return NavigationPolicy::Allow; }
    /// The engine shows the load's new document (before it finishes): what the view and its
    /// delegate count of a page's doings (notices, refusals, windows) starts again here, and only
    /// here, so that navigations a page starts that fail before this cannot renew its counts.
    virtual void didCommitNavigation(WKView&) { }
    virtual void didFinishNavigation(WKView&) { }
    /// `error` names the failed URL (an excerpt of it) and the engine's reason.
    virtual void didFailNavigation(WKView&, const std::string& error) { (void)error; }
    /// A navigation the delegate allowed but the view will not load (`WKView::refusal` says
    /// why), or a load refused before it began.
    virtual void didRefuseNavigation(WKView&, const std::string& url, const std::string& reason)
    {
        (void)url;
        (void)reason;
    }
    enum class Notice { Information, Error };
    /// A line for the log: what the page asked for that the view does not do (printing, a
    /// dialog, credentials, a download), or why the view shows no page (the engine could not
    /// start, or its display was lost). The default writes it to the system log.
    virtual void didNotice(WKView& view, Notice notice, const std::string& text);
};

/// What a script gave back: a value, nothing (no value and no error), or an error.
struct ScriptResult {
    std::optional<Value> value;
    std::optional<std::string> error;
};

/// The newer browser view: a page of the web engine (WebKitGTK) in an off-screen window of the
/// view's size, whose picture the view draws as its own content.
///
/// Loading:
///  1. `loadRequest` and `loadHTMLString` start a load at once (both are also recorded in
///     `loads()`); every navigation, those and the page's own (links, scripts, redirects, new
///     windows), is put to the navigation delegate when the engine reaches it, on a later turn.
///  2. The view itself loads only http, https, data and about URLs, and file URLs of regular
///     files inside the readable folders (`setReadableFolders`; none by default). It refuses any
///     other navigation even when the delegate allows it, and never opens a new window: a
///     new-window navigation is only put to the delegate. A refusal is told to the delegate.
///     Everything a page loads from a file (scripts, pictures, style sheets, fonts, media,
///     frames) is held to the same folders by its resolved path, in the page's own process (the
///     library's web process extension), and is then asked of the view by the library's own
///     scheme: the view opens it and checks the file it opened (the path the system gives the
///     open file), and hands the engine that file, as large as it was then, so that no folder or
///     link swapped into the path after the check is followed. A file page is shown
///     by its resolved path: `loadRequest` loads that path (which `currentURL` then gives), and a
///     page's own navigation to a document named through a link is not loaded. A file page waits
///     until its process holds the folders, and a file the page may not have is not loaded and
///     told to `didNotice` (at most `kMaximumNoticesPerLoad` a document). Without the extension,
///     file pages are refused.
///  3. A response that is an attachment, or of a type the engine does not show, is not shown
///     and never downloaded: the delegate hears it as a refused navigation. No download starts.
///  4. A load that finishes calls `didFinishNavigation` once; one that fails (not one cancelled
///     by a refusal or replaced by a newer load) calls `didFailNavigation`. A load that never
///     ends calls nothing.
///  5. `currentURL` is the engine's address of the page, after redirects ("about:blank" for
///     HTML without a base URL); nothing before the first load.
///
/// What a page asks of a person goes on without one, as for an application that shows no
/// dialogs, and is told to the delegate (`didNotice`, at most `kMaximumNoticesPerLoad` for each
/// document the page shows; a navigation that fails before it commits starts no new count):
/// an alert returns, a confirmation is refused, a prompt answers null, leaving the page is
/// allowed, printing does nothing, and an authentication challenge goes on without credentials
/// (so the server's own answer, a 401 page, is shown). A page that closes its window ends its
/// process (told to `didNotice`); the view stays and shows the next load.
///
/// Scripts: `evaluateJavaScript` runs in the page and answers once, on a later turn: a value
/// (numbers, strings, booleans, null, and arrays and objects as JSON values), nothing for
/// undefined, or an error (an exception, a function, a value with no JSON form, a value larger
/// than `maximumResultSize` or nested deeper than `kMaximumResultDepth`; the page's own objects,
/// such as its elements or its window, have no value). The script runs in the page's own process
/// (the library's web process extension), where its result is measured as its JSON text is made
/// (the bytes of the text, each value counted as at least 16), which stops at the bound: no more
/// than the bound leaves the page's process, so a large string or a small value that names one
/// array many times never reaches this process. Without the extension no script runs (each is
/// answered with an error; `didNotice` hears it once): the engine's own evaluation would hand the
/// whole result to this process before it could be measured. A script still running when the
/// view is destroyed, or when its page ends, is answered with an error on a later turn.
///
/// Picture: the view asks the engine for a picture of the page after each finished load, each
/// size change and each script, and whenever the page repaints itself (at most once per
/// `kRepaintInterval` on `Clock::current()`). It draws the latest picture at the size it was
/// taken, from its top left corner, clipped to its bounds (white beside it); drawing never waits
/// for one. Before the first picture, and while no page is shown, it draws the labelled box of
/// `WebView`.
///
/// Engine: it starts with the first load or script. Each view's page runs in a web process of
/// its own, so one page cannot freeze, end or fill another; a view's process ends with the view
/// (and at exit), so no page runs on after its view. At most `kMaximumLiveEngines` engines run
/// at once, and their windows hold at most `kMaximumTotalPixels` pixels together: a view past
/// either bound is a stand-in, with an error told to the delegate, until a later load finds room;
/// a view that grows past the pixel bound is drawn at a lower resolution. `HeadlessDisplay`
/// provides the display: while it comes up, the view waits (its latest load and its scripts
/// start once it is up; the wait counts in `workInFlight`). Where the engine cannot start, or its
/// display is lost, the view is a stand-in: loads are recorded and never finish, and scripts
/// fail. The engine keeps nothing of the pages on disk.
///
/// A page's end: the view asks the page's process every `kWatchInterval` on `Clock::current()`
/// whether it answers; a page that leaves `kUnansweredAsksLimit` asks in a row unanswered (or
/// that the engine finds unresponsive at as many asks in a row), with nothing else heard from it
/// meanwhile, is ended. Anything the page's process answers counts, a script's result too, so
/// that the view's own scripts queued before an ask (each answered in turn) are not taken for
/// the page's silence. The count is of asks, not of time: the page's answers are handled on the
/// main loop before its next ask, so a main thread busy for longer than `kUnresponsiveLimit`
/// does not end the pages whose answers wait for it. A page whose process keeps more than
/// `kMaximumProcessorShare` of a processor between each two asks of as many in a row (scripts
/// of its own threads that never end, while its main thread answers) is ended too. Its process
/// may hold `kWebProcessMemoryLimitMiB` of memory of its own: past it, the process is ended
/// within about `WebProcessMemoryWatch::kInterval`, whatever its main thread or the
/// application's is doing. Whenever a page's process ends without the view asking (it stopped
/// answering, kept the processor, crashed or was killed, passed its memory limit, the engine
/// refused it), the delegate hears an error naming why, the page's scripts fail, and the view
/// draws the stand-in with a line saying the page ended; the next load starts a new process. A
/// load the view had begun that the page never showed (a page stuck in a script does not take
/// it) starts again at once in the new process, once. The page's process also ends with the
/// application's, however the application ends.
///
/// The navigation delegate is held weakly. Main thread only.
class WKView : public WebView {
public:
    enum class LoadState {
        None,
        Loading,
        Finished,
        Failed,
        /// The page's process ended, or the page closed its window: nothing is shown until the
        /// next load.
        Ended,
    };
    using Completion = std::function<void(ScriptResult)>;

    /// The longest side, in pixels, of the engine's window: larger views draw a picture of
    /// this size scaled up, so that a peer's huge bounds cannot size a huge page picture.
    static constexpr int kMaximumPixelSide = 4096;
    /// How many views run an engine at once.
    static constexpr std::size_t kMaximumLiveEngines = 8;
    /// The pixels of every engine's window together (some 128 MB of pictures).
    static constexpr std::int64_t kMaximumTotalPixels = std::int64_t(32) << 20;
    /// The shortest time between two pictures taken because the page repainted itself.
    static constexpr auto kRepaintInterval = std::chrono::milliseconds(100);
    /// How deeply a script's result may nest arrays and objects.
    static constexpr std::size_t kMaximumResultDepth = 512;
    /// The largest script result by default: bytes of its text or JSON form (UTF-8, as the text
    /// holds them: an array's positions are no names), each value counted as at least 16 bytes.
    static constexpr std::size_t kMaximumResultSize = std::size_t(16) << 20;
    /// How many lines each document of a page may have told to `didNotice`; the rest are
    /// dropped. Delegates bound what they log of a page's doings by it too.
    static constexpr std::size_t kMaximumNoticesPerLoad = 32;
    /// How often the view asks the page's process whether it answers.
    static constexpr auto kWatchInterval = std::chrono::seconds(1);
    /// How long a page may go without answering before it is ended, on a main loop that turns.
    static constexpr auto kUnresponsiveLimit = std::chrono::seconds(5);
    /// How many asks in a row a page may leave unanswered before it is ended.
    static constexpr unsigned kUnansweredAsksLimit = static_cast<unsigned>(kUnresponsiveLimit / kWatchInterval);
    /// The share of one processor a page's process may keep for `kUnansweredAsksLimit` asks in a
    /// row, its threads together.
    static constexpr double kMaximumProcessorShare = 0.9;
    /// The memory a page's process may hold of its own (not the libraries it shares), in MiB; past
    /// it the process is ended.
    static constexpr unsigned kWebProcessMemoryLimitMiB = 1024;

    static std::shared_ptr<WKView> create(const Rect& frame = {}, WKViewConfiguration configuration = {});
    ~WKView() override;

    /// Sets up the web engine's process-wide state (its main thread and run loop on this thread
    /// and GLib's default context), which must come before the first script context of the
    /// JavaScriptCore the engine shares: made earlier, such a context leaves every later page load
    /// of the process waiting for good, and the script engine's own timers on a context nobody
    /// turns. Registers the engine's context class and nothing more (no display, no helper
    /// process, a few milliseconds). The script bridge calls it before its first context, a web
    /// view before its engine; later calls do nothing. Main thread.
    static void prepareEngine();
    const char* className() const override { return "WKView"; }

    const WKViewConfiguration& configuration() const { return m_configuration; }

    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return m_navigationDelegate.lock(); }
    void setNavigationDelegate(std::weak_ptr<WKNavigationDelegate> delegate) { m_navigationDelegate = std::move(delegate); }

    /// The folders whose files the view may load (resolved and checked like every file a peer
    /// names); empty refuses every file URL.
    void setReadableFolders(std::vector<std::string> folders);
    /// The largest script result (`kMaximumResultSize` unless set); larger ones are errors.
    std::size_t maximumResultSize() const { return m_maximumResultSize; }
    void setMaximumResultSize(std::size_t bytes) { m_maximumResultSize = bytes; }
    /// Why the view would not load `url`; nothing when it may.
    std::optional<std::string> refusal(const std::string& url) const;

    /// Starts loading `url`. A URL the view refuses is put to the delegate at once, which then
    /// hears of the refusal unless it cancelled it; the answer is false.
    bool loadRequest(const std::string& url);
    /// Starts showing `html`; false when the base URL is refused. No base URL loads it as
    /// "about:blank".
    bool loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL = std::nullopt);

    /// The address of the page shown (or of the page that ended); nothing before the first load.
    std::optional<std::string> currentURL() const;
    LoadState loadState() const { return m_loadState; }

    void evaluateJavaScript(const std::string& script, Completion completion);

    /// Whether the engine runs for this view (it starts with the first load or script).
    bool hasEngine() const { return m_engine != nullptr; }
    /// The latest picture of the page; null before the first and once the page ended.
    const std::shared_ptr<Image>& snapshot() const { return m_snapshot; }
    /// The process identifier of the page's web process, as the page last answered it; nothing
    /// before its first answer and once the page ended.
    std::optional<int> webProcessIdentifier() const { return m_webProcessIdentifier; }
    /// Whether the view waits for the page's process to answer (for tests, which move the clock
    /// only once a page that answers has answered).
    bool awaitsAnswer() const { return m_awaitingAnswer; }
    /// How many loads, pictures and size changes are under way in every view of the process, so
    /// that a picture of the screen can wait for them.
    static std::size_t workInFlight();
    /// How many views of the process run an engine now.
    static std::size_t liveEngines();
    /// The bytes of script results the views of the process have taken from their pages as text.
    static std::uint64_t resultBytesConverted();
    /// Whether the views look for the library's web process extension where it is installed
    /// (`Located`, the default) or act as where it is missing (`Missing`): for tests of a machine
    /// without it. Takes effect at once for file pages and scripts.
    enum class ExtensionForTesting { Located, Missing };
    static void setExtensionForTesting(ExtensionForTesting extension);

    std::string placeholderText() const override;
    void draw(GraphicsContext& context, const Rect& rect) override;
    void layoutSubviews() override;

protected:
    explicit WKView(const Rect& frame, WKViewConfiguration configuration = {});

private:
    struct Engine;
    friend struct Engine;
    /// A script waiting for its answer; its completion is taken by whoever answers first.
    struct PendingScript {
        Completion completion;
    };
    /// A load asked for.
    struct PendingLoad {
        std::string url;
        std::optional<std::string> html;
    };
    enum class EngineState { Running, Waiting, Unavailable };
    /// The engine's window for the view's size, and the zoom that lays the page out in points.
    struct PixelSize {
        int width = 1;
        int height = 1;
        double zoom = 1;
    };

    EngineState ensureEngine();
    bool startEngine();
    void becomeStandIn(const std::string& why);
    static void displayChanged(HeadlessDisplay::Change change);
    void startOrQueue(PendingLoad load);
    void startLoad(const PendingLoad& load);
    void standInLoad(const std::string& url);
    void runScript(const std::string& script, Completion completion);
    void refuseScript(Completion completion);
    void tellExtensionMissing();
    void failScripts(const std::string& reason);
    void dropEngine();
    std::optional<PendingLoad> uncommittedLoad() const;
    void pageEnded(const std::string& why);
    void pageClosed();
    void watch();
    bool keptProcessorBusy();
    void answered(int processIdentifier);
    void sendFolders();
    void foldersHeld(std::uint64_t generation);
    PixelSize pixelSize() const;
    void followSize();
    void pageRepainted();
    void requestSnapshot();
    void setLoading(bool loading);
    void setSnapshotPending(bool pending);
    void setResizePending(bool pending);
    void notice(WKNavigationDelegate::Notice notice, const std::string& text);
    void tell(WKNavigationDelegate::Notice notice, const std::string& text);
    NavigationPolicy decide(const NavigationAction& action);
    void responseRefused(const std::string& url, const std::string& reason);
    void loadStarted();
    void loadCommitted();
    void loadFinished();
    void loadFailed(const std::string& url, const std::string& error, bool cancelled);
    void snapshotArrived(std::shared_ptr<Image> picture, std::uint64_t sizeGeneration);

    WKViewConfiguration m_configuration;
    std::weak_ptr<WKNavigationDelegate> m_navigationDelegate;
    std::vector<std::string> m_readableFolders;
    std::size_t m_maximumResultSize = kMaximumResultSize;
    std::optional<std::string> m_standInURL; // the address while no engine runs
    std::optional<PendingLoad> m_pendingLoad; // the latest load while the display comes up
    std::optional<PendingLoad> m_currentLoad; // the latest load given to the engine
    std::vector<std::pair<std::string, Completion>> m_waitingScripts; // while the display comes up
    LoadState m_loadState = LoadState::None;
    bool m_loadFailed = false; // the current load failed; its end reports no finish
    bool m_loadCommitted = false; // the engine showed the current load's page
    bool m_loadRetried = false; // the current load was started again after its page's process ended
    bool m_loading = false; // counted in workInFlight
    bool m_snapshotPending = false; // counted in workInFlight
    bool m_resizePending = false; // counted in workInFlight: a new size not yet in a picture
    bool m_snapshotStale = false; // the page changed while a picture was being taken
    bool m_waitingForDisplay = false;
    bool m_toldExtensionMissing = false; // the delegate heard that no script runs here
    std::string m_endNote; // what the stand-in says once the page ended
    std::size_t m_notices = 0; // told to the delegate since the page's document was committed
    std::uint64_t m_sizeGeneration = 0; // counts the engine's size changes
    std::uint64_t m_allocatedGeneration = 0; // the size change the engine's window has taken
    std::uint64_t m_foldersGeneration = 0; // counts the folders sent to the page's process
    bool m_awaitingAnswer = false; // the page was asked whether it answers, and has not yet
    bool m_engineFindsUnresponsive = false; // the engine's own view of the page's process
    unsigned m_unansweredAsks = 0; // watch ticks in a row that found the page silent
    bool m_heardFromPage = false; // the page's process answered something since the last tick
    unsigned m_busyAsks = 0; // watch ticks in a row that found the page's process keeping the processor
    std::optional<double> m_processorSeconds; // the processor time of the page's process at the last tick
    TimePoint m_lastWatch {};
    std::optional<int> m_webProcessIdentifier;
    TimePoint m_lastSnapshot {};
    Timer m_repaintTimer;
    Timer m_watchTimer;
    std::shared_ptr<Image> m_snapshot;
    std::vector<std::shared_ptr<PendingScript>> m_scripts;
    std::unique_ptr<Engine> m_engine;
};

} // namespace morvix::platform
