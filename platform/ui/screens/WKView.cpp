#include "platform/ui/screens/WKView.h"

#include "platform/foundation/ConfinedFile.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/SystemLog.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/screens/WebProcessMemoryWatch.h"
#include "platform/ui/screens/webprocess/Excerpt.h"
#include "platform/ui/screens/webprocess/MeasuredResult.h"
#include "platform/ui/screens/webprocess/ResolvedFileURL.h"
#include "platform/ui/screens/webprocess/WebProcessMessages.h"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvix::platform {

namespace {

// Loads, pictures and size changes under way in every view; main thread only.
std::size_t s_workInFlight = 0;
// The bytes of script results taken from the engine as text; main thread only.
std::uint64_t s_resultBytesConverted = 0;

// The library's web process extension, as built and installed.
constexpr const char* kExtensionModule = "morvix-web-extension.so";
// Where the extension lies, from the folder of the library or the program that holds this code.
constexpr const char* kExtensionFolder = "morvix/web-extensions";
// The library's folder under the install prefix ("lib"), empty when it was given as an absolute path.
constexpr std::string_view kInstalledLibraryFolder = MORVIX_INSTALL_LIBDIR;
// How often a page's process looks at its memory (seconds) while its main thread is free; past
// the limit it ends (`WebProcessMemoryWatch` ends it sooner, and whatever its main thread does).
constexpr double kMemoryPollInterval = 2;

// A test plays a machine without the extension; main thread only.
bool s_extensionHidden = false;

// Whether `file` is owned by this user or the system and writable by no other user.
bool isKeptByUs(const std::filesystem::path& file)
{
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0)
        return false;
    return (status.st_uid == 0 || status.st_uid == ::geteuid()) && !(status.st_mode & S_IWOTH);
}

// Whether the engine may be given `folder`, whose every module it loads into each page's
// process: the folder holds the extension, as a regular file, and no other module, and nobody
// else can put one there.
bool holdsOurModuleOnly(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(folder / kExtensionModule, error)) || !isKeptByUs(folder)
        || !isKeptByUs(folder / kExtensionModule))
        return false;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name != kExtensionModule && name.ends_with(".so"))
            return false;
    }
    return !error;
}

// The folder of the library's web process extension, found from where this code lies and never
// from where it was built: beside the shared library ("<libdir>/morvix/web-extensions", as
// installed), beside the program (a program that brings its own, and the build tree's tests),
// or as installed beside a program in "<prefix>/bin" that holds the library itself (a static
// build). Nothing when none holds it alone; file pages and scripts are then refused, as nothing
// would hold the pages' loads or measure the scripts' results in their processes.
const std::optional<std::string>& extensionFolder()
{
    static const std::optional<std::string> none;
    static const std::optional<std::string> folder = []() -> std::optional<std::string> {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path program = fs::read_symlink("/proc/self/exe", error);
        std::vector<fs::path> places;
        Dl_info info {};
        if (::dladdr(reinterpret_cast<void*>(&WKView::prepareEngine), &info) && info.dli_fname && *info.dli_fname) {
            fs::path library = fs::canonical(info.dli_fname, error);
            if (!error && library != program)
                places.push_back(library.parent_path() / kExtensionFolder);
        }
        if (!program.empty()) {
            places.push_back(program.parent_path() / kExtensionFolder);
            if (!kInstalledLibraryFolder.empty())
                places.push_back(program.parent_path().parent_path() / kInstalledLibraryFolder / kExtensionFolder);
        }
        for (const auto& place : places) {
            fs::path resolved = fs::canonical(place, error);
            if (!error && holdsOurModuleOnly(resolved))
                return resolved.string();
        }
        systemLog(std::string("web view: the web process extension ") + kExtensionModule
            + " is not installed beside the library or the program, in a folder of its own; file pages and scripts are refused");
        return std::nullopt;
    }();
    return s_extensionHidden ? none : folder;
}

// Why a script is not run where its page's process has no extension to measure its result.
constexpr const char* kScriptWithoutExtension = "the web view runs no scripts here: its web process extension is missing";

// The engine's context, shared by every view that runs at the same time, so that they share
// one network process and one cookie jar; each view's page still runs in a web process of its
// own (the engine's default for views that are not related). Its website data are ephemeral
// (nothing of the pages is written to disk); every web process it starts loads the library's
// extension and is ended past its memory limit. The files a page loads are asked of the view by
// the library's own scheme (`webprocess::kFileScheme`), which only pages from files may load. It
// goes, with its network process, when the last view goes.
struct SharedContext {
    WebKitWebContext* context = nullptr;
    std::size_t users = 0;
};

SharedContext& sharedContext()
{
    static SharedContext shared;
    return shared;
}

WebKitWebContext* makeContext(WebKitURISchemeRequestCallback onFileRequest)
{
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, WKView::kWebProcessMemoryLimitMiB);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollInterval);
    // A page keeps its process across its navigations: the process holds the page's folders.
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
        "memory-pressure-settings", memory, "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (const auto& folder = extensionFolder()) {
        webkit_web_context_set_web_extensions_directory(context, folder->c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(context,
            g_variant_new(webprocess::kInitializationType, static_cast<gint64>(::getpid())));
    }
    webkit_web_context_register_uri_scheme(context, webprocess::kFileScheme, onFileRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context), webprocess::kFileScheme);
    return context;
}

// `onDownload` hears the downloads the engine starts, `onFileRequest` the files its pages ask for.
WebKitWebContext* acquireContext(GCallback onDownload, WebKitURISchemeRequestCallback onFileRequest)
{
    SharedContext& shared = sharedContext();
    if (!shared.context) {
        shared.context = makeContext(onFileRequest);
        g_signal_connect(shared.context, "download-started", onDownload, nullptr);
    }
    ++shared.users;
    return shared.context;
}

void releaseContext()
{
    SharedContext& shared = sharedContext();
    if (shared.users == 0 || --shared.users > 0)
        return;
    g_object_unref(shared.context);
    shared.context = nullptr;
}

std::string schemeOf(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// `url`, or for a file inside `folders` the URL of its resolved path: the page's process shows a
// document by no other name, so that what the engine opens is what was checked.
std::string byResolvedPath(const std::string& url, const std::vector<std::string>& folders)
{
    if (schemeOf(url) != "file")
        return url;
    auto file = ConfinedFile::locate(url, folders, ConfinedFile::kDefaultMaximumSize);
    std::string resolved = file ? webprocess::resolvedFileURL(url, file.path) : std::string();
    return resolved.empty() ? url : resolved;
}

// The processor time the process `pid` has used, its threads together, in seconds; nothing once
// it is gone.
std::optional<double> processorSeconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    auto name = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
    if (name == std::string::npos)
        return std::nullopt;
    // After the name: the state and ten more fields, then the user and system times in ticks.
    std::istringstream fields(line.substr(name + 1));
    std::string skipped;
    for (int field = 0; field < 11; ++field)
        fields >> skipped;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system))
        return std::nullopt;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool isCancellation(const GError* error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

// An excerpt of a page's `text` (a URL, a dialog's message), in quotes.
std::string quotedExcerpt(const char* text)
{
    return "\"" + webprocess::excerpt(text ? text : "") + "\"";
}

// Numbers come back as doubles; whole ones within the exact range of a double become integers,
// so that 42 reads "42" and not "42.0".
Value numberValue(double number)
{
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < kExactIntegers)
        return Value(static_cast<std::int64_t>(number));
    return Value(number);
}

ScriptResult failure(std::string reason)
{
    return { std::nullopt, std::move(reason) };
}

// A script's result as the page's process measured it: the text is at most `maximumSize` bytes,
// and only that much is ever taken as text here.
ScriptResult resultOf(webprocess::MeasuredResult measured, std::size_t maximumSize)
{
    if (measured.kind == "u")
        return {};
    if (measured.kind == "e")
        return failure(std::move(measured.text));
    s_resultBytesConverted += measured.text.size();
    if (measured.text.size() > maximumSize)
        return failure("the result is larger than " + std::to_string(maximumSize) + " bytes");
    if (measured.kind == "n")
        return { numberValue(g_ascii_strtod(measured.text.c_str(), nullptr)), std::nullopt };
    if (measured.kind == "s")
        return { Value(std::move(measured.text)), std::nullopt };
    if (measured.kind != "j")
        return failure("the result has no value to hand back");
    if (platform::jsonNestingDepth(measured.text, WKView::kMaximumResultDepth) > WKView::kMaximumResultDepth)
        return failure("the result nests deeper than " + std::to_string(WKView::kMaximumResultDepth) + " levels");
    Value parsed = Value::parse(measured.text, nullptr, false);
    if (parsed.is_discarded())
        return failure("the result has no value to hand back");
    return { std::move(parsed), std::nullopt };
}

// What the page's process answered to `webprocess::kEvaluateMessage`.
webprocess::MeasuredResult measuredAnswer(WebKitUserMessage* reply)
{
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(say)")))
        return { "e", "the page gave no answer" };
    const gchar* kind = nullptr;
    GVariant* bytes = nullptr;
    g_variant_get(parameters, "(&s@ay)", &kind, &bytes);
    gsize length = 0;
    auto* text = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
    webprocess::MeasuredResult measured { kind ? kind : "", std::string(text ? text : "", text ? length : 0) };
    g_variant_unref(bytes);
    return measured;
}

bool isAttachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition)
        return false;
    std::string_view text = disposition;
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    std::string_view kind = text.substr(0, text.find_first_of("; \t"));
    return std::equal(kind.begin(), kind.end(), "attachment", "attachment" + 10,
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// An open regular file inside the folders a page may read: checked on what was opened, by the
// path the kernel gives the open file (which no link or renamed folder hides), so that no
// component of the name can change between the check and the read.
struct OpenedFile {
    int descriptor = -1;
    std::string path;
    std::uint64_t size = 0;
    std::string reason; // why not, when there is no descriptor
};

bool insideAny(const std::filesystem::path& path, const std::vector<std::string>& folders)
{
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        std::error_code error;
        auto resolved = std::filesystem::canonical(folder, error);
        return !error && ConfinedFile::isInside(path, resolved);
    });
}

// The file a "file:" URL, or one of the library's scheme, names (by its resolved path: a last
// component that has become a link since is not opened).
OpenedFile openFileOf(const std::string& url, const std::vector<std::string>& folders)
{
    OpenedFile file;
    std::string_view scheme = webprocess::kFileScheme;
    bool ours = url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0 && url[scheme.size()] == ':';
    auto name = ConfinedFile::decodeReference(ours ? "file" + url.substr(scheme.size()) : url);
    if (!name) {
        file.reason = "it names no file of this machine";
        return file;
    }
    int descriptor = ::open(name->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) {
        file.reason = "\"" + *name + "\" could not be opened: " + std::strerror(errno);
        return file;
    }
    std::error_code error;
    file.path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error).string();
    struct stat status {};
    if (error || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        file.reason = "\"" + *name + "\" is no regular file";
    else if (static_cast<std::uint64_t>(status.st_size) > ConfinedFile::kDefaultMaximumSize)
        file.reason = "\"" + *name + "\" holds more than " + std::to_string(ConfinedFile::kDefaultMaximumSize) + " bytes";
    else if (!insideAny(file.path, folders))
        file.reason = "\"" + file.path + "\" lies outside the folders a page may read";
    if (!file.reason.empty()) {
        ::close(descriptor);
        return file;
    }
    file.descriptor = descriptor;
    file.size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

// The type the engine is told a page's file has: by its name, as the platform knows them, with the
// few the engine is strict about (scripts and style sheets from another origin) named here.
std::string mimeTypeOf(const std::string& path)
{
    std::string_view name = path;
    if (name.ends_with(".css"))
        return "text/css";
    if (name.ends_with(".js") || name.ends_with(".mjs"))
        return "text/javascript";
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string result = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return result;
}

// A stream of at most the bytes a file held when it was checked, however it grows while it is read.
struct CappedInputStream {
    GFilterInputStream parent;
    guint64 remaining;
};
struct CappedInputStreamClass {
    GFilterInputStreamClass parent;
};
G_DEFINE_TYPE(CappedInputStream, capped_input_stream, G_TYPE_FILTER_INPUT_STREAM)

gssize cappedRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error)
{
    auto* capped = reinterpret_cast<CappedInputStream*>(stream);
    count = static_cast<gsize>(std::min<guint64>(count, capped->remaining));
    if (count == 0)
        return 0;
    GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
    gssize read = g_input_stream_read(base, buffer, count, cancellable, error);
    if (read > 0)
        capped->remaining -= static_cast<guint64>(read);
    return read;
}

void capped_input_stream_class_init(CappedInputStreamClass* streamClass)
{
    G_INPUT_STREAM_CLASS(streamClass)->read_fn = cappedRead;
}

void capped_input_stream_init(CappedInputStream*) { }

// Takes `descriptor`, which the stream closes.
GInputStream* cappedFileStream(int descriptor, std::uint64_t size)
{
    GInputStream* file = g_unix_input_stream_new(descriptor, TRUE);
    auto* stream = G_INPUT_STREAM(g_object_new(capped_input_stream_get_type(), "base-stream", file, nullptr));
    reinterpret_cast<CappedInputStream*>(stream)->remaining = size;
    g_object_unref(file);
    return stream;
}

// What a picture's arrival needs.
struct SnapshotRequest {
    std::weak_ptr<WKView> view;
    double scale = 1;
    std::uint64_t sizeGeneration = 0;
};

} // namespace

void WKNavigationDelegate::didNotice(WKView&, Notice, const std::string& text)
{
    systemLog("web view: " + text);
}

void WKView::prepareEngine()
{
    static const bool prepared = [] {
        g_type_class_unref(g_type_class_ref(webkit_web_context_get_type()));
        return true;
    }();
    (void)prepared;
}

/// The engine's objects for one view: the off-screen window and the page in it, signals that
/// reach the view, what the page's process was told of its folders, and the cancellable that
/// ends the view's pending requests with it.
struct WKView::Engine {
    Engine(WKView& owner, const WKViewConfiguration& configuration);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// Every engine that runs, in the order they were made.
    static std::vector<Engine*>& live();
    static std::int64_t totalPixels();
    /// Takes the engine from its view at once: its page's process is ended, its signals no
    /// longer reach the view, its requests are cancelled and it no longer counts as live. Its
    /// objects go on a later turn, so that a signal of the engine being emitted now (the one that
    /// made the view give it up, say) runs to its end first.
    static void retire(std::unique_ptr<Engine> engine);

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer owner);
    static void decideNavigation(WKView& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer owner);
    static void onClose(WebKitWebView*, gpointer owner);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer owner);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer owner);
    static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer owner);
    static gboolean onDamage(GtkWidget*, GdkEvent*, gpointer owner);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer owner);
    static void onResponsiveChanged(GObject* webView, GParamSpec*, gpointer owner);
    static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer owner);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer owner);
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer owner);
    static gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer owner);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer owner);
    static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);
    /// A file a page asks for by the library's scheme: opened, checked on what was opened, and
    /// handed to the engine as a stream of the file, never larger than it was when checked.
    static void onFileRequest(WebKitURISchemeRequest* request, gpointer);
    static void terminateWebProcessesAtExit();
    /// What an evaluation's completion needs; the view is held weakly.
    struct ScriptCall {
        std::weak_ptr<WKView> view;
        std::shared_ptr<PendingScript> script;
        std::size_t maximumResultSize = 0;
    };
    /// Runs `source` in the page's process, which measures its result there (the library's
    /// extension). A process that turns out to have no extension answers the script with an
    /// error; it is never run by the engine's own evaluation, which would hand the whole result
    /// to this process before it could be measured.
    void evaluate(const std::string& source, std::unique_ptr<ScriptCall> call);
    static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data);
    static void scriptAnswered(const ScriptCall& call, ScriptResult answer);
    static void onSnapshotFinished(GObject* source, GAsyncResult* result, gpointer data);
    /// What the answer to a message to the page needs: the folders' generation, or 0 for a ping.
    struct MessageCall {
        std::weak_ptr<WKView> view;
        std::uint64_t foldersGeneration = 0;
    };
    void send(WebKitUserMessage* message, MessageCall call);
    static void onMessageAnswered(GObject* source, GAsyncResult* result, gpointer data);

    /// Whether the page's process holds the view's folders, so that a file page may load.
    bool holdsFolders() const { return foldersHeld == owner.m_foldersGeneration; }
    void releaseHeldDecisions();

    WKView& owner;
    GtkWidget* window = nullptr;
    WebKitWebView* webView = nullptr;
    GCancellable* cancellable = nullptr;
    std::uint64_t foldersHeld = 0; // the generation of folders the page's process answered for
    // The page's process has no extension: it holds no folders, and it answers no pings.
    bool withoutExtension = !extensionFolder().has_value();
    // Navigations to file URLs waiting for the page's process to hold the folders, each holding a
    // reference.
    std::vector<std::pair<WebKitPolicyDecision*, WebKitPolicyDecisionType>> heldDecisions;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double zoom = 1;
};

// Ends the web processes of the engines still running when the process exits, so that no page
// (one that runs a script for good, say) goes on after it.
void WKView::Engine::terminateWebProcessesAtExit()
{
    for (auto* engine : live())
        webkit_web_view_terminate_web_process(engine->webView);
}

void WKView::Engine::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    webkit_download_cancel(download);
    const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::string text = "a download of " + (uri ? quotedExcerpt(uri) : std::string("a page")) + " was cancelled";
    WebKitWebView* webView = webkit_download_get_web_view(download);
    for (auto* engine : live()) {
        if (engine->webView == webView) {
            engine->owner.notice(WKNavigationDelegate::Notice::Information, text);
            return;
        }
    }
    systemLog("web view: " + text);
}

void WKView::Engine::onFileRequest(WebKitURISchemeRequest* request, gpointer)
{
    auto fail = [request](const std::string& reason) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, reason.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    auto engine = std::find_if(live().begin(), live().end(), [&](Engine* engine) { return engine->webView == webView; });
    if (engine == live().end())
        return fail("the page's view is gone");
    WKView& view = (*engine)->owner;
    // The engine lets only pages of files load the scheme; a page from the network never reads
    // the application's files, whatever the engine lets through.
    auto shown = view.currentURL();
    if (!shown || schemeOf(*shown) != "file")
        return fail("only a page of a file loads files");
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    auto file = openFileOf(uri ? uri : "", view.m_readableFolders);
    if (file.descriptor < 0) {
        view.notice(WKNavigationDelegate::Notice::Information,
            "the page's file " + quotedExcerpt(uri) + " was not loaded: " + quotedExcerpt(file.reason.c_str()));
        return fail(file.reason);
    }
    GInputStream* stream = cappedFileStream(file.descriptor, file.size);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file.size), mimeTypeOf(file.path).c_str());
    g_object_unref(stream);
}

std::vector<WKView::Engine*>& WKView::Engine::live()
{
    static std::vector<Engine*> engines;
    return engines;
}

std::int64_t WKView::Engine::totalPixels()
{
    std::int64_t total = 0;
    for (auto* engine : live())
        total += std::int64_t(engine->pixelWidth) * engine->pixelHeight;
    return total;
}

WKView::Engine::Engine(WKView& view, const WKViewConfiguration& configuration)
    : owner(view)
    , cancellable(g_cancellable_new())
{
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-javascript", TRUE,
        // Otherwise a script's window.open or a scripted click on a new-window link never
        // reaches the navigation delegate.
        "javascript-can-open-windows-automatically", TRUE,
        "media-playback-allows-inline", static_cast<gboolean>(configuration.allowsInlineMediaPlayback),
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        "enable-page-cache", FALSE,
        "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE,
        nullptr);
    // Views of one context that are not related to each other get web processes of their own.
    WebKitWebContext* context = acquireContext(G_CALLBACK(onDownloadStarted), onFileRequest);
    webView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webView));
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), &owner);
    g_signal_connect(webView, "create", G_CALLBACK(onCreate), &owner);
    g_signal_connect(webView, "close", G_CALLBACK(onClose), &owner);
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), &owner);
    g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), &owner);
    g_signal_connect(webView, "size-allocate", G_CALLBACK(onSizeAllocate), &owner);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &owner);
    g_signal_connect(webView, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveChanged), &owner);
    g_signal_connect(webView, "user-message-received", G_CALLBACK(onUserMessage), &owner);
    g_signal_connect(webView, "script-dialog", G_CALLBACK(onScriptDialog), &owner);
    g_signal_connect(webView, "print", G_CALLBACK(onPrint), &owner);
    g_signal_connect(webView, "run-file-chooser", G_CALLBACK(onRunFileChooser), &owner);
    g_signal_connect(webView, "authenticate", G_CALLBACK(onAuthenticate), &owner);
    g_signal_connect(window, "damage-event", G_CALLBACK(onDamage), &owner);
    gtk_widget_show_all(window);
    live().push_back(this);
    // Registered once the engine is set up, so that it runs before the engine's own exit handlers.
    static const bool exitHandled = [] {
        std::atexit(terminateWebProcessesAtExit);
        return true;
    }();
    (void)exitHandled;
}

void WKView::Engine::retire(std::unique_ptr<Engine> engine)
{
    if (!engine)
        return;
    std::erase(live(), engine.get());
    g_signal_handlers_disconnect_by_data(engine->webView, &engine->owner);
    g_signal_handlers_disconnect_by_data(engine->window, &engine->owner);
    g_cancellable_cancel(engine->cancellable);
    for (auto& [decision, type] : std::exchange(engine->heldDecisions, {})) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
    // At once: left to itself the process lingers for seconds, or runs on with a page that
    // never yields.
    webkit_web_view_terminate_web_process(engine->webView);
    g_idle_add([](gpointer data) {
        delete static_cast<Engine*>(data);
        return G_SOURCE_REMOVE;
    }, engine.release());
}

// Only after `retire`, which has let go of the view (which may be gone by now).
WKView::Engine::~Engine()
{
    gtk_widget_destroy(window);
    g_object_unref(cancellable);
    releaseContext();
}

void WKView::Engine::send(WebKitUserMessage* message, MessageCall call)
{
    webkit_web_view_send_message_to_page(webView, message, cancellable, onMessageAnswered, new MessageCall(std::move(call)));
}

void WKView::Engine::onMessageAnswered(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    auto view = call->view.lock();
    bool current = view && view->m_engine && view->m_engine->webView == WEBKIT_WEB_VIEW(source);
    bool unhandled = g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
    g_clear_error(&error);
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    gint32 processIdentifier = 0;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(i)")))
        g_variant_get(parameters, "(i)", &processIdentifier);
    if (reply && g_object_is_floating(reply))
        g_object_ref_sink(reply);
    g_clear_object(&reply);
    if (!current)
        return; // the engine is gone, or the view
    if (unhandled) {
        // A process without the library's extension: it can neither hold folders nor answer.
        view->m_engine->withoutExtension = true;
        view->m_awaitingAnswer = false;
        view->m_engine->releaseHeldDecisions();
        return;
    }
    if (processIdentifier <= 0)
        return; // the process ended meanwhile; its end is heard on its own
    view->answered(processIdentifier);
    if (call->foldersGeneration)
        view->foldersHeld(call->foldersGeneration);
}

namespace {

NavigationAction navigationAction(WebKitNavigationAction* navigation, bool hasTargetFrame)
{
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    NavigationAction action;
    action.url = uri ? uri : "";
    bool link = webkit_navigation_action_get_navigation_type(navigation) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    action.type = link ? NavigationAction::Type::LinkActivated : NavigationAction::Type::Other;
    action.hasTargetFrame = hasTargetFrame;
    return action;
}

// Why a response is not shown; nothing when it may be.
std::optional<std::string> responseRefusal(WebKitResponsePolicyDecision* decision)
{
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    if (isAttachment(response))
        return "it is an attachment, and the web view downloads nothing";
    if (webkit_response_policy_decision_is_mime_type_supported(decision))
        return std::nullopt;
    const gchar* type = webkit_uri_response_get_mime_type(response);
    return "the web view does not show \"" + std::string(type ? type : "unknown") + "\" content";
}

} // namespace

gboolean WKView::Engine::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer owner)
{
    auto* view = static_cast<WKView*>(owner);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        auto reason = responseRefusal(response);
        if (!reason)
            return FALSE; // the engine shows it
        webkit_policy_decision_ignore(decision);
        const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        view->responseRefused(uri ? uri : "", *reason);
        return TRUE;
    }
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    if (schemeOf(uri ? uri : "") == "file" && !view->m_engine->holdsFolders() && !view->m_engine->withoutExtension) {
        view->m_engine->heldDecisions.emplace_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)), type);
        return TRUE;
    }
    decideNavigation(*view, decision, type);
    return TRUE;
}

void WKView::Engine::decideNavigation(WKView& view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (view.decide(navigationAction(navigation, !newWindow)) == NavigationPolicy::Allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
}

void WKView::Engine::releaseHeldDecisions()
{
    // The delegate may drop the view (and this engine with it) while deciding.
    auto self = owner.shared_from_this();
    auto held = std::move(heldDecisions);
    heldDecisions.clear();
    for (auto& [decision, type] : held) {
        if (owner.m_engine.get() == this)
            decideNavigation(owner, decision, type);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
}

// A script's window.open asks for a page of its own without a policy decision first: it is put
// to the delegate as a new-window navigation, and no page is made.
GtkWidget* WKView::Engine::onCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer owner)
{
    static_cast<WKView*>(owner)->decide(navigationAction(navigation, false));
    return nullptr;
}

// The engine's own answer to a page closing its window is nothing, and the page, closed, may
// ignore what the view loads next.
void WKView::Engine::onClose(WebKitWebView*, gpointer owner)
{
    static_cast<WKView*>(owner)->pageClosed();
}

void WKView::Engine::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer owner)
{
    auto* view = static_cast<WKView*>(owner);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        view->loadStarted();
        return;
    case WEBKIT_LOAD_REDIRECTED:
        return;
    case WEBKIT_LOAD_COMMITTED:
        view->loadCommitted();
        return;
    case WEBKIT_LOAD_FINISHED:
        view->loadFinished();
        return;
    }
}

gboolean WKView::Engine::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer owner)
{
    static_cast<WKView*>(owner)->loadFailed(uri ? uri : "", error ? error->message : "unknown error", isCancellation(error));
    return TRUE; // no error page: the failure is reported instead
}

void WKView::Engine::onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer owner)
{
    auto* view = static_cast<WKView*>(owner);
    view->m_allocatedGeneration = view->m_sizeGeneration;
    if (view->m_loadState != LoadState::None)
        view->requestSnapshot();
}

gboolean WKView::Engine::onDamage(GtkWidget*, GdkEvent*, gpointer owner)
{
    static_cast<WKView*>(owner)->pageRepainted();
    return FALSE;
}

void WKView::Engine::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer owner)
{
    // Ended by the view itself, which says why where it does so.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    auto* view = static_cast<WKView*>(owner);
    bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
        || (view->m_webProcessIdentifier && WebProcessMemoryWatch::shared().wasEnded(*view->m_webProcessIdentifier));
    view->pageEnded(memory ? "it held more than " + std::to_string(kWebProcessMemoryLimitMiB) + " MiB of memory"
                           : std::string("it crashed, was killed or was refused by the engine"));
}

void WKView::Engine::onResponsiveChanged(GObject* webView, GParamSpec*, gpointer owner)
{
    static_cast<WKView*>(owner)->m_engineFindsUnresponsive = !webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(webView));
}

// What the page's process tells the view: a file it did not load.
gboolean WKView::Engine::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer owner)
{
    if (std::string_view(webkit_user_message_get_name(message)) != webprocess::kRefusedMessage)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")))
        return FALSE;
    const gchar* uri = nullptr;
    const gchar* reason = nullptr;
    g_variant_get(parameters, "(&s&s)", &uri, &reason);
    static_cast<WKView*>(owner)->m_heardFromPage = true;
    static_cast<WKView*>(owner)->notice(WKNavigationDelegate::Notice::Information,
        "the page's file " + quotedExcerpt(uri) + " was not loaded: " + quotedExcerpt(reason));
    return TRUE;
}

gboolean WKView::Engine::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer owner)
{
    auto* view = static_cast<WKView*>(owner);
    std::string message = quotedExcerpt(webkit_script_dialog_get_message(dialog));
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        view->notice(WKNavigationDelegate::Notice::Information, "the page's alert " + message + " was not shown");
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        view->notice(WKNavigationDelegate::Notice::Information, "the page's question " + message + " was answered no");
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // Without a text set, the prompt answers null.
        view->notice(WKNavigationDelegate::Notice::Information, "the page's prompt " + message + " was answered with nothing");
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        view->notice(WKNavigationDelegate::Notice::Information, "the page asked to stay (" + message + "); it was left");
        break;
    }
    return TRUE;
}

// The engine's own answer is GTK's print dialog, run in a loop of its own on the main thread
// until someone answers it; nobody can here.
gboolean WKView::Engine::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer owner)
{
    static_cast<WKView*>(owner)->notice(WKNavigationDelegate::Notice::Information, "the page asked to be printed; the web view does not print");
    return TRUE;
}

// The engine's own answer is a file chooser for a person nobody can see: the page gets no file.
gboolean WKView::Engine::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer owner)
{
    webkit_file_chooser_request_cancel(request);
    static_cast<WKView*>(owner)->notice(WKNavigationDelegate::Notice::Information, "the page asked for a file; none was chosen");
    return TRUE;
}

gboolean WKView::Engine::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer owner)
{
    const gchar* host = webkit_authentication_request_get_host(request);
    std::string text = "the server " + std::string(host ? host : "") + " asked for credentials (realm "
        + quotedExcerpt(webkit_authentication_request_get_realm(request)) + "); the page goes on without them";
    webkit_authentication_request_authenticate(request, nullptr);
    static_cast<WKView*>(owner)->notice(WKNavigationDelegate::Notice::Information, text);
    return TRUE;
}

void WKView::Engine::evaluate(const std::string& source, std::unique_ptr<ScriptCall> call)
{
    GVariant* script = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, source.data(), source.size(), 1);
    GVariant* parameters = g_variant_new("(@ayt)", script, static_cast<guint64>(call->maximumResultSize));
    webkit_web_view_send_message_to_page(webView, webkit_user_message_new(webprocess::kEvaluateMessage, parameters), cancellable,
        onEvaluated, call.release());
}

void WKView::Engine::onEvaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    ScriptResult answer;
    if (g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
        // A process without the library's extension: the script did not run, and is not run.
        auto view = call->view.lock();
        if (view && view->m_engine && view->m_engine->webView == WEBKIT_WEB_VIEW(source)) {
            view->m_engine->withoutExtension = true;
            view->tellExtensionMissing();
        }
        answer = failure(kScriptWithoutExtension);
    } else {
        answer = error ? failure(error->message) : resultOf(measuredAnswer(reply), call->maximumResultSize);
        auto view = call->view.lock();
        if (reply && view && view->m_engine && view->m_engine->webView == WEBKIT_WEB_VIEW(source))
            view->m_heardFromPage = true;
    }
    g_clear_error(&error);
    if (reply && g_object_is_floating(reply))
        g_object_ref_sink(reply);
    g_clear_object(&reply);
    scriptAnswered(*call, std::move(answer));
}

void WKView::Engine::scriptAnswered(const ScriptCall& call, ScriptResult answer)
{
    auto view = call.view.lock();
    auto completion = std::move(call.script->completion);
    call.script->completion = nullptr;
    if (view) {
        std::erase(view->m_scripts, call.script);
        view->requestSnapshot(); // a script may change the page
    }
    if (completion)
        completion(std::move(answer));
}

void WKView::Engine::onSnapshotFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    auto picture = surface ? Image::adopt(surface, request->scale) : nullptr;
    if (error && !isCancellation(error))
        systemLog(std::string("web view: no picture of the page (") + error->message + ")");
    g_clear_error(&error);
    if (auto view = request->view.lock())
        view->snapshotArrived(std::move(picture), request->sizeGeneration);
}

std::shared_ptr<WKView> WKView::create(const Rect& frame, WKViewConfiguration configuration)
{
    return std::shared_ptr<WKView>(new WKView(frame, configuration));
}

WKView::WKView(const Rect& frame, WKViewConfiguration configuration)
    : WebView(frame)
    , m_configuration(configuration)
{
}

WKView::~WKView()
{
    setLoading(false);
    setSnapshotPending(false);
    setResizePending(false);
    if (m_webProcessIdentifier)
        WebProcessMemoryWatch::shared().forget(*m_webProcessIdentifier);
    Engine::retire(std::move(m_engine));
    failScripts("the web view went away");
}

namespace {

// The views that run an engine or wait for the display, which hear the display's changes.
std::vector<std::weak_ptr<WKView>>& displayedViews()
{
    static std::vector<std::weak_ptr<WKView>> views;
    return views;
}

} // namespace

std::size_t WKView::workInFlight()
{
    return s_workInFlight;
}

std::size_t WKView::liveEngines()
{
    return Engine::live().size();
}

std::uint64_t WKView::resultBytesConverted()
{
    return s_resultBytesConverted;
}

void WKView::setExtensionForTesting(ExtensionForTesting extension)
{
    s_extensionHidden = extension == ExtensionForTesting::Missing;
}

void WKView::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    loading ? ++s_workInFlight : --s_workInFlight;
}

void WKView::setSnapshotPending(bool pending)
{
    if (pending == m_snapshotPending)
        return;
    m_snapshotPending = pending;
    pending ? ++s_workInFlight : --s_workInFlight;
}

void WKView::setResizePending(bool pending)
{
    if (pending == m_resizePending)
        return;
    m_resizePending = pending;
    pending ? ++s_workInFlight : --s_workInFlight;
}

// Told to the delegate, or to the system log without one.
void WKView::tell(WKNavigationDelegate::Notice notice, const std::string& text)
{
    auto self = shared_from_this();
    if (auto delegate = navigationDelegate())
        delegate->didNotice(*this, notice, text);
    else
        systemLog("web view: " + text);
}

void WKView::notice(WKNavigationDelegate::Notice notice, const std::string& text)
{
    if (m_notices >= kMaximumNoticesPerLoad)
        return;
    tell(notice, ++m_notices == kMaximumNoticesPerLoad ? text + " (further notices of this page are dropped)" : text);
}

void WKView::failScripts(const std::string& reason)
{
    // The engine may never answer for a page that is gone; answered on a later turn, as always.
    auto answer = [&reason](Completion completion) {
        if (!completion)
            return;
        MainLoop::main().post([completion = std::move(completion), reason] { completion({ std::nullopt, reason }); });
    };
    for (auto& script : m_scripts) {
        answer(std::move(script->completion));
        script->completion = nullptr;
    }
    m_scripts.clear();
    auto waiting = std::move(m_waitingScripts);
    m_waitingScripts.clear();
    for (auto& [script, completion] : waiting)
        answer(std::move(completion));
}

void WKView::displayChanged(HeadlessDisplay::Change change)
{
    auto& tracked = displayedViews();
    std::erase_if(tracked, [](const std::weak_ptr<WKView>& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<WKView>> views;
    for (const auto& weak : tracked) {
        if (auto view = weak.lock())
            views.push_back(std::move(view));
    }
    for (auto& view : views) {
        switch (change) {
        case HeadlessDisplay::Change::Ready:
            if (view->m_waitingForDisplay && view->startEngine()) {
                if (auto load = std::exchange(view->m_pendingLoad, std::nullopt))
                    view->startLoad(*load);
                for (auto& [script, completion] : std::exchange(view->m_waitingScripts, {}))
                    view->runScript(script, std::move(completion));
            }
            break;
        case HeadlessDisplay::Change::Failed:
            if (view->m_waitingForDisplay)
                view->becomeStandIn("the web engine has no display: the page is not shown");
            break;
        case HeadlessDisplay::Change::Lost:
            if (!view->m_engine)
                break;
            view->dropEngine();
            view->m_standInURL = view->url();
            view->setNeedsDisplay();
            view->becomeStandIn("the web engine's display was lost: the page is no longer shown");
            break;
        }
    }
}

// Tries again for every load: an engine place or pixels may have been freed since, or a lost
// display come back.
WKView::EngineState WKView::ensureEngine()
{
    if (m_engine)
        return EngineState::Running;
    if (m_waitingForDisplay)
        return EngineState::Waiting;
    prepareEngine();
    static const std::uint64_t displayHandler = HeadlessDisplay::addChangeHandler(displayChanged);
    (void)displayHandler;
    auto self = std::static_pointer_cast<WKView>(shared_from_this());
    auto& views = displayedViews();
    std::erase_if(views, [](const std::weak_ptr<WKView>& weak) { return weak.expired(); });
    if (std::none_of(views.begin(), views.end(), [&](const auto& weak) { return weak.lock() == self; }))
        views.push_back(self);
    if (HeadlessDisplay::ensureToolkit())
        return startEngine() ? EngineState::Running : EngineState::Unavailable;
    if (HeadlessDisplay::state() == HeadlessDisplay::State::Starting) {
        m_waitingForDisplay = true;
        return EngineState::Waiting;
    }
    becomeStandIn("the web engine has no display: the page is not shown");
    return EngineState::Unavailable;
}

bool WKView::startEngine()
{
    m_waitingForDisplay = false;
    if (Engine::live().size() >= kMaximumLiveEngines) {
        becomeStandIn("the page is not shown: " + std::to_string(kMaximumLiveEngines) + " web views run already");
        return false;
    }
    auto wanted = pixelSize();
    if (Engine::totalPixels() + std::int64_t(wanted.width) * wanted.height > kMaximumTotalPixels) {
        becomeStandIn("the page is not shown: the web views' pictures would hold more than "
            + std::to_string(kMaximumTotalPixels) + " pixels");
        return false;
    }
    m_engine = std::make_unique<Engine>(*this, m_configuration);
    m_standInURL.reset();
    m_endNote.clear();
    followSize();
    sendFolders();
    m_watchTimer.start(kWatchInterval, Repeat::Yes, [this] { watch(); });
    return true;
}

void WKView::becomeStandIn(const std::string& why)
{
    auto self = shared_from_this();
    m_waitingForDisplay = false;
    notice(WKNavigationDelegate::Notice::Error, why);
    failScripts("no web engine");
    if (auto load = std::exchange(m_pendingLoad, std::nullopt)) {
        setLoading(false);
        standInLoad(load->url.empty() ? "about:blank" : load->url);
    }
}

// The stand-in: the delegate decides at once, and nothing finishes.
void WKView::standInLoad(const std::string& url)
{
    if (decide({ url, NavigationAction::Type::Other, true }) == NavigationPolicy::Allow) {
        m_standInURL = url;
        m_loadState = LoadState::Loading;
    }
}

void WKView::startLoad(const PendingLoad& load)
{
    setLoading(true);
    m_loadState = LoadState::Loading;
    m_currentLoad = load;
    m_loadCommitted = false;
    if (load.html)
        webkit_web_view_load_html(m_engine->webView, load.html->c_str(), load.url.empty() ? nullptr : load.url.c_str());
    else
        webkit_web_view_load_uri(m_engine->webView, load.url.c_str());
}

// The view's engine goes, with its page's process and its pictures; scripts are left to the
// caller.
void WKView::dropEngine()
{
    setLoading(false);
    setSnapshotPending(false);
    setResizePending(false);
    m_watchTimer.stop();
    m_repaintTimer.stop();
    m_awaitingAnswer = false;
    m_engineFindsUnresponsive = false;
    m_unansweredAsks = 0;
    m_heardFromPage = false;
    m_busyAsks = 0;
    m_processorSeconds.reset();
    if (m_webProcessIdentifier)
        WebProcessMemoryWatch::shared().forget(*m_webProcessIdentifier);
    m_webProcessIdentifier.reset();
    m_snapshot.reset();
    Engine::retire(std::move(m_engine));
}

// A load the view began that its page has not shown yet.
std::optional<WKView::PendingLoad> WKView::uncommittedLoad() const
{
    return m_loading && !m_loadCommitted ? m_currentLoad : std::nullopt;
}

// A page stuck in a script never takes the load the view began meanwhile: that load starts again
// in a new process, once (one that ends its process before it shows is not tried again).
void WKView::pageEnded(const std::string& why)
{
    auto self = shared_from_this();
    auto load = m_loadRetried ? std::nullopt : uncommittedLoad();
    m_standInURL = currentURL();
    dropEngine(); // ends the process where it still runs
    failScripts("the page ended");
    std::string ended = "the page's process ended (" + why + "): " + m_standInURL.value_or("no page") + " is no longer shown; ";
    if (load) {
        tell(WKNavigationDelegate::Notice::Error, ended + "the load begun since starts again in a new one");
        m_loadRetried = true;
        startOrQueue(*load);
        return;
    }
    m_loadState = LoadState::Ended;
    m_endNote = "The page ended.";
    setNeedsDisplay();
    tell(WKNavigationDelegate::Notice::Error, ended + "the next load starts a new one");
}

// A page that closed its window leaves a page the engine may no longer load into: the engine
// goes, and a load the view began since the page's last one (which the closed page ignores) is
// started again in a new one.
void WKView::pageClosed()
{
    auto self = shared_from_this();
    tell(WKNavigationDelegate::Notice::Information, "the page closed its window; the web view shows its next load");
    auto load = uncommittedLoad();
    m_standInURL = currentURL();
    dropEngine();
    failScripts("the page closed its window");
    if (load) {
        startOrQueue(*load);
        return;
    }
    m_loadState = LoadState::Ended;
    m_endNote = "The page closed its window.";
    setNeedsDisplay();
}

// Asks the page whether it answers, and ends one that has left `kUnansweredAsksLimit` asks in a
// row unanswered, with nothing else heard from it meanwhile (the answers to the view's own
// scripts, queued before the ask, show its main thread turning). Counted in asks, not in time:
// each turn of the main loop hands over the engine's events before it runs its timers, so an
// answer that waited while the main thread was busy is heard before the next ask counts, and one
// late tick counts once, however late it is. A page whose process kept the processor between as
// many asks in a row is ended too.
void WKView::watch()
{
    if (!m_engine)
        return;
    bool silent = !m_heardFromPage && (m_awaitingAnswer || m_engineFindsUnresponsive);
    m_heardFromPage = false;
    m_unansweredAsks = silent ? m_unansweredAsks + 1 : 0;
    m_busyAsks = keptProcessorBusy() ? m_busyAsks + 1 : 0;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kUnresponsiveLimit).count();
    if (m_unansweredAsks >= kUnansweredAsksLimit) {
        pageEnded("the page did not answer for " + std::to_string(seconds) + " s");
        return;
    }
    if (m_busyAsks >= kUnansweredAsksLimit) {
        pageEnded("it kept more than " + std::to_string(static_cast<int>(kMaximumProcessorShare * 100)) + " % of a processor for "
            + std::to_string(seconds) + " s");
        return;
    }
    if (m_awaitingAnswer || m_engine->withoutExtension)
        return;
    m_awaitingAnswer = true;
    m_engine->send(webkit_user_message_new(webprocess::kPingMessage, nullptr), { std::static_pointer_cast<WKView>(shared_from_this()), 0 });
}

// Whether the page's process used more than `kMaximumProcessorShare` of a processor since the
// last tick, by the clock's time between the two (a late tick spreads what it finds over its
// whole wait).
bool WKView::keptProcessorBusy()
{
    TimePoint now = Clock::current()->now();
    TimePoint since = std::exchange(m_lastWatch, now);
    auto used = m_webProcessIdentifier ? processorSeconds(*m_webProcessIdentifier) : std::nullopt;
    auto before = std::exchange(m_processorSeconds, used);
    if (!used || !before)
        return false;
    double elapsed = std::chrono::duration<double>(now - since).count();
    return elapsed > 0 && *used - *before > kMaximumProcessorShare * elapsed;
}

void WKView::answered(int processIdentifier)
{
    m_awaitingAnswer = false;
    m_heardFromPage = true;
    if (m_webProcessIdentifier == processIdentifier)
        return;
    if (m_webProcessIdentifier)
        WebProcessMemoryWatch::shared().forget(*m_webProcessIdentifier);
    m_webProcessIdentifier = processIdentifier;
    WebProcessMemoryWatch::shared().watch(processIdentifier, std::uint64_t(kWebProcessMemoryLimitMiB) << 20);
}

// Tells the page's process which folders its files may come from; a file navigation waits
// until it has answered.
void WKView::sendFolders()
{
    ++m_foldersGeneration;
    if (!m_engine || m_engine->withoutExtension)
        return;
    GVariantBuilder folders;
    g_variant_builder_init(&folders, G_VARIANT_TYPE("as"));
    for (const auto& folder : m_readableFolders)
        g_variant_builder_add(&folders, "s", folder.c_str());
    GVariant* parameters = g_variant_new("(tas)", static_cast<guint64>(ConfinedFile::kDefaultMaximumSize), &folders);
    m_engine->send(webkit_user_message_new(webprocess::kFoldersMessage, parameters),
        { std::static_pointer_cast<WKView>(shared_from_this()), m_foldersGeneration });
}

void WKView::foldersHeld(std::uint64_t generation)
{
    if (!m_engine || generation != m_foldersGeneration)
        return;
    m_engine->foldersHeld = generation;
    m_engine->releaseHeldDecisions();
}

WKView::PixelSize WKView::pixelSize() const
{
    Size size = bounds().size;
    double scale = std::max(Screen::main().scale(), 1.0);
    auto pixels = [&](double points) {
        double wanted = std::isfinite(points) ? std::ceil(std::max(points, 1.0) * scale) : 1;
        return static_cast<int>(std::min<double>(wanted, kMaximumPixelSide));
    };
    PixelSize result { pixels(size.width), pixels(size.height), scale };
    // The page is laid out in the view's points and drawn at the screen's scale: a window
    // `scale` times the size, zoomed by as much. A clamped window zooms less.
    if (size.width > 0 && std::isfinite(size.width))
        result.zoom = std::min(result.zoom, result.width / size.width);
    if (size.height > 0 && std::isfinite(size.height))
        result.zoom = std::min(result.zoom, result.height / size.height);
    result.zoom = std::max(result.zoom, 0.01);
    return result;
}

void WKView::followSize()
{
    if (!m_engine)
        return;
    PixelSize wanted = pixelSize();
    // Within what the other engines leave of the pixel bound: a lower resolution, the same page.
    std::int64_t own = std::int64_t(m_engine->pixelWidth) * m_engine->pixelHeight;
    std::int64_t available = std::max<std::int64_t>(1, kMaximumTotalPixels - (Engine::totalPixels() - own));
    if (std::int64_t(wanted.width) * wanted.height > available) {
        double factor = std::sqrt(double(available) / (double(wanted.width) * wanted.height));
        wanted.width = std::max(1, static_cast<int>(wanted.width * factor));
        wanted.height = std::max(1, static_cast<int>(wanted.height * factor));
        wanted.zoom = std::max(wanted.zoom * factor, 0.01);
    }
    if (wanted.width == m_engine->pixelWidth && wanted.height == m_engine->pixelHeight && wanted.zoom == m_engine->zoom)
        return;
    bool pixelsChanged = wanted.width != m_engine->pixelWidth || wanted.height != m_engine->pixelHeight;
    m_engine->pixelWidth = wanted.width;
    m_engine->pixelHeight = wanted.height;
    m_engine->zoom = wanted.zoom;
    ++m_sizeGeneration;
    if (m_loadState != LoadState::None)
        setResizePending(true); // until a picture of the new size arrives
    gtk_widget_set_size_request(GTK_WIDGET(m_engine->webView), wanted.width, wanted.height);
    gtk_window_resize(GTK_WINDOW(m_engine->window), wanted.width, wanted.height);
    webkit_web_view_set_zoom_level(m_engine->webView, wanted.zoom);
    if (!pixelsChanged) {
        // No new allocation comes for a zoom alone.
        m_allocatedGeneration = m_sizeGeneration;
        requestSnapshot();
    }
}

void WKView::setReadableFolders(std::vector<std::string> folders)
{
    if (folders == m_readableFolders)
        return;
    m_readableFolders = std::move(folders);
    sendFolders();
}

std::optional<std::string> WKView::refusal(const std::string& url) const
{
    std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https" || scheme == "data" || scheme == "about")
        return std::nullopt;
    if (scheme != "file")
        return "the web view loads no \"" + scheme + "\" URLs";
    if (!extensionFolder() || (m_engine && m_engine->withoutExtension))
        return "the web view cannot hold a file page to its folders here: its web process extension is missing";
    auto file = ConfinedFile::locate(url, m_readableFolders, ConfinedFile::kDefaultMaximumSize);
    if (file)
        return std::nullopt;
    return file.reason;
}

NavigationPolicy WKView::decide(const NavigationAction& action)
{
    // The delegate may drop the last reference to this view.
    auto self = shared_from_this();
    auto delegate = navigationDelegate();
    if (delegate && delegate->decidePolicy(*this, action) == NavigationPolicy::Cancel)
        return NavigationPolicy::Cancel;
    if (!action.hasTargetFrame)
        return NavigationPolicy::Cancel; // the view shows one page and opens no windows
    // A frame's document that came by the library's scheme names its neighbours by it too.
    std::string_view scheme = webprocess::kFileScheme;
    bool ours = schemeOf(action.url) == scheme;
    if (auto reason = refusal(ours ? "file" + action.url.substr(scheme.size()) : action.url)) {
        if (delegate)
            delegate->didRefuseNavigation(*this, action.url, *reason);
        return NavigationPolicy::Cancel;
    }
    return NavigationPolicy::Allow;
}

void WKView::responseRefused(const std::string& url, const std::string& reason)
{
    auto self = shared_from_this();
    if (auto delegate = navigationDelegate())
        delegate->didRefuseNavigation(*this, url, reason);
}

bool WKView::loadRequest(const std::string& url)
{
    if (refusal(url)) {
        // Put to the delegate like any navigation, which then hears of the refusal, unless it
        // cancelled the load itself.
        decide({ url, NavigationAction::Type::Other, true });
        return false;
    }
    loadURL(url);
    m_loadRetried = false;
    startOrQueue({ byResolvedPath(url, m_readableFolders), std::nullopt });
    return true;
}

bool WKView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL)
{
    bool hasBase = baseURL && !baseURL->empty();
    if (hasBase) {
        if (auto reason = refusal(*baseURL)) {
            if (auto delegate = navigationDelegate())
                delegate->didRefuseNavigation(*this, *baseURL, *reason);
            return false;
        }
    }
    WebView::loadHTMLString(html, hasBase ? *baseURL : std::string());
    m_loadRetried = false;
    startOrQueue({ hasBase ? *baseURL : std::string(), html });
    return true;
}

void WKView::startOrQueue(PendingLoad load)
{
    switch (ensureEngine()) {
    case EngineState::Running:
        startLoad(load);
        return;
    case EngineState::Waiting:
        // Only the latest load matters once the display is up.
        m_pendingLoad = std::move(load);
        m_loadState = LoadState::Loading;
        setLoading(true);
        return;
    case EngineState::Unavailable:
        standInLoad(load.url.empty() ? "about:blank" : load.url);
        return;
    }
}

std::optional<std::string> WKView::currentURL() const
{
    if (!m_engine)
        return m_standInURL;
    const gchar* uri = webkit_web_view_get_uri(m_engine->webView);
    if (!uri || !*uri)
        return std::nullopt;
    return std::string(uri);
}

void WKView::loadStarted()
{
    m_loadState = LoadState::Loading;
    m_loadFailed = false;
    setLoading(true);
}

// A new document: the counts of what the page did start again. Not at a load's start, which a
// page can bring about as often as it likes with navigations that fail before they commit.
void WKView::loadCommitted()
{
    auto self = shared_from_this();
    m_loadCommitted = true;
    m_notices = 0;
    if (auto delegate = navigationDelegate())
        delegate->didCommitNavigation(*this);
}

void WKView::loadFinished()
{
    auto self = shared_from_this();
    setLoading(false);
    requestSnapshot();
    if (m_loadFailed)
        return;
    m_loadState = LoadState::Finished;
    setNeedsDisplay();
    if (auto delegate = navigationDelegate())
        delegate->didFinishNavigation(*this);
}

void WKView::loadFailed(const std::string& url, const std::string& error, bool cancelled)
{
    auto self = shared_from_this();
    m_loadFailed = true;
    if (cancelled)
        return; // refused, or replaced by a newer load: the newer one reports
    m_loadState = LoadState::Failed;
    setNeedsDisplay();
    if (auto delegate = navigationDelegate())
        delegate->didFailNavigation(*this, (url.empty() ? std::string() : quotedExcerpt(url.c_str()) + ": ") + webprocess::excerpt(error));
}

void WKView::evaluateJavaScript(const std::string& script, Completion completion)
{
    if (!extensionFolder()) {
        refuseScript(std::move(completion));
        return;
    }
    // A script starts an engine only for a view that has shown nothing yet; a stand-in or an
    // ended page has no page to run it in.
    EngineState state = m_engine ? EngineState::Running
        : m_waitingForDisplay   ? EngineState::Waiting
        : m_loadState == LoadState::None ? ensureEngine()
                                         : EngineState::Unavailable;
    switch (state) {
    case EngineState::Running:
        runScript(script, std::move(completion));
        return;
    case EngineState::Waiting:
        m_waitingScripts.emplace_back(script, std::move(completion));
        return;
    case EngineState::Unavailable: {
        std::string reason = m_loadState == LoadState::Ended ? "the page ended" : "no web engine";
        MainLoop::main().post([completion = std::move(completion), reason] {
            if (completion)
                completion({ std::nullopt, reason });
        });
        return;
    }
    }
}

void WKView::runScript(const std::string& script, Completion completion)
{
    if (m_engine->withoutExtension) {
        refuseScript(std::move(completion));
        return;
    }
    auto pending = std::make_shared<PendingScript>(PendingScript { std::move(completion) });
    m_scripts.push_back(pending);
    m_engine->evaluate(script,
        std::make_unique<Engine::ScriptCall>(Engine::ScriptCall { std::static_pointer_cast<WKView>(shared_from_this()), std::move(pending), m_maximumResultSize }));
}

// Fails closed where no extension would measure the result in the page's process; answered on a
// later turn, as always.
void WKView::refuseScript(Completion completion)
{
    tellExtensionMissing();
    MainLoop::main().post([completion = std::move(completion)] {
        if (completion)
            completion({ std::nullopt, kScriptWithoutExtension });
    });
}

// Once for the view: every script it is given is refused alike.
void WKView::tellExtensionMissing()
{
    if (std::exchange(m_toldExtensionMissing, true))
        return;
    notice(WKNavigationDelegate::Notice::Error, kScriptWithoutExtension);
}

// A page that changes itself (a timer, content filled in by a script) is pictured again, at
// most once per interval while it goes on changing.
void WKView::pageRepainted()
{
    if (m_loadState == LoadState::None || m_repaintTimer.isActive())
        return;
    TimePoint due = m_lastSnapshot + kRepaintInterval;
    TimePoint now = Clock::current()->now();
    if (now >= due) {
        requestSnapshot();
        return;
    }
    m_repaintTimer.start(due - now, Repeat::No, [this] { requestSnapshot(); });
}

void WKView::requestSnapshot()
{
    if (!m_engine || m_loadState == LoadState::None) {
        setResizePending(false);
        return;
    }
    if (m_snapshotPending) {
        m_snapshotStale = true;
        return;
    }
    m_repaintTimer.stop();
    m_lastSnapshot = Clock::current()->now();
    m_snapshotStale = false;
    setSnapshotPending(true);
    auto* request = new SnapshotRequest { std::static_pointer_cast<WKView>(shared_from_this()), m_engine->zoom, m_allocatedGeneration };
    webkit_web_view_get_snapshot(m_engine->webView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        m_engine->cancellable, Engine::onSnapshotFinished, request);
}

void WKView::snapshotArrived(std::shared_ptr<Image> picture, std::uint64_t sizeGeneration)
{
    setSnapshotPending(false);
    if (picture) {
        m_snapshot = std::move(picture);
        setNeedsDisplay();
    }
    if (sizeGeneration == m_sizeGeneration)
        setResizePending(false);
    if (m_snapshotStale)
        requestSnapshot();
}

void WKView::layoutSubviews()
{
    WebView::layoutSubviews();
    followSize();
}

void WKView::draw(GraphicsContext& context, const Rect& rect)
{
    followSize();
    if (!m_snapshot) {
        WebView::draw(context, rect);
        return;
    }
    // At the size it was taken: after a resize, the old picture is cut or bordered until the new
    // one comes, never stretched.
    Rect box = bounds();
    context.save();
    context.clipToRect(box);
    context.setFillColor(Color::white());
    context.fillRect(box);
    context.drawImage(*m_snapshot, Rect(box.origin, m_snapshot->size()));
    context.restore();
}

std::string WKView::placeholderText() const
{
    std::string text = WebView::placeholderText();
    switch (m_loadState) {
    case LoadState::None:
    case LoadState::Loading:
        return text;
    case LoadState::Finished:
        return text + " (finished)";
    case LoadState::Failed:
        return text + " (failed)";
    case LoadState::Ended:
        return text + "\n" + m_endNote;
    }
    return text;
}

} // namespace morvix::platform
