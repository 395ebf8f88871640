#pragma once
// What one session may hold at once of the things a peer can make it take.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace morvix::platform {

/// The budgets of one session. Each object bounds what one message may make it hold (a body, a
/// bitmap, a stack), but a message may name many objects: the sums over all of a session's
/// objects are bounded here, and every bound that protects a session from its peer as a whole
/// is written here, in one place (docs/protocol.md, "Budgets of one session", says the same for
/// the peer's developer).
///
/// Resources and their limits:
///  - `Downloads`: downloads a peer started (HTTP requests, print jobs, patch archives,
///    pictures) that are in flight at once: kMaximumDownloads. A download past it waits for a
///    place (`whenDownloadPlaceFree`).
///  - `DownloadBytes`: the bytes those downloads have received and not yet handed on (to the
///    peer, to the print dialog, to the unpacking): kMaximumDownloadBytes. The write that would
///    pass it fails its download.
///  - `BitmapPixels`: the pixels of every drawing context's bitmap: kMaximumBitmapPixels.
///  - `SavedStates`: the drawing states saved and not restored, over every drawing context:
///    kMaximumSavedStates (one context alone: kMaximumSaveDepth).
///  - `PicturePixels`: the pixels of the pictures the session's views show (images, icons,
///    backgrounds and their placeholders): kMaximumPicturePixels.
///  - `AnimationRecords`: the keyframe records of the animations a peer started that still
///    run: kMaximumAnimationRecords. A start past it does not run.
///  - `Movies`: the movie players that hold a pipeline (a movie being decoded), from the moment
///    one is made until it has been taken down: kMaximumMovies. A player past it waits for a
///    place (`whenPlaceFree`).
///
/// An object holds what it takes as a `Share`, which gives it back when it is released or
/// destroyed, whatever the thread. A share that would take the session's sum past the limit is
/// refused and nothing changes; what to tell the peer is the object's to decide. What many
/// holders share (a picture shown by several views) is counted once with `hold`, for as long as
/// any of them keeps it.
///
/// Besides, the budget keeps the files the session made for its objects (print jobs) and
/// removes those still there when the session ends (`endSession`).
///
/// Thread safety: every method may be called on any thread. `whenPlaceFree` starts a waiting
/// download or movie on the main loop.
class SessionBudget final : public std::enable_shared_from_this<SessionBudget> {
public:
    enum class Resource : std::size_t { Downloads, DownloadBytes, BitmapPixels, SavedStates, PicturePixels, AnimationRecords, Movies };

    /// Downloads a peer started that run at once; the browser's usual number of connections.
    static constexpr std::uint64_t kMaximumDownloads = 6;
    /// The bytes those downloads hold at once: two bodies of the largest size one request may
    /// take (256 MiB).
    static constexpr std::uint64_t kMaximumDownloadBytes = std::uint64_t(512) * 1024 * 1024;
    /// The pixels of all drawing contexts' bitmaps together (4 bytes each): twice the largest
    /// one bitmap may have (40 million).
    static constexpr std::uint64_t kMaximumBitmapPixels = 80'000'000;
    /// The drawing states one drawing context may have saved and not restored.
    static constexpr std::uint64_t kMaximumSaveDepth = 1024;
    /// The drawing states all drawing contexts together may have saved and not restored.
    static constexpr std::uint64_t kMaximumSavedStates = 65536;
    /// The pixels of the pictures the session's views show (4 bytes each): twice the largest
    /// one picture may have, as for the bitmaps.
    static constexpr std::uint64_t kMaximumPicturePixels = 80'000'000;
    /// The keyframe records of running animations (some 400 bytes each): five animations at the
    /// largest repeat of one property.
    static constexpr std::uint64_t kMaximumAnimationRecords = 100'000;
    /// The movies decoded at once (each a pipeline of some eight threads and a few MiB): a page
    /// of preview clips plays whole, while a page of hundreds leaves the main loop its time.
    static constexpr std::uint64_t kMaximumMovies = 16;

    /// A part of one resource held by one object. An unbound share (made by default, or moved
    /// from) belongs to no session: it holds nothing and every change succeeds. Used by one
    /// thread at a time; may be moved to another thread.
    class Share final {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        /// Gives back what it holds.
        ~Share();

        bool isBound() const { return m_budget != nullptr; }
        /// Whether it is a share of `resource` in `budget`.
        bool isOf(const SessionBudget& budget, Resource resource) const { return m_budget.get() == &budget && m_resource == resource; }
        std::uint64_t amount() const { return m_amount; }
        /// The session's limit of the share's resource; the largest number when unbound.
        std::uint64_t limit() const;
        /// Takes `more` on top of what it holds; false, with nothing changed, when the session's
        /// sum would pass the limit.
        [[nodiscard]] bool grow(std::uint64_t more);
        /// Holds `amount` instead; false, with nothing changed, when growing would take the
        /// session's sum past the limit. Shrinking always succeeds.
        [[nodiscard]] bool resize(std::uint64_t amount);
        /// Gives back everything it holds; it stays bound.
        void release();

    private:
        friend class SessionBudget;
        Share(std::shared_ptr<SessionBudget> budget, Resource resource, std::uint64_t amount);

        std::shared_ptr<SessionBudget> m_budget;
        Resource m_resource = Resource::Downloads;
        std::uint64_t m_amount = 0;
    };

    /// Keeps a download's wait for a place; dropping it withdraws the wait.
    using Wait = std::shared_ptr<void>;

    static std::shared_ptr<SessionBudget> create();
    ~SessionBudget();
    SessionBudget(const SessionBudget&) = delete;
    SessionBudget& operator=(const SessionBudget&) = delete;

    /// The limit of `resource` written above.
    static std::uint64_t defaultLimit(Resource resource);
    std::uint64_t limit(Resource resource) const;
    /// Another limit for this session (an application that needs other bounds, a test). Shares
    /// already held stay; they only cannot grow while the sum lies past the new limit.
    void setLimit(Resource resource, std::uint64_t limit);
    /// What the session's shares hold now.
    std::uint64_t inUse(Resource resource) const;
    /// The most the session's shares ever held at once.
    std::uint64_t peak(Resource resource) const;

    /// An empty share of `resource` in this session.
    Share share(Resource resource);
    /// Calls `start` with a share of one of `resource` (a download or a movie) once a place is
    /// free: at once when one is free and nothing waits for that resource, otherwise on the main
    /// loop, after those that waited before it. The download or movie runs while it holds the
    /// share. Dropping the result before `start` was called withdraws the wait (`start` is then
    /// never called); `start` is dropped after its call. Null when `start` was called at once.
    [[nodiscard]] Wait whenPlaceFree(Resource resource, std::function<void(Share place)> start);
    [[nodiscard]] Wait whenDownloadPlaceFree(std::function<void(Share place)> start)
    {
        return whenPlaceFree(Resource::Downloads, std::move(start));
    }
    /// The number of waits for a place of `resource`, withdrawn ones not yet swept out included.
    std::size_t waiting(Resource resource) const;
    std::size_t waitingDownloads() const { return waiting(Resource::Downloads); }

    /// `object` with `amount` of `resource` taken for it: the same object, whose copies keep the
    /// amount taken until the last of them goes, on whatever thread. An object this session
    /// already holds for `resource` (through a copy still alive) takes nothing more: the answer
    /// is another copy of that hold. Null, with nothing taken, for null or when the session's sum
    /// would pass the limit.
    template<typename T>
    std::shared_ptr<T> hold(const std::shared_ptr<T>& object, Resource resource, std::uint64_t amount)
    {
        auto keeper = holdObject(object, resource, amount);
        return keeper ? std::shared_ptr<T>(std::move(keeper), object.get()) : nullptr;
    }

    /// Remembers a file made for one of the session's objects, to be removed by `endSession`.
    void holdFile(std::string path);
    /// Forgets the file (its object removed it, or keeps it for good); nothing when not held.
    void releaseFile(const std::string& path);
    /// Removes every file still held. Called when the session ends (a new load, the session
    /// going away).
    void endSession();

private:
    struct Waiter {
        std::function<void(Share)> start;
    };
    // What `hold` keeps for one object: the object and its share.
    struct Held {
        std::shared_ptr<const void> object;
        Share share;
    };
    static constexpr std::size_t kResourceCount = 7;

    SessionBudget();
    std::shared_ptr<void> holdObject(std::shared_ptr<const void> object, Resource resource, std::uint64_t amount);
    bool take(Resource resource, std::uint64_t amount);
    void give(Resource resource, std::uint64_t amount);
    void startWaiting(Resource resource);

    std::array<std::atomic<std::uint64_t>, kResourceCount> m_limit;
    std::array<std::atomic<std::uint64_t>, kResourceCount> m_inUse {};
    std::array<std::atomic<std::uint64_t>, kResourceCount> m_peak {};
    mutable std::mutex m_waitMutex; // guards m_waiters and m_pruneAt
    std::array<std::deque<std::weak_ptr<Waiter>>, kResourceCount> m_waiters;
    std::array<std::size_t, kResourceCount> m_pruneAt;
    std::mutex m_fileMutex; // guards m_files
    std::set<std::string> m_files;
    std::mutex m_heldMutex; // guards m_held and m_heldPruneAt
    std::map<std::pair<const void*, Resource>, std::weak_ptr<Held>> m_held;
    std::size_t m_heldPruneAt = 64;
};

} // namespace morvix::platform
