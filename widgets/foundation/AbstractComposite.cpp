#include "widgets/foundation/AbstractComposite.h"

#include "core/objects/ClientContext.h"
#include "core/objects/RemoteCast.h"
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
    if (auto* widget = remoteCast<Widget>(&child))
        removeWidgetView(*widget);
    RemoteClass::removeObject(child);
}

namespace {

// Ids the restacks of this process looked up; main thread only.
std::uint64_t g_restackLookups = 0;

} // namespace

std::uint64_t AbstractComposite::restackLookupsForTesting()
{
    return g_restackLookups;
}

void AbstractComposite::setChildren(std::optional<Value> children)
{
    m_children = children ? std::move(*children) : Value::array();
    m_listed.clear();
    m_listedMade = false;
    m_listRepeats = false;
    childrenChanged(nullptr);
}

void AbstractComposite::childrenChanged(BasicWidget* added)
{
    auto own = view();
    if (!own)
        return;
    if (!(added && placeAdded(*added, own)))
        restack(added, *own);
    m_settledPlacements = own->subviewPlacements();
    m_settledView = own;
}

std::shared_ptr<platform::View> AbstractComposite::listedSubview(const std::string& id, BasicWidget* added, const platform::View& own) const
{
    BasicWidget* child = nullptr;
    std::shared_ptr<RemoteObject> found;
    if (added && id == added->objectId()) {
        child = added;
    } else {
        ++g_restackLookups;
        auto client = this->client();
        found = client ? client->objectById(id) : nullptr;
        child = dynamic_cast<BasicWidget*>(found.get());
    }
    auto childView = child ? child->view() : nullptr;
    if (!childView || childView->superview().get() != &own)
        return nullptr;
    return childView;
}

void AbstractComposite::restack(BasicWidget* added, platform::View& own)
{
    std::shared_ptr<platform::View> previous;
    // Where `previous` stands among the subviews, once looked for: a child already directly
    // above it stays, without a search, so a restack that finds the order settled costs one
    // lookup per listed id.
    constexpr std::size_t kNotLookedFor = static_cast<std::size_t>(-1);
    std::size_t previousIndex = kNotLookedFor;
    for (const auto& id : m_children) {
        if (!id.is_string())
            continue;
        auto childView = listedSubview(id.get_ref<const std::string&>(), added, own);
        if (!childView)
            continue;
        if (previous) {
            const auto& subviews = own.subviews();
            if (previousIndex == kNotLookedFor) {
                auto found = subviews.findNearEnds([&](const auto& subview) { return subview == previous; });
                previousIndex = static_cast<std::size_t>(found - subviews.begin());
            }
            // Both places are checked, so a stale index can only cost a search, never skip a move.
            std::size_t above = previousIndex + 1;
            if (childView != previous && above < subviews.size() && subviews[previousIndex] == previous
                && subviews[above] == childView) {
                previousIndex = above;
            } else {
                own.insertSubviewAbove(childView, previous);
                previousIndex = kNotLookedFor;
            }
        }
        previous = std::move(childView);
    }
}

bool AbstractComposite::placeAdded(BasicWidget& added, const std::shared_ptr<platform::View>& own)
{
    // Settled before the add, and the add alone placed a subview since: the added view on top.
    const auto& subviews = own->subviews();
    auto addedView = added.view();
    if (!m_settledPlacements || own->subviewPlacements() != *m_settledPlacements + 1 || m_settledView.lock() != own || !addedView
        || subviews.empty() || subviews.back() != addedView)
        return false;
    if (!m_listedMade) {
        m_listedMade = true;
        for (std::size_t index = 0; index < m_children.size() && !m_listRepeats; ++index) {
            if (m_children[index].is_string())
                m_listRepeats = !m_listed.emplace(m_children[index].get_ref<const std::string&>(), index).second;
        }
        if (m_listRepeats)
            m_listed.clear();
    }
    if (m_listRepeats)
        return false;
    auto listed = m_listed.find(added.objectId());
    if (listed == m_listed.end())
        return true; // not listed: on top, above the settled ones, where the walk leaves it
    // Listed: directly above the nearest child listed before it, which carries the children
    // listed after it along, as they stood directly above that one. With none, the walk would
    // move every listed child above it.
    for (std::size_t index = listed->second; index-- > 0;) {
        if (!m_children[index].is_string())
            continue;
        if (auto before = listedSubview(m_children[index].get_ref<const std::string&>(), nullptr, *own)) {
            own->insertSubviewAbove(addedView, before);
            return true;
        }
    }
    return false;
}

} // namespace morvix
