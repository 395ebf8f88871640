/*
 * Implements the scrolled composite: a scroll view that holds the children's views, scrolls only
 * while a `ScrollBar` child fills one of its bar slots, and reports movement to the peer. The
 * constructor sets the view up with scrolling and indicators off. `didConstruct` then installs the
 * composite as the view's delegates, subscribes to the scroll-up notification and flashes the
 * indicators after the current turn, with weak references in both callbacks. Every movement ends
 * in `didScroll`, which stores `m_origin`, schedules the truncated offsets for the bars present
 * and fires each listening bar's "Selection". Children are pinned by constraints whose right and
 * bottom edges give the content size.
 */
#include "widgets/containers/ScrolledComposite.h"

#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"
#include "platform/foundation/MainLoop.h"
#include "platform/ui/LayoutConstraint.h"
#include "widgets/containers/ScrollBar.h"
#include "widgets/delegating/DelegatingScrollView.h"

#include <cmath>
#include <limits>

namespace morvix {

using platform::LayoutAttribute;
using platform::Value;

namespace {

constexpr StyleDeclaration kHorizontalScrollStyle {
    .word = "H_SCROLL",
    .effect = "the content scrolls sideways, as wide as its children reach; without it, as wide as the composite",
};
constexpr StyleDeclaration kVerticalScrollStyle {
    .word = "V_SCROLL",
    .effect = "the content scrolls up and down, as high as its children reach; without it, as high as the composite",
};
constexpr ReportDeclaration kHorizontalSelectionReport {
    .name = "horizontalBar.selection",
    .kind = "number",
    .note = "the horizontal scroll offset, truncated, while a horizontal \"zub.widgets.ScrollBar\" is its child: "
            "scheduled on each movement",
};
constexpr ReportDeclaration kVerticalSelectionReport {
    .name = "verticalBar.selection",
    .kind = "number",
    .note = "the vertical scroll offset likewise, while a vertical bar is its child",
};
constexpr std::string_view kAbout =
    "Its children scroll inside it only while it has a `zub.widgets.ScrollBar` child, which stands for the bar of its "
    "direction; without one a drag scrolls nothing and nothing is reported. The gallery's tall pages are such a "
    "composite with `V_SCROLL`, one composite child as high as the page's content, and a vertical bar.";

} // namespace

const WireTable& ScrolledComposite::wire()
{
    static const WireTable table = WireTable::extend(AbstractComposite::wire())
                                       .about(kAbout)
                                       .events(Control::touchEvents())
                                       .style(kHorizontalScrollStyle)
                                       .style(kVerticalScrollStyle)
                                       .report(kHorizontalSelectionReport)
                                       .report(kVerticalSelectionReport);
    return table;
}

ScrolledComposite::ScrolledComposite(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_scrollView(DelegatingScrollView::create())
{
    m_scrollView->setBackgroundColor(platform::Color::clear());
    m_scrollView->setDirectionalLockEnabled(true);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    // Scrolling stays off until a bar arrives; `barsChanged` turns it on along with the matching
    // indicator.
    m_scrollView->setScrollEnabled(false);
    // Children reaching past the composite's bounds are cut off at its edges.
    m_scrollView->setClipsToBounds(true);
}

ScrolledComposite::~ScrolledComposite() = default;

void ScrolledComposite::didConstruct()
{
    RemoteClass::didConstruct();
    // `shared_from_this` cannot be used in the constructor, so the delegates and observers are set
    // up here instead.
    auto self = std::static_pointer_cast<ScrolledComposite>(shared_from_this());
    m_scrollView->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self));
    m_scrollView->setLayoutDelegate(self);
    std::weak_ptr<ScrolledComposite> weak = self;
    // The observer token is held in `m_scrollUpObserver`; `destroy` resets it to end the
    // subscription.
    m_scrollUpObserver = platform::NotificationCenter::defaultCenter()->addObserver(Notifications::kScrollUp, nullptr,
        [weak](const platform::Notification&) {
            if (auto composite = weak.lock())
                composite->scrollUp();
        });
    // Once the current turn is over, so that the children are in place.
    platform::MainLoop::main().postAfter(platform::Duration::zero(), [weak] {
        if (auto composite = weak.lock())
            composite->m_scrollView->flashScrollIndicators();
    });
}

const PropertyTable& ScrolledComposite::properties()
{
    static const PropertyTable table = PropertyTable::extend<ScrolledComposite>(AbstractComposite::properties())
                                           .point("origin", &ScrolledComposite::setOrigin, &ScrolledComposite::origin)
                                           .string("content", &ScrolledComposite::setContent);
    return table;
}

const PropertyNames& ScrolledComposite::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(AbstractComposite::remoteObjectProperties(), { "origin" });
    return names;
}

std::shared_ptr<platform::View> ScrolledComposite::view() const
{
    return m_scrollView;
}

void ScrolledComposite::addWidgetView(BasicWidget& child)
{
    RemoteClass::addWidgetView(child);
    auto childView = child.view();
    // Only a child whose view sits directly in the scroll view is constrained; any other child
    // keeps just the base's handling.
    if (!childView || childView->superview() != m_scrollView)
        return;
    auto tie = [&](LayoutAttribute attribute) {
        m_scrollView->addConstraint(platform::LayoutConstraint::create(childView, attribute, platform::LayoutRelation::Equal,
            m_scrollView, attribute, 1.0, 0));
    };
    // The right and bottom edges are those of the content area: they give the content size.
    tie(LayoutAttribute::Right);
    tie(LayoutAttribute::Bottom);
    // Without H_SCROLL the child's width equals the composite's, so the content is no wider and
    // cannot scroll sideways; V_SCROLL does the same for height.
    if (!hasStyle(kHorizontalScrollStyle))
        tie(LayoutAttribute::Width);
    if (!hasStyle(kVerticalScrollStyle))
        tie(LayoutAttribute::Height);
}

void ScrolledComposite::setData(std::optional<Value> data)
{
    RemoteClass::setData(std::move(data));
    // Paging is switched on when the data matches, but nothing here switches it off again.
    if (dataForKey("paging", Value(true)))
        m_scrollView->setPagingEnabled(true);
}

void ScrolledComposite::setBackgroundImage(std::optional<Value> image)
{
    // A null image is treated like no image, so the background colour is put back.
    if (image && image->is_null())
        image.reset();
    bool hasImage = image.has_value();
    RemoteClass::setBackgroundImage(image);
    if (hasImage)
        applyBackgroundImage(image, m_scrollView);
    else
        m_scrollView->setBackgroundColor(background());
}

void ScrolledComposite::destroy()
{
    if (isDisposed())
        return;
    // Ends scroll-up notifications before the base tears the object down.
    m_scrollUpObserver.reset();
    RemoteClass::destroy();
}

void ScrolledComposite::setOrigin(platform::Point origin)
{
    m_origin = origin;
    // `m_origin` takes the new value at once, while the animated offset reports its steps through
    // the delegate callbacks and so through `didScroll`.
    m_scrollView->setContentOffset(origin, platform::Animated::Yes);
}

void ScrolledComposite::setHorizontalScrollBar(std::shared_ptr<ScrollBar> bar)
{
    m_horizontalBar = std::move(bar);
    barsChanged();
}

void ScrolledComposite::setVerticalScrollBar(std::shared_ptr<ScrollBar> bar)
{
    m_verticalBar = std::move(bar);
    barsChanged();
}

void ScrolledComposite::barsChanged()
{
    // Either bar enables scrolling; each indicator follows its own bar.
    m_scrollView->setScrollEnabled(m_horizontalBar || m_verticalBar);
    m_scrollView->setShowsHorizontalScrollIndicator(m_horizontalBar != nullptr);
    m_scrollView->setShowsVerticalScrollIndicator(m_verticalBar != nullptr);
}

void ScrolledComposite::scrollViewDidScroll(platform::ScrollView& scrollView)
{
    didScroll(scrollView.contentOffset());
}

void ScrolledComposite::scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate)
{
    // When the drag goes on decelerating, the final report comes from
    // `scrollViewDidEndDecelerating` instead.
    if (!willDecelerate)
        didScroll(scrollView.contentOffset());
}

void ScrolledComposite::scrollViewDidEndDecelerating(platform::ScrollView& scrollView)
{
    didScroll(scrollView.contentOffset());
}

// Examples: 12.9 gives 12, -3.7 gives -3, 1e12 gives the int32 maximum, negative infinity gives
// the minimum, and NaN gives 0.
std::int32_t ScrolledComposite::selectionValue(double offset)
{
    if (std::isnan(offset))
        return 0;
    // A peer's "origin" may lie far beyond what the type holds: a plain conversion would be
    // undefined there.
    double truncated = std::trunc(offset);
    // The comparisons are made in double, where both int32 limits are exact.
    if (truncated <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (truncated >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(truncated);
}

void ScrolledComposite::didScroll(platform::Point point)
{
    m_origin = point;
    // Bars may go while the events below are sent.
    auto horizontal = m_horizontalBar;
    auto vertical = m_verticalBar;
    if (auto notification = notificationForObject()) {
        if (horizontal)
            notification->report(kHorizontalSelectionReport, selectionValue(point.x));
        if (vertical)
            notification->report(kVerticalSelectionReport, selectionValue(point.y));
        // One schedule carries whichever of the two reports were added.
        notification->schedule();
    }
    // "Selection" goes out only after the reports are scheduled, once for each bar that listens.
    for (const auto& bar : { horizontal, vertical }) {
        if (!bar || !bar->selectionListener())
            continue;
        if (auto notification = bar->notificationForObject())
            notification->fire(ScrollBar::kSelectionEvent);
    }
}

void ScrolledComposite::scrollUp()
{
    // `setOrigin` starts an animated move to the top, and `didScroll` reports (0, 0) at once
    // instead of waiting for the animation.
    setOrigin({ 0, 0 });
    didScroll({ 0, 0 });
}

} // namespace morvix
