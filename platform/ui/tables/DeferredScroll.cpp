#include "platform/ui/tables/DeferredScroll.h"

#include "platform/ui/View.h"

#include <utility>

namespace morvix::platform {

void DeferredScroll::request(View& view, std::function<void()> scroll)
{
    m_scroll = std::move(scroll);
    // A copy runs: what the scroll tells its delegate may ask for another, replacing this one.
    if (!view.window())
        perform(std::function<void()>(m_scroll));
    view.setNeedsLayout();
}

void DeferredScroll::run(const View& view)
{
    if (!m_scroll || !view.window())
        return;
    // Taken first: the scroll moves the bounds, which may lay the view out again.
    auto scroll = std::exchange(m_scroll, nullptr);
    perform(scroll);
}

void DeferredScroll::offsetChanged()
{
    if (!m_scrolling)
        m_scroll = nullptr;
}

void DeferredScroll::perform(const std::function<void()>& scroll)
{
    bool outer = std::exchange(m_scrolling, true);
    scroll();
    m_scrolling = outer;
}

} // namespace morvix::platform
