/*
 * Turns one entry of a widget's layout data into a single constraint on its view. The constructor
 * reads the value as an offset, a reference widget's id, or a [percentage or id, offset] array.
 * constraintFor picks the matching attribute of the reference or the superview and builds an edge
 * or a size constraint, and applyConstraintsFor installs it on the superview.
 */
#include "widgets/foundation/LayoutAttributes.h"

#include "core/objects/ClientContext.h"
#include "core/objects/RemoteCast.h"
#include "platform/foundation/WireNumber.h"
#include "platform/ui/View.h"
#include "widgets/foundation/Widget.h"

#include <cmath>

namespace morvix {

using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::LayoutRelation;
using platform::WireNumber;

// Any value other than a number, string or array keeps the default offset, with no percentage and
// no reference.
LayoutAttributes::LayoutAttributes(const platform::Value& value, std::shared_ptr<platform::View> view,
    std::weak_ptr<ClientContext> client)
    : m_view(std::move(view))
    , m_client(std::move(client))
{
    if (auto number = platform::numberValue(value))
        m_offset = WireNumber::singlePrecision(*number);
    else if (value.is_string())
        m_reference = referenceByObjectId(value.get<std::string>());
    else if (value.is_array())
        parseArray(value);
}

void LayoutAttributes::parseArray(const platform::Value& array)
{
    if (!array.empty()) {
        const platform::Value& first = array[0];
        // A percentage needs a nonzero integer part, so a first element of 0.5 gives neither a
        // percentage nor a reference.
        if (auto number = platform::numberValue(first); number && std::trunc(*number) != 0)
            m_percentage = WireNumber::singlePrecision(*number);
        else if (first.is_string())
            m_reference = referenceByObjectId(first.get<std::string>());
    }
    if (array.size() > 1) {
        if (auto number = platform::numberValue(array[1]))
            m_offset = WireNumber::singlePrecision(*number);
    }
}

std::shared_ptr<platform::View> LayoutAttributes::referenceByObjectId(const std::string& id) const
{
    // Without a live client, or when the id names no Widget, the reference is null and the
    // constraints fall back to the superview.
    auto client = m_client.lock();
    if (!client)
        return nullptr;
    auto object = client->objectById(id);
    auto* widget = remoteCast<Widget>(object.get());
    return widget ? widget->view() : nullptr;
}

std::shared_ptr<LayoutConstraint> LayoutAttributes::constraintFor(LayoutAttribute attribute) const
{
    // edgeConstraint uses the superview whenever there is no reference, so both the view and its
    // superview must exist.
    if (!m_view || !m_view->superview())
        return nullptr;
    bool percentageOrReference = m_percentage || m_reference;
    switch (attribute) {
    case LayoutAttribute::Left:
        // With a percentage or a reference, the near edge ties to the far edge: "left": [25, 10]
        // gives view.left = 0.25 × superview.right + 10.
        return edgeConstraint(attribute, percentageOrReference ? LayoutAttribute::Right : LayoutAttribute::Left, false);
    case LayoutAttribute::Right:
        // Only a reference switches the far edge to the reference's near side; a percentage alone
        // keeps Right.
        return edgeConstraint(attribute, m_reference ? LayoutAttribute::Left : LayoutAttribute::Right, true);
    case LayoutAttribute::Top:
        return edgeConstraint(attribute, percentageOrReference ? LayoutAttribute::Bottom : LayoutAttribute::Top, false);
    case LayoutAttribute::Bottom:
        return edgeConstraint(attribute, m_reference ? LayoutAttribute::Top : LayoutAttribute::Bottom, true);
    case LayoutAttribute::CenterX:
    case LayoutAttribute::CenterY:
    case LayoutAttribute::Baseline:
        return edgeConstraint(attribute, attribute, false);
    case LayoutAttribute::Width:
    case LayoutAttribute::Height:
        return sizeConstraint(attribute);
    case LayoutAttribute::NotAnAttribute:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Trailing:
        return nullptr;
    }
    return nullptr;
}

// The far edges (right, bottom) measure the percentage from the other side and the offset
// inward: view.right = (1 - p/100) * ref.right - o.
std::shared_ptr<LayoutConstraint> LayoutAttributes::edgeConstraint(LayoutAttribute attribute,
    LayoutAttribute referenceAttribute, bool farEdge) const
{
    // "right": [25, 10] gives multiplier 1 − 0.25 = 0.75 and constant −10, so view.right = 0.75 ×
    // superview.right − 10; without a percentage the multiplier stays 1.
    float multiplier = 1;
    if (m_percentage)
        multiplier = farEdge ? 1.0f - *m_percentage / 100.0f : *m_percentage / 100.0f;
    float constant = farEdge ? -m_offset : m_offset;
    auto second = m_reference ? m_reference : m_view->superview();
    return LayoutConstraint::create(m_view, attribute, LayoutRelation::Equal, second, referenceAttribute, multiplier, constant);
}

// The offset, truncated (120.7 gives 120), becomes a fixed size with no second item; percentage
// and reference are ignored.
std::shared_ptr<LayoutConstraint> LayoutAttributes::sizeConstraint(LayoutAttribute attribute) const
{
    return LayoutConstraint::create(m_view, attribute, LayoutRelation::Equal, nullptr, LayoutAttribute::NotAnAttribute, 1,
        std::trunc(m_offset));
}

std::shared_ptr<LayoutConstraint> LayoutAttributes::applyConstraintsFor(LayoutAttribute attribute) const
{
    auto constraint = constraintFor(attribute);
    if (!constraint)
        return nullptr;
    auto superview = m_view->superview();
    // A constraint the superview refuses yields null, as does a missing view or superview in
    // constraintFor.
    return superview->addConstraint(constraint) ? constraint : nullptr;
}

} // namespace morvix
