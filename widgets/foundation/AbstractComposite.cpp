#include "widgets/foundation/AbstractComposite.h"

#include "core/objects/ClientContext.h"
#include "platform/ui/View.h"
#include "widgets/foundation/ViewPlacement.h"

#include <algorithm>
#include <optional>

namespace morvix {

using platform::Value;

AbstractComposite::~AbstractComposite() = default;

const PropertyTable& AbstractComposite::properties()
{
    static const PropertyTable table = PropertyTable::extend<AbstractComposite>(Control::properties())
                                           .array("children", &AbstractComposite::setChildren,
                                               [](const AbstractComposite& self) { return std::optional<Value>(self.children()); })
                                           .rect("clientArea", &AbstractComposite::setClientArea, &AbstractComposite::clientArea);
    return table;
}

const PropertyNames& AbstractComposite::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(Control::remoteObjectProperties(), { "clientArea", "children" });
    return names;
}

void AbstractComposite::addWidgetView(BasicWidget& child)
{
    auto own = view();
    auto childView = child.view();
    if (!own || !childView)
        return;
    own->addSubview(childView);
    childrenChanged(&child);
}

void AbstractComposite::removeWidgetView(const Widget& child)
{
    ViewPlacement::takeOut(child.view(), client().get());
}

void AbstractComposite::removeObject(const RemoteObject& child)
{
    if (auto* widget = dynamic_cast<const Widget*>(&child))
        removeWidgetView(*widget);
    RemoteClass::removeObject(child);
}

void AbstractComposite::setChildren(std::optional<Value> children)
{
    m_children = children ? std::move(*children) : Value::array();
    childrenChanged(nullptr);
}

void AbstractComposite::childrenChanged(BasicWidget* added)
{
    auto own = view();
    if (!own)
        return;
    auto client = this->client();
    std::shared_ptr<platform::View> previous;
    // Where `previous` stands among the subviews, once looked for: a child already directly
    // above it stays, without a search, so a restack that finds the order settled costs one
    // lookup per listed id.
    std::optional<std::size_t> previousIndex;
    for (const auto& id : m_children) {
        if (!id.is_string())
            continue;
        const auto& text = id.get_ref<const std::string&>();
        BasicWidget* child = nullptr;
        std::shared_ptr<RemoteObject> found;
        if (added && text == added->objectId()) {
            child = added;
        } else {
            found = client ? client->objectById(text) : nullptr;
            child = dynamic_cast<BasicWidget*>(found.get());
        }
        auto childView = child ? child->view() : nullptr;
        if (!childView || childView->superview() != own)
            continue;
        if (previous) {
            const auto& subviews = own->subviews();
            if (!previousIndex) {
                auto found = std::find(subviews.begin(), subviews.end(), previous);
                previousIndex = static_cast<std::size_t>(found - subviews.begin());
            }
            // Both places are checked, so a stale index can only cost a search, never skip a move.
            std::size_t above = *previousIndex + 1;
            if (childView != previous && above < subviews.size() && subviews[*previousIndex] == previous
                && subviews[above] == childView) {
                previousIndex = above;
            } else {
                own->insertSubviewAbove(childView, previous);
                previousIndex.reset();
            }
        }
        previous = std::move(childView);
    }
}

} // namespace morvix
