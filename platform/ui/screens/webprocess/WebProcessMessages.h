#pragma once
// The messages between a web view and its page's web process.

namespace morvix::platform::webprocess {

/// A web view and the library's extension in its page's web process (built as a module of its
/// own and loaded by the engine into every web process) speak through the engine's user
/// messages, one page at a time:
///
///  1. view -> page `kFoldersMessage` "(tas)": the largest file a page may load, and the folders
///     (resolved) whose files it may load. Until the first one arrives the page loads no file at
///     all. The page answers with the same name and "(i)", its process's identifier, once the
///     folders hold for everything it loads from then on.
///  2. view -> page `kPingMessage`, no parameters: the page answers `kPingMessage` "(i)" with its
///     process's identifier as soon as its main thread is free, so that the view sees a page that
///     stops answering.
///  3. page -> view `kRefusedMessage` "(ss)": a file the page asked for (a script, style sheet,
///     picture, font, media or frame) was not loaded, with the reason, each an excerpt
///     (`kExcerptSize` bytes) made valid UTF-8; at most `kMaximumRefusalsPerDocument` for each
///     document the page shows. A file the page may load is asked of the view (5.); its own
///     document named through a link is refused instead (the engine would end the process).
///  4. view -> page `kEvaluateMessage` "(ayt)": a script (its UTF-8 bytes) to run in the page's
///     main frame, and the largest result in bytes. The page runs it, measures the result (`measureResult`) and
///     answers `kEvaluateMessage` "(say)": a kind ("u" no value, "n" a number as text, "s" a
///     string, "j" JSON text, "e" an error, whose reason is the text) and the text, never longer
///     than the largest result, so that a large or widely shared result never leaves the page's
///     process.
///  5. page -> view, by the library's scheme `kFileScheme`: a file the page may load (any but its
///     own document), named by its resolved path in a "file:" URL's form with the scheme
///     replaced. The view opens it, checks the file it opened (not the name) against the page's
///     folders and hands the engine its bytes, so that no component of the path can change
///     between the check and the open. A document or style sheet loaded so names its own files
///     by the scheme too; they are checked here like file URLs.
///
/// The extension is given `kInitializationType` as it loads: the application's process
/// identifier, so that the page's process ends with the application's.
inline constexpr const char* kFoldersMessage = "morvix.folders";
inline constexpr const char* kPingMessage = "morvix.ping";
inline constexpr const char* kRefusedMessage = "morvix.refused";
inline constexpr const char* kEvaluateMessage = "morvix.evaluate";
inline constexpr unsigned kMaximumRefusalsPerDocument = 32;
inline constexpr const char* kFileScheme = "morvix-file";
inline constexpr const char* kInitializationType = "(x)";

} // namespace morvix::platform::webprocess
