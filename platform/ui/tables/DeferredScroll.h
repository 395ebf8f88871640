#pragma once
// A scroll to a row or item that waits for the layout giving its view its size.

#include <functional>

namespace morvix::platform {

class View;

/// The scroll a table or collection view was last asked for, kept until the view's next layout.
/// Where a row lies on screen depends on the view's size, which a window's layout pass gives it
/// only once per burst of changes: a scroll asked for in the same burst as the view's creation
/// or resizing would measure against the size from before. So the view keeps the scroll and runs
/// it from its `layoutSubviews`, once the pass has sized it.
///
/// A view outside a window has no pass coming: it scrolls at once, against the size it has, and
/// again at its first layout in a window (it may join one in the same burst). A newer request
/// replaces a kept one, and any other movement of the content (a finger, code setting the
/// offset) drops it. The scroll itself checks that its row or item still exists.
///
/// Usage, in the view:
///   void TableView::scrollToRow(...) { m_deferredScroll.request(*this, [=, this] { applyScroll(...); }); }
///   void TableView::layoutSubviews() { ...size the rows...; m_deferredScroll.run(*this); tileCells(); }
///   // and from the view's scroll delegate: m_deferredScroll.offsetChanged();
///
/// Main thread only, as its view.
class DeferredScroll final {
public:
    /// Keeps `scroll` for the next layout of `view` and asks for one; runs it at once too when
    /// `view` is in no window.
    void request(View& view, std::function<void()> scroll);
    /// Runs and forgets the kept scroll when `view` is in a window; nothing otherwise.
    void run(const View& view);
    /// The content moved: unless by the kept scroll itself, the kept scroll is dropped.
    void offsetChanged();
    bool isPending() const { return static_cast<bool>(m_scroll); }

private:
    /// Runs `scroll`, marked as the kept scroll's own movement.
    void perform(const std::function<void()>& scroll);

    std::function<void()> m_scroll;
    bool m_scrolling = false;
};

} // namespace morvix::platform
