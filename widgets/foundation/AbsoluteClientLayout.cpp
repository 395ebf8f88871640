/*
 * Reads a frame from the widget's layout data once, then applies it to the view on each layout. A
 * frame equal to the view's current one is not set again.
 */
#include "widgets/foundation/AbsoluteClientLayout.h"

#include "platform/foundation/WireNumber.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/controls/Label.h"

namespace morvix {

using platform::Rect;
using platform::View;

namespace {

constexpr double kAnimationDuration = 0.4;

// The number under `key` as a single-precision value; 0 when it is missing.
double floatEntry(const platform::Value& data, const char* key)
{
    auto entry = data.find(key);
    // A key that holds no number reads as 0, the same as a missing key.
    auto number = entry == data.end() ? std::nullopt : platform::numberValue(*entry);
    return number ? platform::WireNumber::singlePrecision(*number) : 0;
}

} // namespace

Rect AbsoluteClientLayout::frameFromData() const
{
    if (m_frame)
        return *m_frame;
    const platform::Value& values = data();
    // Data that is not an object gives the zero rect, and that rect is cached as well.
    m_frame = values.is_object()
        ? Rect(floatEntry(values, "left"), floatEntry(values, "top"), floatEntry(values, "width"), floatEntry(values, "height"))
        : Rect();
    return *m_frame;
}

void AbsoluteClientLayout::layout()
{
    auto view = this->view();
    if (!view)
        return;
    view->setTranslatesAutoresizingMaskIntoConstraints(true);
    Rect frame = frameFromData();
    // Frames are compared exactly, so a tiny difference still sets the frame again.
    if (frame != view->frame())
        setFrame(*view, frame);
    updateParentConstraints(view->superview());
}

void AbsoluteClientLayout::setFrame(View& view, Rect frame) const
{
    auto superview = view.superview();
    if (auto* scrollView = superview ? superview->asScrollView() : nullptr) {
        platform::Point offset = scrollView->contentOffset();
        // For example, a frame top of 10 under a content offset of (0, 120) is placed at y 130,
        // which keeps the view fixed within the scrolled content.
        frame = frame.offsetBy(offset.x, offset.y);
        platform::Animator::shared().performWithoutAnimation([&] { view.setFrame(frame); });
    } else if (isAnimated()) {
        using namespace platform::AnimationOption;
        platform::Animator::shared().animate(kAnimationDuration, 0, BeginFromCurrentState | CurveEaseInOut,
            [&] { view.setFrame(frame); });
    } else {
        view.setFrame(frame);
    }
    bool patterned = !view.isHidden() && view.backgroundPatternImage();
    if (dynamic_cast<platform::Label*>(&view) || patterned)
        view.setNeedsDisplay();
}

} // namespace morvix
