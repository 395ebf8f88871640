/*
 * Serves the remote "print" call: it reads print settings and a document, given as a
 * server-relative "url" (downloaded, or read from a confined local file) or as Base64 "data", then
 * shows the shared system print dialog. It reports the outcome as Success, Cancel or Error events
 * that carry the call's printer and jobName. Each call makes a new `Job` that becomes `m_job`;
 * every asynchronous callback compares its job with `m_job`, so a later call or `destroy` silences
 * earlier downloads. A download first waits for a session budget place, then writes to a
 * per-object job file in the documents folder while a progress overlay shows. The file is deleted
 * once it is read, fails or is stopped. `m_controller` is set only while this object has the
 * dialog set up.
 */
#include "services/Printer.h"

#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"
#include "core/session/DownloadOutputStream.h"
#include "core/session/MorvixHTTPClient.h"
#include "networking/NetHTTPRequestOperation.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/ConfinedFile.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/MainLoop.h"
#include "platform/ui/screens/PrintController.h"
#include "shell/progress/POProgressHUD.h"
#include "widgets/foundation/Display.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace morvix {

using platform::Value;

namespace {

const Value* argument(const Value& properties, const char* key)
{
    auto found = properties.find(key);
    // Absent keys and explicit nulls are treated alike, as nothing given.
    return found == properties.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> stringArgument(const Value& properties, const char* key)
{
    const Value* value = argument(properties, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool flagArgument(const Value& properties, const char* key)
{
    const Value* value = argument(properties, key);
    // A missing or null flag reads as false.
    return value && platform::boolValue(*value);
}

// Standard alphabet only; URL-safe '-' and '_' give -1 and make the text invalid.
int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

constexpr EventDeclaration kSuccessEvent {
    .name = "Success",
    .attributes = R"({"printer": string, "jobName": string})",
    .sentWithoutListen = true,
    .note = "when a job started by \"print\" was printed; \"printer\" and \"jobName\" as the call gave them, when it did",
};
constexpr EventDeclaration kCancelEvent {
    .name = "Cancel",
    .attributes = R"({"printer": string, "jobName": string})",
    .sentWithoutListen = true,
    .note = "when the user cancelled a job started by \"print\"; \"printer\" and \"jobName\" as the call gave them",
};
constexpr EventDeclaration kErrorEvent {
    .name = "Error",
    .attributes = R"({"message": string, "printer": string, "jobName": string})",
    .sentWithoutListen = true,
    .note = "when a job failed (its document could not be had or printed), with the reason; \"printer\" and "
            "\"jobName\" as the call gave them",
};

} // namespace

const WireTable& Printer::wire()
{
    // Built once on first use and shared by every printer, adding the three events to the base
    // table.
    static const WireTable table = WireTable::extend(BasicObject::wire()).event(kSuccessEvent).event(kCancelEvent).event(kErrorEvent);
    return table;
}

Printer::Printer(CreationKey key, std::string objectId, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(objectId), std::move(client))
{
    registerSelector(&Printer::print, "print");
}

Printer::~Printer()
{
    // A session torn down without destroying its objects leaves no dialog up for the next one,
    // and no job file.
    if (m_controller && platform::MainLoop::main().isMainThread())
        m_controller->dismiss(platform::Animated::No);
    if (m_download)
        m_download->cancel();
    // Removes the file only when this object still holds it.
    deleteJobFile();
}

const PropertyTable& Printer::properties()
{
    static const PropertyTable table = PropertyTable::extend<Printer>(BasicObject::properties())
                                           .string("jobName", &Printer::m_jobName, &Printer::m_jobName)
                                           .string("printer", &Printer::m_printer, &Printer::m_printer)
                                           .string("file", &Printer::m_file, &Printer::m_file);
    return table;
}

const PropertyNames& Printer::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(), { "jobName", "printer", "file" });
    return names;
}

// Escapes every byte other than letters, digits, '-', '_' and a '.' that is not first, as %XX, so
// an object id cannot name another folder or a hidden file. Examples: "a/b" gives "a%2Fb.job", and
// ".x" gives "%2Ex.job".
std::string Printer::jobFileName(const std::string& objectId)
{
    std::string name;
    for (std::size_t i = 0; i < objectId.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(objectId[i]);
        bool kept = std::isalnum(c) || c == '-' || c == '_' || (c == '.' && i > 0);
        if (kept) {
            name += static_cast<char>(c);
            continue;
        }
        // Room for '%', two hex digits and the terminating NUL.
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        name += escaped;
    }
    return name + ".job";
}

std::string Printer::jobFilePath() const
{
    return (std::filesystem::path(platform::BundleInfo::main().documentsPath) / jobFileName(objectId())).string();
}

// Whitespace is skipped anywhere, padding is optional, and any digit after a '=' fails. Example:
// "TWE=" gives digits 19, 22, 4. The first byte is emitted at 12 bits as 77 ('M'), the second at
// 18 bits as 0x61 ('a'), and 2 bits are left over; 3 digits plus 1 '=' make a full group, so it
// passes as "Ma".
std::optional<std::string> Printer::decodeBase64(std::string_view text)
{
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t digits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int digit = base64Digit(c);
        if (digit < 0 || padding > 0)
            return std::nullopt; // not Base64, or data after the padding
        buffer = (buffer << 6) | static_cast<unsigned>(digit);
        bits += 6;
        ++digits;
        if (bits >= 8) {
            bits -= 8;
            // Only the 8 bits just completed are taken; the lower `bits` bits wait for the next
            // digit.
            bytes += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    // A lone digit in the last group, or more padding than the group leaves room for, is no
    // Base64 text.
    if (digits % 4 == 1 || padding > 2 || (padding > 0 && (digits + padding) % 4 != 0))
        return std::nullopt;
    return bytes;
}

void Printer::print(const Value* properties)
{
    static const Value kNone = Value::object();
    // Missing or non-object properties act as an empty object. With neither "url" nor "data", the
    // call only sets the dialog up and sends no event.
    const Value& arguments = properties && properties->is_object() ? *properties : kNone;
    // The new job is current before anything of the earlier one ends, so the earlier dialog's
    // end cannot close the dialog this job sets up.
    auto job = std::make_shared<Job>();
    m_job = job;
    stopDownload();
    closeController();
    readSettings(arguments, *job);
    setUpController(*job);

    if (argument(arguments, "url")) {
        auto client = this->client();
        // A "url" that is present but not a string fails the job, as does one the client cannot
        // resolve against the server.
        auto text = stringArgument(arguments, "url");
        auto url = client && text ? client->relativeURLToServer(*text) : std::nullopt;
        if (!url)
            return fail(job, kCannotPrintMessage);
        if (!url->isFileURL())
            return downloadAndPrint(*url, job);
        // The peer names the file, so it must lie where a peer may read (refusals are logged).
        auto http = client->httpClient();
        // Capped at `m_maximumDocumentSize`, the same limit a download has.
        auto file = http ? http->readLocalFile(*url, m_maximumDocumentSize) : platform::ConfinedFile::Result();
        if (!http || !file)
            return fail(job, kCannotPrintMessage);
        return printData(std::move(file.bytes), job);
    }
    if (argument(arguments, "data")) {
        auto text = stringArgument(arguments, "data");
        auto bytes = text ? decodeBase64(*text) : std::nullopt;
        if (!bytes)
            return fail(job, kCannotPrintMessage);
        printData(std::move(*bytes), job);
    }
}

void Printer::readSettings(const Value& arguments, Job& job)
{
    job.showsPageRange = flagArgument(arguments, "showPageRange");
    job.showsNumberOfCopies = flagArgument(arguments, "showNumberOfCopies");
    platform::PrintInfo info = platform::PrintInfo::printInfo();
    auto outputType = stringArgument(arguments, "outputType");
    if (outputType == "photo")
        info.outputType = stringArgument(arguments, "quality") == "low" ? platform::PrintOutputType::General : platform::PrintOutputType::Photo;
    else if (outputType == "grayscale")
        info.outputType = platform::PrintOutputType::Grayscale;
    if (auto printer = stringArgument(arguments, "printer"))
        info.printerID = printer;
    if (auto jobName = stringArgument(arguments, "jobName"))
        info.jobName = jobName;
    info.duplex = flagArgument(arguments, "duplex") ? platform::PrintDuplex::LongEdge : platform::PrintDuplex::None;
    // Copied before `info` moves into the job, so the events can name them.
    job.printer = info.printerID;
    job.jobName = info.jobName;
    job.info = std::move(info);
}

void Printer::setUpController(const Job& job)
{
    m_controller = &platform::PrintController::shared();
    m_controller->setShowsPageRange(job.showsPageRange);
    m_controller->setShowsNumberOfCopies(job.showsNumberOfCopies);
    // Clears any earlier document, so the dialog never shows it with this job's settings.
    m_controller->setPrintingItem(std::nullopt);
    m_controller->setPrintInfo(job.info);
}

void Printer::downloadAndPrint(const platform::Url& url, const std::shared_ptr<Job>& job)
{
    auto client = this->client();
    if (!client || !client->httpClient())
        return fail(job, kCannotPrintMessage);
    auto weak = std::weak_ptr<Printer>(std::static_pointer_cast<Printer>(shared_from_this()));
    // A place that comes after a later "print" or the destroy goes back at once.
    m_wait = client->sessionBudget()->whenDownloadPlaceFree([weak, job, url](platform::SessionBudget::Share place) {
        auto self = weak.lock();
        if (self && self->m_job == job)
            self->startDownload(url, job, std::move(place));
    });
}

void Printer::startDownload(const platform::Url& url, const std::shared_ptr<Job>& job, platform::SessionBudget::Share place)
{
    m_wait.reset();
    auto client = this->client();
    auto http = client ? client->httpClient() : nullptr;
    if (!http)
        return fail(job, kCannotPrintMessage);
    const auto& budget = client->sessionBudget();
    std::string path = jobFilePath();
    std::error_code ignored;
    // Any earlier file is removed and a fresh one is created with mode 0600 in a private folder,
    // so only this user can read the document.
    std::filesystem::remove(path, ignored);
    platform::BundleInfo::makePrivateFolder(std::filesystem::path(path).parent_path().string());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    // Held from here, so `deleteJobFile` removes the file and the session removes it should this
    // object never do so.
    m_holdsJobFile = true;
    budget->holdFile(path);

    // The overlay appears only when there is a root view; progress updates do nothing without it.
    if (auto view = client->rootView()) {
        m_hud = POProgressHUD::showHUDAddedTo(view, platform::Animated::Yes);
        m_hud->setMode(POProgressHUDMode::AnnularDeterminate);
        m_hud->setRemoveFromSuperViewOnHide(true);
    }
    auto weak = std::weak_ptr<Printer>(std::static_pointer_cast<Printer>(shared_from_this()));
    // Each callback first checks that its job is still the current one: a later "print" or
    // destroy drops a running download's callbacks.
    auto current = [weak, job]() -> std::shared_ptr<Printer> {
        auto self = weak.lock();
        return self && self->m_job == job ? self : nullptr;
    };
    auto download = http->newFileDownloadOperation(
        url, path, std::move(place), m_maximumDocumentSize,
        [current, job](auto&, auto&) {
            if (auto self = current())
                self->downloadFinished(job, std::nullopt);
        },
        [current, job](auto&, auto&, const platform::Error& error) {
            if (auto self = current())
                self->downloadFinished(job, error);
        });
    // The operation, the body stream and the budget place are kept apart, so each can be cancelled
    // or released on its own.
    m_download = std::move(download.operation);
    m_stream = std::move(download.body);
    m_place = std::move(download.place);
    m_download->setDownloadProgressBlock([current](std::int64_t, std::int64_t read, std::int64_t expected) {
        if (auto self = current())
            self->downloadProgress(read, expected);
    });
    m_download->start();
}

void Printer::downloadProgress(std::int64_t read, std::int64_t expected)
{
    if (!m_hud)
        return;
    // Without a known length there is no share to show: the overlay spins instead.
    if (expected <= 0) {
        m_hud->setMode(POProgressHUDMode::Indeterminate);
        return;
    }
    // The ratio is clamped to 0 through 1. Example: 50 of 200 bytes read gives 0.25; more read
    // than expected shows 1.
    m_hud->setProgress(static_cast<float>(std::clamp(double(read) / double(expected), 0.0, 1.0)));
}

void Printer::downloadFinished(const std::shared_ptr<Job>& job, const std::optional<platform::Error>& error)
{
    m_download.reset();
    m_place.release();
    // The document's bytes count among the session's downloads until they are read.
    auto held = m_stream ? m_stream->takeShare() : platform::SessionBudget::Share();
    m_stream.reset();
    if (auto hud = std::exchange(m_hud, nullptr))
        hud->hide(platform::Animated::Yes);
    if (error) {
        // What a failed download left (up to the cap) is never printed.
        deleteJobFile();
        sendEvent(kErrorEvent, { { "message", error->description() } }, *job);
        closeController();
        return;
    }
    // The file is read back with the same cap the download had.
    auto file = platform::ConfinedFile::readRegularFile(jobFilePath(), m_maximumDocumentSize);
    // The document is in memory now, or cannot be had: the job file has done its work.
    deleteJobFile();
    if (!file)
        return fail(job, kCannotPrintMessage);
    printData(std::move(file.bytes), job);
}

void Printer::printData(std::string bytes, const std::shared_ptr<Job>& job)
{
    // The type check runs before the dialog is touched, so an unprintable document only sends an
    // Error event.
    if (!m_controller || !platform::PrintController::canPrintData(bytes))
        return fail(job, kCannotPrintMessage);
    // Another printer object may have set the dialog up since this job began.
    setUpController(*job);
    m_controller->setPrintingItem(std::move(bytes));
    auto weak = std::weak_ptr<Printer>(std::static_pointer_cast<Printer>(shared_from_this()));
    auto completion = [weak, job](platform::PrintController&, bool completed, const std::optional<platform::Error>& error) {
        if (auto self = weak.lock())
            self->jobEnded(job, completed, error);
    };
    auto client = this->client();
    auto view = client ? client->rootView() : nullptr;
    // On a pad the dialog needs an anchor: a 1×1 rect at the display's cursor location, or at the
    // origin when the root object is not a `Display`.
    if (platform::DeviceInfo::current().idiom() == platform::DeviceIdiom::Pad && view) {
        auto display = std::dynamic_pointer_cast<Display>(client->rootObject());
        platform::Point point = display ? display->cursorLocation() : platform::Point {};
        m_controller->presentFromRect({ point.x, point.y, 1, 1 }, view, platform::Animated::Yes, completion);
        return;
    }
    m_controller->present(platform::Animated::Yes, completion);
}

void Printer::jobEnded(const std::shared_ptr<Job>& job, bool completed, const std::optional<platform::Error>& error)
{
    // After `destroy`, no event is fired for a dialog that ends later.
    if (m_destroyed)
        return;
    // Every job reports its end, even one a later call replaced; only the current job closes the
    // dialog.
    if (completed)
        sendEvent(kSuccessEvent, Value::object(), *job);
    else if (error)
        sendEvent(kErrorEvent, { { "message", error->description() } }, *job);
    else
        sendEvent(kCancelEvent, Value::object(), *job);
    if (m_job == job)
        closeController();
}

void Printer::fail(const std::shared_ptr<Job>& job, const std::string& message)
{
    sendEvent(kErrorEvent, { { "message", message } }, *job);
    if (m_job == job)
        closeController();
}

void Printer::sendEvent(const EventDeclaration& event, Value attributes, const Job& job)
{
    // Only the values the job has are added, so an event never carries an empty printer or
    // jobName.
    if (job.printer)
        attributes["printer"] = *job.printer;
    if (job.jobName)
        attributes["jobName"] = *job.jobName;
    Notifications::forObject(objectId())->fire(event, std::move(attributes));
}

void Printer::stopDownload()
{
    m_wait.reset();
    m_place.release();
    // The job file is deleted only when a download was running. A finished download has already
    // deleted it in `downloadFinished`.
    if (auto download = std::exchange(m_download, nullptr)) {
        download->cancel();
        deleteJobFile();
    }
    m_stream.reset();
    if (auto hud = std::exchange(m_hud, nullptr))
        hud->hide(platform::Animated::Yes);
}

void Printer::closeController()
{
    // Forgotten first: dismissing ends the shown job, whose end may close again.
    if (auto* controller = std::exchange(m_controller, nullptr))
        controller->dismiss(platform::Animated::Yes);
}

void Printer::deleteJobFile()
{
    // Only the file this object made: a printer of the same id in a later session may have made
    // the one there now.
    if (!std::exchange(m_holdsJobFile, false))
        return;
    std::string path = jobFilePath();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (auto client = this->client())
        client->sessionBudget()->releaseFile(path);
}

void Printer::destroy()
{
    // Set first, so that the dismissal below cannot send an event through `jobEnded`. Resetting
    // `m_job` makes every pending callback find its job no longer current.
    m_destroyed = true;
    m_job.reset();
    stopDownload();
    // Dismissed without animation, since the object is going away.
    if (auto* controller = std::exchange(m_controller, nullptr))
        controller->dismiss(platform::Animated::No);
    deleteJobFile();
    RemoteClass::destroy();
}

} // namespace morvix
