/*
 * Implements a constraint's creation, its change reporting, its installation and its readable
 * form. `create` stamps each constraint with a serial and stores its items weakly, together with
 * their raw addresses. `setConstant` and `setPriority` store a new value and report it through
 * `changed` to the installing view's layout engine. `setActive` installs the constraint on the
 * nearest view holding both items, and `describeWith` writes the text that `describe` returns.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/foundation/MainLoop.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvix::platform {

const char* attributeName(LayoutAttribute attribute)
{
    switch (attribute) {
    case LayoutAttribute::NotAnAttribute:
        return "none";
    case LayoutAttribute::Left:
        return "left";
    case LayoutAttribute::Right:
        return "right";
    case LayoutAttribute::Top:
        return "top";
    case LayoutAttribute::Bottom:
        return "bottom";
    case LayoutAttribute::Leading:
        return "leading";
    case LayoutAttribute::Trailing:
        return "trailing";
    case LayoutAttribute::Width:
        return "width";
    case LayoutAttribute::Height:
        return "height";
    case LayoutAttribute::CenterX:
        return "centerX";
    case LayoutAttribute::CenterY:
        return "centerY";
    case LayoutAttribute::Baseline:
        return "baseline";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

const char* relationSymbol(LayoutRelation relation)
{
    switch (relation) {
    case LayoutRelation::LessThanOrEqual:
        return "<=";
    case LayoutRelation::Equal:
        return "==";
    case LayoutRelation::GreaterThanOrEqual:
        return ">=";
    }
    return "?";
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::create(const std::shared_ptr<View>& firstItem, LayoutAttribute firstAttribute,
    LayoutRelation relation, const std::shared_ptr<View>& secondItem, LayoutAttribute secondAttribute, double multiplier, double constant)
{
    // Shared by every constraint: each `create` takes the next value from 1 up, so serials rise in
    // creation order.
    static std::uint64_t s_nextSerial = 1;
    auto constraint = std::make_shared<LayoutConstraint>(CreationKey());
    constraint->m_serial = s_nextSerial++;
    constraint->m_firstItem = firstItem;
    // Only compared, in `isFirstItem` and `itemsInstalledOn`, never dereferenced.
    constraint->m_firstAddress = firstItem.get();
    constraint->m_secondAddress = secondItem.get();
    constraint->m_firstAttribute = firstAttribute;
    constraint->m_relation = relation;
    constraint->m_secondItem = secondItem;
    // With no second item the attribute is forced to NotAnAttribute, which `describeWith` reads as
    // a constant-only right-hand side: `create(a, Width, Equal, nullptr, Height, 1, 44)` describes
    // as "first.width == 44 @1000".
    constraint->m_secondAttribute = secondItem ? secondAttribute : LayoutAttribute::NotAnAttribute;
    constraint->m_multiplier = multiplier;
    constraint->m_constant = constant;
    return constraint;
}

std::shared_ptr<View> LayoutConstraint::installedOn() const
{
    if (!m_installer)
        return nullptr;
    // Null when no shared owner of the installer remains.
    return std::static_pointer_cast<View>(m_installer->weak_from_this().lock());
}

bool LayoutConstraint::mentions(const View& view) const
{
    return firstItem().get() == &view || secondItem().get() == &view;
}

void LayoutConstraint::setConstant(double constant)
{
    assertOnMainThread();
    // An unchanged value returns here, so no change is reported and no constraint update is asked
    // for.
    if (m_constant == constant)
        return;
    m_constant = constant;
    changed();
}

void LayoutConstraint::setPriority(double priority)
{
    assertOnMainThread();
    // Clamped before the comparison: 0 is stored as 1 and 1500 as 1000, so setting 1500 twice
    // reports one change.
    priority = std::clamp(priority, 1.0, LayoutPriority::Required);
    if (m_priority == priority)
        return;
    m_priority = priority;
    changed();
}

void LayoutConstraint::changed()
{
    // Not installed: nothing to tell, and the new value is read whenever the constraint is
    // installed.
    if (auto view = installedOn()) {
        if (auto* engine = view->layoutEngineOfTree())
            engine->noteConstraintChanged(*this);
        view->setNeedsUpdateConstraints();
    }
}

void LayoutConstraint::setActive(bool active)
{
    assertOnMainThread();
    // Deactivating a constraint that is not installed does nothing.
    if (!active) {
        if (auto view = installedOn())
            view->removeConstraint(shared_from_this());
        return;
    }
    if (isActive())
        return;
    auto first = firstItem();
    auto second = secondItem();
    if (!first) {
        std::fprintf(stderr, "layout: cannot activate a constraint whose first item is gone\n");
        return;
    }
    std::shared_ptr<View> ancestor = first;
    // Climbs from the first item through its superviews until one has the second item as a
    // descendant; with no live second item the loop never runs, and the first item itself becomes
    // the installer.
    while (ancestor && second && !second->isDescendantOf(*ancestor))
        ancestor = ancestor->superview();
    if (!ancestor) {
        std::fprintf(stderr, "layout: cannot activate constraint %s: its items have no common ancestor\n",
            describeWith("first", "second").c_str());
        return;
    }
    ancestor->addConstraint(shared_from_this());
}

std::string LayoutConstraint::describeWith(const std::string& first, const std::string& second) const
{
    char number[64];
    std::string text = first + "." + attributeName(m_firstAttribute) + " " + relationSymbol(m_relation) + " ";
    // Decided by the attribute, not by whether the second item is still alive.
    bool hasSecond = m_secondAttribute != LayoutAttribute::NotAnAttribute;
    if (hasSecond) {
        if (m_multiplier != 1) {
            std::snprintf(number, sizeof number, "%g * ", m_multiplier);
            text += number;
        }
        text += second + "." + attributeName(m_secondAttribute);
        if (m_constant != 0) {
            // The sign is written apart from the magnitude, so -8 reads " - 8" rather than " +
            // -8".
            std::snprintf(number, sizeof number, " %s %g", m_constant < 0 ? "-" : "+", std::fabs(m_constant));
            text += number;
        }
    } else {
        std::snprintf(number, sizeof number, "%g", m_constant);
        text += number;
    }
    std::snprintf(number, sizeof number, " @%g", m_priority);
    return text + number;
}

} // namespace morvix::platform
