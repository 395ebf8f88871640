/*
 * Shows one tab item's page at a time inside a clipping container, switched by a segmented control
 * above the pages or a tab bar below them; `create` picks which from the creation's "style", once.
 * Items join through `addObject`, are kept in `m_items` in index order, and `m_selection` may name
 * an id before its item exists; `select` and `reveal` show the item once it does. Changes to the
 * items mark the switcher for one rebuild on an idle turn. A segment, a tab or a finished swipe
 * reaches `selectedController`, which stores the id, rebuilds at once and, with a listener,
 * reports and fires "Selection".
 */
#include "widgets/containers/TabFolder.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/outgoing/Notification.h"
#include "platform/foundation/MainLoop.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "widgets/foundation/StyleWords.h"
#include "widgets/containers/TabItem.h"
#include "widgets/containers/TabItemViewController.h"
#include "widgets/delegating/DelegatingView.h"
#include "widgets/foundation/ViewPlacement.h"

#include <algorithm>
#include <utility>

namespace morvix {

using platform::LayoutAttribute;
using platform::Value;

namespace {

// Read only by `create`; `installSwitcher` runs once, so a later style change does not swap the
// switcher.
constexpr StyleDeclaration kTopStyle {
    .word = "TOP",
    .effect = "the switcher is a segmented control on top; without it, a tab bar at the bottom (at creation)",
};
constexpr EventDeclaration kSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .attributes = R"({"selection": id})",
    .note = "after \"selection\", when the user switches to a tab (or swipes between pages), with the item's id",
};
// `selectedController` sends this report together with `kSelectionEvent`, both carrying the same
// id.
constexpr ReportDeclaration kSelectionReport {
    .name = "selection",
    .kind = "id",
    .note = "the item the user switched to, with \"Selection\"; nothing is sent while it is not listened",
};

} // namespace

const WireTable& TabFolder::wire()
{
    // Built on the first call and shared after; it extends the composite's table with the style
    // word, the event and the report.
    static const WireTable table = WireTable::extend(AbstractComposite::wire()).style(kTopStyle).event(kSelectionEvent).report(kSelectionReport);
    return table;
}

// The page view goes into the container here without position; `installSwitcher` adds every
// constraint once the style is known.
TabFolder::TabFolder(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_container(DelegatingView::create())
    , m_pageViewController(platform::PageViewController::create())
{
    // Keeps the pages drawn inside the folder's bounds.
    m_container->setClipsToBounds(true);
    // Autoresizing is off because `installSwitcher` places the page view and the switcher with
    // constraints alone.
    m_container->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto pageView = m_pageViewController->view();
    pageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    pageView->setUserInteractionEnabled(true);
    m_container->addSubview(pageView);
}

TabFolder::~TabFolder() = default;

std::shared_ptr<BasicObject> TabFolder::create(const std::string& id, const Value* properties,
    std::shared_ptr<ClientContext> client)
{
    auto folder = BasicObject::construct<TabFolder>(id, std::move(client));
    std::optional<Value> style;
    if (properties && properties->is_object()) {
        auto entry = properties->find("style");
        if (entry != properties->end())
            style = *entry;
    }
    // A style holding the word "TOP" installs the segmented control; any other style installs the
    // tab bar.
    folder->installSwitcher(styleHasWord(style, kTopStyle) ? Style::Top : Style::Bottom);
    return folder;
}

void TabFolder::didConstruct()
{
    // The delegates are set here, not in the constructor, because `shared_from_this` needs an
    // owning `shared_ptr`, which does not exist yet while the constructor runs.
    RemoteClass::didConstruct();
    auto self = std::static_pointer_cast<TabFolder>(shared_from_this());
    m_container->setDelegate(self);
    m_pageViewController->setDelegate(self);
}

const PropertyTable& TabFolder::properties()
{
    // "selection" is written through `setSelection`, so the placement check runs, and read
    // straight from `m_selection`.
    static const PropertyTable table = PropertyTable::extend<TabFolder>(AbstractComposite::properties())
                                           .string("selection", &TabFolder::setSelection, &TabFolder::m_selection);
    return table;
}

const PropertyNames& TabFolder::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(AbstractComposite::remoteObjectProperties(), { "selection" });
    return names;
}

std::shared_ptr<platform::View> TabFolder::view() const
{
    return m_container;
}

void TabFolder::installSwitcher(Style style)
{
    m_style = style;
    auto pageView = m_pageViewController->view();
    // Adds to the container one constraint `first.attribute == second.secondAttribute + constant`,
    // with a multiplier of 1.
    auto tie = [this](const std::shared_ptr<platform::View>& first, LayoutAttribute attribute,
                   const std::shared_ptr<platform::View>& second, LayoutAttribute secondAttribute, double constant) {
        m_container->addConstraint(platform::LayoutConstraint::create(first, attribute, platform::LayoutRelation::Equal,
            second, secondAttribute, 1.0, constant));
    };
    std::shared_ptr<platform::View> switcher;
    if (style == Style::Top) {
        m_segmentedControl = platform::SegmentedControl::create();
        m_segmentedControl->setControlStyle(platform::SegmentedControlStyle::Bar);
        // The closure holds only a weak pointer, so a value change that arrives after the folder
        // is gone does nothing.
        std::weak_ptr<BasicObject> weak = weak_from_this();
        m_segmentedControl->addTarget(shared_from_this(), [weak](platform::Control&, const platform::Event*) {
            if (auto self = std::static_pointer_cast<TabFolder>(weak.lock()))
                self->segmentedControlSelected();
        }, platform::ControlEventValueChanged);
        switcher = m_segmentedControl;
    } else {
        m_tabBar = platform::TabBar::create();
        // Both styles place the switcher with constraints, which is why autoresizing is turned off
        // for it on the line below.
        m_tabBar->setDelegate(std::static_pointer_cast<TabFolder>(shared_from_this()));
        switcher = m_tabBar;
    }
    switcher->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_container->addSubview(switcher);
    if (style == Style::Top) {
        tie(switcher, LayoutAttribute::Left, m_container, LayoutAttribute::Left, kSegmentInset);
        // With a container 320 wide, the control starts at x 5 and is 310 wide, which leaves the
        // same 5-point inset on the right.
        tie(switcher, LayoutAttribute::Width, m_container, LayoutAttribute::Width, -2 * kSegmentInset);
        tie(switcher, LayoutAttribute::Top, m_container, LayoutAttribute::Top, kSegmentSpacing);
        // In the top style the pages start 10 points below the control and run to the container's
        // bottom.
        tie(pageView, LayoutAttribute::Top, switcher, LayoutAttribute::Bottom, kSegmentSpacing);
        tie(pageView, LayoutAttribute::Bottom, m_container, LayoutAttribute::Bottom, 0);
    } else {
        // In the bottom style the pages fill the space above the tab bar, and the tab bar runs
        // flush along the bottom edge.
        tie(pageView, LayoutAttribute::Top, m_container, LayoutAttribute::Top, 0);
        tie(switcher, LayoutAttribute::Top, pageView, LayoutAttribute::Bottom, 0);
        tie(switcher, LayoutAttribute::Left, m_container, LayoutAttribute::Left, 0);
        tie(switcher, LayoutAttribute::Right, m_container, LayoutAttribute::Right, 0);
        tie(switcher, LayoutAttribute::Bottom, m_container, LayoutAttribute::Bottom, 0);
    }
    // In both styles the pages span the container's full width.
    tie(pageView, LayoutAttribute::Left, m_container, LayoutAttribute::Left, 0);
    tie(pageView, LayoutAttribute::Right, m_container, LayoutAttribute::Right, 0);
}

// MARK: Items and selection

void TabFolder::addObject(std::shared_ptr<RemoteObject> child)
{
    // The base records every child; only tab items enter `m_items`.
    RemoteClass::addObject(child);
    auto item = std::dynamic_pointer_cast<TabItem>(child);
    if (!item)
        return;
    // Items arrive in index order; one out of range goes to the nearer end rather than past it.
    auto position = std::clamp<double>(item->index(), 0, double(m_items.size()));
    // With two items, an index of 7 clamps to position 2, the end, and an index of -3 clamps to 0.
    m_items.insert(m_items.begin() + std::ptrdiff_t(position), item);
    setNeedsUpdateItems();
    // The first item to join while nothing is selected, or the item a pending "selection" named,
    // is shown through `select`, which sends nothing to the peer.
    if (!m_selection || *m_selection == item->objectId())
        select(item->objectId());
}

void TabFolder::removeObject(const RemoteObject& child)
{
    // Removing an item leaves `m_selection` as it is, so the id may name no item until one with
    // that id joins again.
    if (auto* item = dynamic_cast<const TabItem*>(&child)) {
        auto found = std::find_if(m_items.begin(), m_items.end(), [&](const auto& entry) { return entry.get() == item; });
        if (found != m_items.end()) {
            m_items.erase(found);
            setNeedsUpdateItems();
        }
    } else if (auto* widget = dynamic_cast<const Widget*>(&child)) {
        // A widget child is taken out of the view it sits in and off every item that showed it as
        // its page.
        if (auto view = widget->view())
            view->removeFromSuperview();
        unlinkWidget(*widget);
    }
    RemoteClass::removeObject(child);
}

void TabFolder::addWidgetView(BasicWidget&)
{
}

void TabFolder::unlinkWidget(const Widget& widget)
{
    for (const auto& item : m_items) {
        if (item->showsWidget(widget))
            item->setWidget(nullptr);
    }
}

std::optional<std::size_t> TabFolder::indexOfSelection() const
{
    // Gives none when nothing is selected or no item has the selected id yet.
    for (std::size_t i = 0; m_selection && i < m_items.size(); ++i) {
        if (m_items[i]->objectId() == *m_selection)
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> TabFolder::indexOfController(const platform::ViewController* page) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->controller().get() == page)
            return i;
    }
    return std::nullopt;
}

void TabFolder::setNeedsUpdateItems()
{
    // `exchange` returns the old flag: if it was already set, a rebuild is queued and this call
    // adds nothing.
    if (std::exchange(m_updatePending, true))
        return;
    std::weak_ptr<TabFolder> weak = std::static_pointer_cast<TabFolder>(shared_from_this());
    platform::MainLoop::main().postIdle([weak] {
        // The flag is checked again because `updateItems` may already have run directly from
        // `selectedController` and cleared it; the queued rebuild then does nothing.
        if (auto folder = weak.lock(); folder && folder->m_updatePending && !folder->isDisposed())
            folder->updateItems();
    });
}

void TabFolder::updateItems()
{
    m_updatePending = false;
    ++m_rebuilds;
    auto selected = indexOfSelection();
    if (m_segmentedControl) {
        m_segmentedControl->removeAllSegments();
        for (std::size_t i = 0; i < m_items.size(); ++i)
            m_segmentedControl->insertSegmentWithTitle(m_items[i]->text(), int(i));
        // A selection that names no item leaves no segment selected.
        m_segmentedControl->setSelectedSegmentIndex(selected ? int(*selected) : platform::SegmentedControl::kNoSegment);
        return;
    }
    std::vector<std::shared_ptr<platform::TabBarItem>> entries;
    for (const auto& item : m_items)
        entries.push_back(item->tabBarItem());
    // Entries follow `m_items` order; each item gives its own standalone tab bar item, not its
    // controller's.
    m_tabBar->setItems(std::move(entries));
    m_tabBar->setSelectedItem(selected ? m_items[*selected]->tabBarItem() : nullptr);
}

bool TabFolder::canShow(const TabItem& item) const
{
    return !ViewPlacement::isRefused(item.view().get(), m_pageViewController->view().get(), client().get());
}

// Only the item whose id matches is checked; an id naming no item yet is stored by `select`
// without a check.
void TabFolder::setSelection(std::optional<std::string> selection)
{
    for (const auto& item : m_items) {
        if (selection && item->objectId() == *selection)
            ViewPlacement::check(item->view().get(), m_pageViewController->view().get(), client().get(), "selection", *selection,
                objectId());
    }
    select(std::move(selection));
}

void TabFolder::select(std::optional<std::string> selection)
{
    m_selection = std::move(selection);
    // Nothing is shown until an item with the stored id exists; `addObject` shows it then.
    if (auto index = indexOfSelection())
        reveal(*index);
}

void TabFolder::reveal(std::size_t index)
{
    const auto& item = m_items[index];
    // The folder may have moved into its item's control since the control was named.
    if (!canShow(*item)) {
        if (auto client = this->client())
            client->log(LogEntry("tab folder " + objectId() + ": the page of " + item->objectId() + " holds the folder; not shown",
                LogEntry::Type::Warning));
        return;
    }
    // Shows the page with no animation; the direction only matters when animating.
    m_pageViewController->setViewControllers({ item->controller() }, platform::PageNavigationDirection::Forward, platform::Animated::No);
    // Makes the page visible even if it was placed hidden.
    item->controller()->view()->setHidden(false);
    if (m_segmentedControl)
        m_segmentedControl->setSelectedSegmentIndex(int(index));
    // The tab bar marks a selection the peer sets at once, rather than at its next rebuild.
    if (m_tabBar)
        m_tabBar->setSelectedItem(item->tabBarItem());
}

// MARK: A person's switch

void TabFolder::segmentedControlSelected()
{
    int index = m_segmentedControl->selectedSegmentIndex();
    // -1 (no segment) or an index past the items, once the control is out of step with them, is
    // ignored.
    if (index >= 0 && std::size_t(index) < m_items.size())
        activateTab(std::size_t(index));
}

void TabFolder::tabBarDidSelectItem(platform::TabBar&, const std::shared_ptr<platform::TabBarItem>& entry)
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Entries are matched by pointer identity; an entry that belongs to no item is ignored.
        if (m_items[i]->tabBarItem() == entry)
            return activateTab(i);
    }
}

void TabFolder::activateTab(std::size_t index)
{
    auto item = m_items[index];
    // A refused page changes nothing: no selection, and nothing is sent.
    if (!canShow(*item))
        return;
    // `select` shows the page; `selectedController` then stores the id, rebuilds and reports.
    select(item->objectId());
    selectedController(item->controller());
}

void TabFolder::selectedController(const std::shared_ptr<platform::ViewController>& controller)
{
    // A controller that belongs to no item, such as a page removed mid-swipe, ends the switch
    // without a report.
    auto index = indexOfController(controller.get());
    if (!index)
        return;
    std::string id = m_items[*index]->objectId();
    m_selection = id;
    // The rebuild runs at once here, so the switcher marks the new item now; it also clears any
    // queued rebuild.
    updateItems();
    // Without a listener nothing is sent and nothing is queued for later.
    if (!m_selectionListener)
        return;
    auto notification = notificationForObject();
    if (!notification)
        return;
    Value attributes = Value::object();
    attributes["selection"] = id;
    notification->report(kSelectionReport, id).fire(kSelectionEvent, std::move(attributes));
}

// MARK: Paging

void TabFolder::setData(std::optional<Value> data)
{
    RemoteClass::setData(std::move(data));
    // Without a data source the page view controller is offered no neighbouring page, so swiping
    // does not page.
    if (dataForKey("paging", Value(true)))
        m_pageViewController->setDataSource(std::static_pointer_cast<TabFolder>(shared_from_this()));
    else
        m_pageViewController->setDataSource({});
}

std::shared_ptr<platform::ViewController> TabFolder::viewControllerBefore(platform::PageViewController&,
    const std::shared_ptr<platform::ViewController>& page)
{
    auto index = indexOfController(page.get());
    // The first page has nothing before it; a neighbour that `canShow` refuses is skipped and ends
    // paging in that direction.
    if (!index || *index == 0 || !canShow(*m_items[*index - 1]))
        return nullptr;
    return m_items[*index - 1]->controller();
}

std::shared_ptr<platform::ViewController> TabFolder::viewControllerAfter(platform::PageViewController&,
    const std::shared_ptr<platform::ViewController>& page)
{
    auto index = indexOfController(page.get());
    // For 4 items, the page at index 3 has nothing after it, since 3 + 1 >= 4.
    if (!index || *index + 1 >= m_items.size() || !canShow(*m_items[*index + 1]))
        return nullptr;
    return m_items[*index + 1]->controller();
}

void TabFolder::didFinishAnimating(platform::PageViewController& controller, bool,
    const std::vector<std::shared_ptr<platform::ViewController>>&, bool)
{
    // Completed or abandoned alike: an abandoned swipe reports the page that stayed.
    if (isDisposed() || controller.viewControllers().empty())
        return;
    // The last controller is the page left showing, whether the swipe completed or not.
    selectedController(controller.viewControllers().back());
}

// MARK: Look

void TabFolder::setBackground(std::optional<platform::Color> color)
{
    RemoteClass::setBackground(color);
    // The bar tint applies only in the bottom style, where the tab bar exists.
    if (m_tabBar)
        m_tabBar->setBarTintColor(color);
}

void TabFolder::setForeground(std::optional<platform::Color> color)
{
    RemoteClass::setForeground(color);
    if (m_segmentedControl) {
        m_segmentedControl->setTintColor(color);
        return;
    }
    // Reached only in the bottom style, where `installSwitcher` has created `m_tabBar`.
    m_tabBar->setSelectedImageTintColor(color);
    if (!color)
        return;
    for (const auto& item : m_items) {
        // Normal and highlighted titles both take the colour; no colour leaves the titles as they
        // were.
        item->tabBarItem()->setTitleColor(color, platform::TabBarItemState::Normal);
        item->tabBarItem()->setTitleColor(color, platform::TabBarItemState::Highlighted);
    }
}

void TabFolder::setBackgroundImage(std::optional<Value> image)
{
    // A JSON null counts as no image, as it does for a tab item.
    if (image && image->is_null())
        image.reset();
    bool hasImage = image.has_value();
    RemoteClass::setBackgroundImage(image);
    if (hasImage)
        applyBackgroundImage(image, m_container);
    else
        m_container->setBackgroundColor(background());
}

void TabFolder::sizeChanged(platform::Size size)
{
    // The page view lays out again for the new size before the base handles the change.
    m_pageViewController->view()->setNeedsLayout();
    RemoteClass::sizeChanged(size);
}

void TabFolder::destroy()
{
    // The items are dropped before the base destroys the rest.
    m_items.clear();
    RemoteClass::destroy();
}

} // namespace morvix
