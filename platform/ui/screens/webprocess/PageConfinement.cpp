// The library's extension in the web engine's web processes: every file a page loads, whatever
// asks for it (the page itself, a frame, a script, a style sheet, a picture, a font, media), is
// checked against the page's folders by its resolved path, with the check the library's own file
// reads use, and is then asked of the view by the library's own scheme, which opens it, checks
// what it opened and hands the engine its bytes; the page answers the view's pings; the view's
// scripts run here, their results measured before any of them leaves the page's process; and the
// process ends with the application's. Built as a module of its own, loaded by the engine into
// each web process; it links nothing of the library but that check.

#include "platform/foundation/ConfinedFile.h"
#include "platform/ui/screens/webprocess/Excerpt.h"
#include "platform/ui/screens/webprocess/MeasuredResult.h"
#include "platform/ui/screens/webprocess/ResolvedFileURL.h"
#include "platform/ui/screens/webprocess/WebProcessMessages.h"

#include <webkit2/webkit-web-extension.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvix::platform::webprocess {

namespace {

/// What one page may load from the file system, set by its view; kept on the page object.
/// Web process main thread.
class PageConfinement final {
public:
    static void attach(WebKitWebPage* page)
    {
        auto* confinement = new PageConfinement();
        g_object_set_data_full(G_OBJECT(page), "morvix-confinement", confinement, [](gpointer data) { delete static_cast<PageConfinement*>(data); });
        g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), confinement);
        g_signal_connect(page, "user-message-received", G_CALLBACK(onMessage), confinement);
        g_signal_connect(page, "document-loaded", G_CALLBACK(onDocumentLoaded), confinement);
    }

private:
    // A file is asked of the view by the library's scheme and the resolved path that was checked,
    // not by the name the page gave: the view opens it and checks the file it opened, so that no
    // component of the path can change between the check and the open. The page's own document
    // is the exception: the engine ends a page's process that changes its document's address
    // here, so a document named through a link is refused (the view loads the documents it is
    // asked for itself).
    static gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer data)
    {
        const gchar* uri = webkit_uri_request_get_uri(request);
        auto name = uri ? fileName(uri) : std::nullopt;
        if (!name)
            return FALSE;
        auto* confinement = static_cast<PageConfinement*>(data);
        auto file = confinement->locate(name->c_str());
        if (!file) {
            confinement->report(page, uri, file.reason);
            return TRUE; // not loaded
        }
        const gchar* document = webkit_web_page_get_uri(page);
        if (document && std::string_view(document) == uri) {
            if (ConfinedFile::decodeReference(uri) == file.path)
                return FALSE; // named by its resolved path already
            confinement->report(page, uri, "a page is shown only by its resolved path, \"" + file.path + "\"");
            return TRUE;
        }
        std::string resolved = resolvedFileURL(*name, file.path);
        if (resolved.empty()) {
            confinement->report(page, uri, "its resolved path has no file URL");
            return TRUE;
        }
        webkit_uri_request_set_uri(request, (std::string(kFileScheme) + resolved.substr(resolved.find(':'))).c_str());
        return FALSE;
    }

    // The "file:" URL `uri` names, a file URL or one of the library's scheme (which a document or
    // style sheet loaded by it names its own files by); nothing for any other.
    static std::optional<std::string> fileName(std::string_view uri)
    {
        std::string_view scheme = kFileScheme;
        if (uri.size() > 5 && g_ascii_strncasecmp(uri.data(), "file:", 5) == 0)
            return std::string(uri);
        if (uri.size() > scheme.size() && uri[scheme.size()] == ':' && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0)
            return "file" + std::string(uri.substr(scheme.size()));
        return std::nullopt;
    }

    static gboolean onMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer data)
    {
        auto* confinement = static_cast<PageConfinement*>(data);
        std::string name = webkit_user_message_get_name(message);
        if (name == kEvaluateMessage)
            return evaluate(page, message);
        if (name == kFoldersMessage) {
            GVariant* parameters = webkit_user_message_get_parameters(message);
            if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tas)")))
                return FALSE;
            confinement->setFolders(parameters);
        } else if (name != kPingMessage) {
            return FALSE;
        }
        webkit_user_message_send_reply(message, webkit_user_message_new(name.c_str(), g_variant_new("(i)", static_cast<gint32>(::getpid()))));
        return TRUE;
    }

    // Runs the view's script in the page's main frame, as the engine's own evaluation does, and
    // answers its measured result: at most the largest result the view asked for leaves the page.
    static gboolean evaluate(WebKitWebPage* page, WebKitUserMessage* message)
    {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ayt)")))
            return FALSE;
        GVariant* bytes = g_variant_get_child_value(parameters, 0);
        gsize length = 0;
        auto* script = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
        guint64 budget = 0;
        g_variant_get_child(parameters, 1, "t", &budget);
        JSCContext* context = webkit_frame_get_js_context(mainFrame(page));
        auto [kind, text] = measuredResult(context, std::string_view(script ? script : "", script ? length : 0), budget);
        g_variant_unref(bytes);
        g_object_unref(context);
        GVariant* answer = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
        webkit_user_message_send_reply(message, webkit_user_message_new(kEvaluateMessage, g_variant_new("(s@ay)", kind.c_str(), answer)));
        return TRUE;
    }

    // The main frame, where the view's scripts run as the engine's own evaluation runs them. The
    // call is deprecated without a successor in this interface: the one other way to a frame, the
    // script world's "window-object-cleared", comes only once a script has run in the document,
    // and a page that has shown nothing yet, or whose first document has not come, has none. A
    // script the engine's evaluation ran there first would leave a script context of its own in
    // the application's process.
    static WebKitFrame* mainFrame(WebKitWebPage* page)
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        return webkit_web_page_get_main_frame(page);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    static MeasuredResult measuredResult(JSCContext* context, std::string_view script, guint64 budget)
    {
        jsc_context_clear_exception(context);
        JSCValue* value = jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
        if (JSCException* exception = jsc_context_get_exception(context)) {
            std::string reason = exceptionText(exception);
            jsc_context_clear_exception(context);
            g_clear_object(&value);
            return { "e", std::move(reason) };
        }
        MeasuredResult result = value ? measureResult(value, budget) : MeasuredResult { "u", "" };
        g_clear_object(&value);
        return result;
    }

    // An excerpt of an exception's message.
    static std::string exceptionText(JSCException* exception)
    {
        const char* message = jsc_exception_get_message(exception);
        return excerpt(message ? message : "the script failed");
    }

    // An excerpt of `text` as valid UTF-8, which a message's strings must be: a file's name, once
    // its escapes are undone, may hold any bytes. Made valid (each broken sequence becomes U+FFFD)
    // before it is cut, and from no more of it than the excerpt can keep.
    static std::string validExcerpt(std::string_view text)
    {
        std::string_view head = text.substr(0, kExcerptSize + 1);
        gchar* valid = g_utf8_make_valid(head.data(), static_cast<gssize>(head.size()));
        std::string cut = excerpt(valid);
        g_free(valid);
        return cut;
    }

    static void onDocumentLoaded(WebKitWebPage*, gpointer data)
    {
        static_cast<PageConfinement*>(data)->m_refusals = 0;
    }

    void setFolders(GVariant* parameters)
    {
        guint64 maximumSize = 0;
        GVariantIter* folders = nullptr;
        g_variant_get(parameters, "(tas)", &maximumSize, &folders);
        m_folders.clear();
        const gchar* folder = nullptr;
        while (g_variant_iter_next(folders, "&s", &folder))
            m_folders.emplace_back(folder);
        g_variant_iter_free(folders);
        m_maximumSize = maximumSize;
        m_known = true;
    }

    // The file `uri` names, when the page may load it.
    ConfinedFile::Result locate(const char* uri) const
    {
        if (m_known)
            return ConfinedFile::locate(uri, m_folders, m_maximumSize);
        ConfinedFile::Result unknown;
        unknown.refusal = ConfinedFile::Refusal::OutsideFolders;
        unknown.reason = "the page's folders are not known yet";
        return unknown;
    }

    void report(WebKitWebPage* page, std::string_view uri, std::string_view reason)
    {
        if (m_refusals >= kMaximumRefusalsPerDocument)
            return;
        ++m_refusals;
        GVariant* parameters = g_variant_new("(ss)", validExcerpt(uri).c_str(), validExcerpt(reason).c_str());
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(kRefusedMessage, parameters), nullptr, nullptr, nullptr);
    }

    std::vector<std::string> m_folders;
    std::uint64_t m_maximumSize = 0;
    bool m_known = false; // no file loads before the view has said which folders hold
    unsigned m_refusals = 0; // reported for the current document
};

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    PageConfinement::attach(page);
}

// Asks the kernel to end this process when the application's thread that started it ends (the
// engine starts its web processes from the application's main thread), so that no page runs on
// after the application, however it ended; an application that ended before the ask was made
// left this process to another parent, which ends it here.
void endWithApplication(const GVariant* initialization)
{
    auto* data = const_cast<GVariant*>(initialization);
    gint64 application = 0;
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(kInitializationType)))
        g_variant_get(data, kInitializationType, &application);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (application > 0 && ::getppid() != application)
        ::raise(SIGKILL);
}

} // namespace

} // namespace morvix::platform::webprocess

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, const GVariant* initialization)
{
    using namespace morvix::platform::webprocess;
    endWithApplication(initialization);
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
