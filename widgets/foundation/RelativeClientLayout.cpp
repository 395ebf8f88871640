#include "widgets/foundation/RelativeClientLayout.h"

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "widgets/foundation/LayoutAttributes.h"

#include <algorithm>

namespace morvix {

using platform::LayoutAttribute;
using platform::View;

namespace {

constexpr double kAnimationDuration = 0.4;

struct Key {
    const char* name;
    LayoutAttribute attribute;
};

// In the order the constraints are made.
constexpr std::array<Key, 9> kKeys = { {
    { "left", LayoutAttribute::Left },
    { "top", LayoutAttribute::Top },
    { "width", LayoutAttribute::Width },
    { "height", LayoutAttribute::Height },
    { "right", LayoutAttribute::Right },
    { "bottom", LayoutAttribute::Bottom },
    { "centerX", LayoutAttribute::CenterX },
    { "centerY", LayoutAttribute::CenterY },
    { "baseline", LayoutAttribute::Baseline },
} };
enum Index : std::size_t { Left, Top, Width, Height, Right, Bottom, CenterX, CenterY, Baseline };

} // namespace

void RelativeClientLayout::layout()
{
    auto view = this->view();
    if (!view)
        return;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto superview = view->superview();
    if (!superview)
        return;
    applyLayoutWithConstraints(*view, *superview);
    // An animated layout is the superview's next pass inside an animation; the layouts of a
    // response that animate all its rows then cost one pass, not one of the window per row.
    if (isAnimated())
        superview->setNeedsLayoutAnimated(kAnimationDuration);
    else
        superview->setNeedsLayout();
}

void RelativeClientLayout::dispose()
{
    uninstall(mutableConstraints());
    ClientLayout::dispose();
}

void RelativeClientLayout::applyLayoutWithConstraints(View& view, View& superview)
{
    uninstall(mutableConstraints());
    auto viewPointer = std::static_pointer_cast<View>(view.shared_from_this());
    Attachments attachments = makeAttachments(viewPointer, superview);
    applyDefaults(viewPointer, attachments);
    // Installed together, so that the superview schedules its layout once for all of them.
    // Each names the view and the superview or a view inside it (makeAttachments kept no
    // other), so the superview takes every one.
    auto& installed = mutableConstraints();
    installed.reserve(static_cast<std::size_t>(std::count_if(attachments.begin(), attachments.end(),
        [](const auto& constraint) { return constraint != nullptr; })));
    for (const auto& constraint : attachments) {
        if (constraint)
            installed.push_back(constraint);
    }
    superview.addConstraints(installed);
    applyHuggingPriority(view, attachments);
    updateParentConstraints(std::static_pointer_cast<View>(superview.shared_from_this()));
}

// One constraint per key present. A reference outside the superview's subtree cannot be
// installed: the superview refuses (and logs) it here, and the attachment counts as not given,
// so the defaults and the hugging rule see it as absent.
RelativeClientLayout::Attachments RelativeClientLayout::makeAttachments(const std::shared_ptr<View>& view,
    View& superview) const
{
    Attachments attachments;
    const platform::Value& values = data();
    if (!values.is_object())
        return attachments;
    // The data's entries are read once, each matched to its key (the first of a key repeated
    // counts, as a lookup finds it), rather than the entries searched once per key.
    std::array<const platform::Value*, kKeys.size()> entries {};
    for (const auto& member : values.get_ref<const platform::Value::object_t&>()) {
        const std::string& name = member.first;
        auto key = std::find_if(kKeys.begin(), kKeys.end(), [&](const Key& candidate) { return name == candidate.name; });
        if (key != kKeys.end() && !entries[static_cast<std::size_t>(key - kKeys.begin())])
            entries[static_cast<std::size_t>(key - kKeys.begin())] = &member.second;
    }
    for (std::size_t index = 0; index < kKeys.size(); ++index) {
        if (!entries[index])
            continue;
        auto constraint = LayoutAttributes(*entries[index], view, weakClient()).constraintFor(kKeys[index].attribute);
        auto reference = constraint ? constraint->secondItem() : nullptr;
        if (reference && !reference->isDescendantOf(superview)) {
            superview.addConstraint(constraint);
            continue;
        }
        attachments[index] = constraint;
    }
    return attachments;
}

void RelativeClientLayout::applyDefaults(const std::shared_ptr<View>& view, Attachments& attachments) const
{
    auto zero = [&](LayoutAttribute attribute) { return LayoutAttributes(0, view, weakClient()).constraintFor(attribute); };
    if (!attachments[Top] && !attachments[Bottom] && !attachments[CenterY] && !attachments[Baseline])
        attachments[Top] = zero(LayoutAttribute::Top);
    if (!attachments[Left] && !attachments[Right] && !attachments[CenterX])
        attachments[Left] = zero(LayoutAttribute::Left);
}

// A view attached on two sides of an axis, one of them to a sibling or by a percentage, is
// meant to stretch between them; otherwise it keeps its natural size.
void RelativeClientLayout::applyHuggingPriority(View& view, const Attachments& attachments) const
{
    auto priority = [&](std::array<Index, 3> keys) {
        int given = 0;
        bool anyNotNumber = false;
        for (Index index : keys) {
            if (!attachments[index])
                continue;
            ++given;
            auto entry = data().find(kKeys[index].name);
            anyNotNumber = anyNotNumber || (entry != data().end() && !platform::isNumber(*entry));
        }
        return given == 2 && anyNotNumber ? platform::LayoutPriority::DefaultLow : platform::LayoutPriority::DefaultHigh;
    };
    view.setContentHuggingPriority(priority({ Left, CenterX, Right }), platform::LayoutAxis::Horizontal);
    view.setContentHuggingPriority(priority({ Top, CenterY, Bottom }), platform::LayoutAxis::Vertical);
}

} // namespace morvix
