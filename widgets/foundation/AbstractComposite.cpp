#include "widgets/foundation/AbstractComposite.h"

#include "core/objects/ClientContext.h"
#include "core/objects/RemoteCast.h"
#include "platform/ui/View.h"
#include "widgets/foundation/ViewPlacement.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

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

// Exchanges the subviews of `own` into the order of `after`, a list linked through their places
// (`after[place]` is the place that comes next; its last entry names the first place): the view
// that belongs in each place is fetched from where it is now.
void exchangeInto(const std::vector<std::size_t>& after, platform::View& own)
{
    const std::size_t ends = after.size() - 1;
    std::vector<std::size_t> heldAt(ends);
    std::vector<std::size_t> whereIs(ends);
    for (std::size_t place = 0; place < ends; ++place)
        heldAt[place] = whereIs[place] = place;
    std::size_t target = 0;
    for (std::size_t wanted = after[ends]; wanted != ends; wanted = after[wanted], ++target) {
        if (heldAt[target] == wanted)
            continue;
        std::size_t from = whereIs[wanted];
        own.exchangeSubviews(target, from);
        std::swap(heldAt[target], heldAt[from]);
        whereIs[heldAt[from]] = from;
        whereIs[wanted] = target;
    }
}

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
    std::vector<std::shared_ptr<platform::View>> listed;
    for (const auto& id : m_children) {
        if (!id.is_string())
            continue;
        if (auto childView = listedSubview(id.get_ref<const std::string&>(), added, own))
            listed.push_back(std::move(childView));
    }
    if (listed.size() < 2 || isStackedAsListed(listed, own))
        return;
    stackAsListed(listed, own);
}

bool AbstractComposite::isStackedAsListed(const std::vector<std::shared_ptr<platform::View>>& listed, const platform::View& own)
{
    // A settled list costs one search and a look at each listed child.
    const auto& subviews = own.subviews();
    auto first = subviews.findNearEnds([&](const auto& subview) { return subview == listed.front(); });
    std::size_t index = static_cast<std::size_t>(first - subviews.begin());
    for (std::size_t next = 1; next < listed.size(); ++next) {
        if (listed[next] == listed[next - 1] || ++index >= subviews.size() || subviews[index] != listed[next])
            return false;
    }
    return true;
}

void AbstractComposite::stackAsListed(const std::vector<std::shared_ptr<platform::View>>& listed, platform::View& own)
{
    // The moves of the walk in the class comment, made on a list linked through the subviews'
    // places (the place `ends` links the last to the first), then the subviews exchanged into the
    // order it ends in: a restack costs the subviews and the listed ids once each, where moving
    // each view in the array would cost a search and a shift of the views beside it.
    const auto& subviews = own.subviews();
    const std::size_t ends = subviews.size();
    std::unordered_map<const platform::View*, std::size_t> places;
    places.reserve(ends);
    std::vector<std::size_t> before(ends + 1);
    std::vector<std::size_t> after(ends + 1);
    for (std::size_t place = 0; place <= ends; ++place) {
        if (place < ends)
            places.emplace(subviews[place].get(), place);
        before[place] = place == 0 ? ends : place - 1;
        after[place] = place == ends ? 0 : place + 1;
    }
    std::optional<std::size_t> previous;
    for (const auto& view : listed) {
        std::size_t place = places.at(view.get());
        if (previous && (place == *previous || after[*previous] != place)) {
            after[before[place]] = after[place];
            before[after[place]] = before[place];
            // A view listed twice in a row goes on top, as an insert above itself does.
            std::size_t below = place == *previous ? before[ends] : *previous;
            before[place] = below;
            after[place] = after[below];
            before[after[below]] = place;
            after[below] = place;
        }
        previous = place;
    }
    exchangeInto(after, own);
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
