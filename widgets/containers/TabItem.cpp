/*
 * Backs one tab with a view controller whose view is the page, plus a standalone tab bar item for
 * the folder's tab bar; title, image, badge and enabled state go to both that item and the
 * controller's own tab bar item. The page's content comes from "control": `setControl` checks
 * where the widget's view may go, takes the widget off the folder's other items, and `setWidget`
 * swaps its view in as the controller's view, in the place the old page held and with its hidden
 * state. `controllerWillLayoutSubviews` then pins that view to fill its superview, once per
 * superview. Images load asynchronously through `m_imageHolder`; `destroy` and the destructor
 * cancel any pending load.
 */
#include "widgets/containers/TabItem.h"

#include "core/objects/ClientContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/View.h"
#include "platform/ui/controls/ImageView.h"
#include "widgets/containers/TabFolder.h"
#include "widgets/containers/TabItemViewController.h"
#include "widgets/foundation/ViewPlacement.h"
#include "widgets/images/ImageViewMorvix.h"
#include "widgets/text/Mnemonics.h"

namespace morvix {

using platform::LayoutAttribute;
using platform::Value;

TabItem::TabItem(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_controller(TabItemViewController::create(std::string()))
    , m_tabBarItem(platform::TabBarItem::create())
    , m_imageHolder(platform::ImageView::create())
{
}

TabItem::~TabItem()
{
    // Cancels a pending image load so it does not finish into an item that is gone.
    ImageViewMorvix::cancelImageRequestOperation(*m_imageHolder);
}

void TabItem::didConstruct()
{
    // The controller reports its layout passes back to this item through the delegate.
    m_controller->setDelegate(std::static_pointer_cast<TabItem>(shared_from_this()));
    RemoteClass::didConstruct();
}

const PropertyTable& TabItem::properties()
{
    // "text" reads the controller's title; "control" reads `control()`, which gives none once the
    // widget is gone.
    static const PropertyTable table = PropertyTable::extend<TabItem>(Composite::properties())
                                           .string("text", &TabItem::setText,
                                               [](const TabItem& self) { return std::optional<std::string>(self.text()); })
                                           .value("image", &TabItem::setImage, &TabItem::m_image)
                                           .number("index", &TabItem::setIndex,
                                               [](const TabItem& self) { return std::optional<Value>(self.index()); })
                                           .string("control", &TabItem::setControl, &TabItem::control);
    return table;
}

const PropertyNames& TabItem::remoteObjectProperties()
{
    // Only "text" and "image" are listed as remote-object properties.
    static const PropertyNames names = extendPropertyNames(Composite::remoteObjectProperties(), { "text", "image" });
    return names;
}

std::shared_ptr<platform::View> TabItem::view() const
{
    return m_controller->view();
}

std::string TabItem::text() const
{
    return m_controller->title();
}

void TabItem::setText(std::optional<std::string> text)
{
    // No text becomes an empty title. The cleaned string goes to the controller and to both tab
    // bar items.
    auto clean = Mnemonics::removeMnemonics(text.value_or(std::string()));
    m_controller->setTitle(clean);
    m_controller->tabBarItem()->setTitle(clean);
    m_tabBarItem->setTitle(clean);
}

void TabItem::setImage(std::optional<Value> image)
{
    // A JSON null counts as no image: any pending load is cancelled and both tab bar items lose
    // their image.
    if (image && image->is_null())
        image.reset();
    // `m_image` holds the value the "image" getter returns, not the loaded picture.
    m_image = image;
    if (!image) {
        ImageViewMorvix::cancelImageRequestOperation(*m_imageHolder);
        showImage(nullptr);
        return;
    }
    // The loaded image reaches both tab bar items through `showImage` when the load finishes.
    ImageViewMorvix::loadIcon(*this, m_imageHolder, *image, [](BasicObject& self, std::shared_ptr<platform::Image> loaded) {
        static_cast<TabItem&>(self).showImage(loaded);
    });
}

void TabItem::showImage(const std::shared_ptr<platform::Image>& image)
{
    m_controller->tabBarItem()->setImage(image);
    m_tabBarItem->setImage(image);
}

void TabItem::setIndex(std::optional<Value> index)
{
    // No value or a non-numeric one gives 0. The folder reads the index only when the item joins
    // it.
    m_index = index ? platform::numberValue(*index).value_or(0) : 0;
}

std::optional<std::string> TabItem::control() const
{
    // The stored id is reported only while the widget it names is still alive.
    if (m_widget.expired())
        return std::nullopt;
    return m_widgetId;
}

void TabItem::checkControl(const Widget& widget, const std::string& controlId, const TabFolder* folder,
    const platform::View* place, const ClientContext* client, const std::string& itemId)
{
    // The page shows inside the folder's view, and takes the place of the page shown now: a
    // control whose view holds either (the folder or the item's container itself, one of their
    // ancestors) would be put inside itself, and the root view never moves.
    auto host = folder ? folder->view() : nullptr;
    ViewPlacement::check(widget.view().get(), host.get(), client, "control", controlId, itemId);
    // `place` is set only when the controller's view is loaded and sits in a superview, meaning
    // the page is shown now.
    if (place)
        ViewPlacement::check(widget.view().get(), place, client, "control", controlId, itemId);
}

std::shared_ptr<BasicObject> TabItem::create(const std::string& id, const Value* properties, std::shared_ptr<ClientContext> client)
{
    // "parent" is applied after "control", so a create that names both is checked here, before
    // the item takes the control's view.
    if (client && properties && properties->is_object()) {
        auto parentId = properties->find("parent");
        auto controlId = properties->find("control");
        if (parentId != properties->end() && parentId->is_string() && controlId != properties->end() && controlId->is_string()) {
            auto folder = std::dynamic_pointer_cast<TabFolder>(client->objectById(parentId->get<std::string>()));
            auto widget = std::dynamic_pointer_cast<Widget>(client->objectById(controlId->get<std::string>()));
            // The check is skipped when the parent is not a tab folder or the control is not a
            // widget.
            if (folder && widget)
                checkControl(*widget, controlId->get<std::string>(), folder.get(), nullptr, client.get(), id);
        }
    }
    return BasicObject::construct<TabItem>(id, std::move(client));
}

void TabItem::setControl(std::optional<std::string> id)
{
    auto client = this->client();
    // An unknown id, or one that names something other than a widget, leaves `widget` null, which
    // clears the control.
    auto object = client && id ? client->objectById(*id) : nullptr;
    auto widget = std::dynamic_pointer_cast<Widget>(object);
    if (widget) {
        auto* folder = dynamic_cast<TabFolder*>(parent().get());
        auto place = m_controller->isViewLoaded() ? m_controller->view()->superview() : nullptr;
        checkControl(*widget, *id, folder, place.get(), client.get(), objectId());
        // Taking the widget off the folder's other items first keeps one widget on at most one
        // item of the folder.
        if (folder)
            folder->unlinkWidget(*widget);
    }
    m_widgetId = widget ? *id : std::string();
    setWidget(widget);
}

bool TabItem::showsWidget(const Widget& widget) const
{
    // Compares by identity; an expired widget gives null, which matches no widget.
    return m_widget.lock().get() == &widget;
}

void TabItem::setWidget(const std::shared_ptr<Widget>& widget)
{
    auto previous = m_widget.lock();
    m_widget = widget;
    if (!widget)
        m_widgetId.clear();
    // Pins from an earlier layout are removed from the view they were added to, so the next layout
    // pins the new view afresh.
    if (auto pinnedIn = m_pinnedIn.lock())
        pinnedIn->removeConstraints(m_pins);
    m_pins.clear();
    m_pinnedIn.reset();
    // The page shown now gives its place, if it has one, to the new page.
    std::shared_ptr<platform::View> old = m_controller->isViewLoaded() ? m_controller->view() : nullptr;
    auto superview = old ? old->superview() : nullptr;
    bool hidden = old && old->isHidden();
    auto view = widget ? widget->view() : nullptr;
    // The old page is taken out only if it differs from the new one and is placed; its superview
    // is kept to place the new page.
    if (old && old != view && superview)
        old->removeFromSuperview();
    m_controller->setView(view);
    auto shown = m_controller->view();
    // A background image moves with the page: the old view gets its own look back and the new view
    // is painted.
    if (backgroundImage() && old != shown) {
        restorePage(old, previous);
        applyBackgroundImage(backgroundImage(), shown);
    }
    // A page that was not placed ends here; the page view controller places it when it is shown.
    if (!superview)
        return;
    shown->setHidden(hidden);
    // Without a widget, the controller's own view fills the superview and resizes with it.
    if (!view) {
        shown->setFrame(superview->bounds());
        shown->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    }
    superview->addSubview(shown);
}

void TabItem::controllerWillLayoutSubviews()
{
    auto widget = m_widget.lock();
    auto view = widget ? widget->view() : nullptr;
    auto superview = view ? view->superview() : nullptr;
    if (!superview)
        return;
    // Pinned once per superview: the layout pass runs this before every layout of the page.
    if (m_pinnedIn.lock() == superview)
        return;
    if (auto previous = m_pinnedIn.lock())
        previous->removeConstraints(m_pins);
    // Autoresizing is turned off so that only the four pins size and place the widget's view.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_pins.clear();
    for (auto attribute : { LayoutAttribute::Left, LayoutAttribute::Top, LayoutAttribute::Width, LayoutAttribute::Height })
        m_pins.push_back(platform::LayoutConstraint::create(view, attribute, platform::LayoutRelation::Equal, superview, attribute, 1.0, 0));
    superview->addConstraints(m_pins);
    m_pinnedIn = superview;
}

void TabItem::setEnabled(bool enabled)
{
    RemoteClass::setEnabled(enabled);
    // Both tab bar items follow the enabled state, so the tab shows as disabled in the folder's
    // tab bar too.
    m_controller->tabBarItem()->setEnabled(enabled);
    m_tabBarItem->setEnabled(enabled);
}

void TabItem::setBackgroundImage(std::optional<Value> image)
{
    if (image && image->is_null())
        image.reset();
    // Read before the base stores the new value, so the page is restored only when it was painted
    // before.
    bool painted = backgroundImage().has_value();
    // The base stores the picture; the composite's own view, which the base class would paint,
    // is never shown for a tab item.
    BasicWidget::setBackgroundImage(image);
    if (image)
        applyBackgroundImage(image, view());
    else if (painted)
        restorePage(view(), m_widget.lock());
}

void TabItem::restorePage(const std::shared_ptr<platform::View>& page, const std::shared_ptr<Widget>& widget)
{
    if (!page)
        return;
    page->setBackgroundPatternImage(nullptr);
    auto* owner = dynamic_cast<BasicWidget*>(widget.get());
    // A page that is not the widget's own view, such as the controller's own view, takes this
    // item's background colour instead.
    if (!owner || owner->view() != page) {
        page->setBackgroundColor(background());
        return;
    }
    // The widget's own view gets its own background colour and image back.
    owner->setBackground(owner->background());
    if (owner->backgroundImage())
        owner->setBackgroundImage(owner->backgroundImage());
}

void TabItem::setData(std::optional<Value> data)
{
    RemoteClass::setData(std::move(data));
    std::string badge;
    if (const auto& stored = this->data(); stored && stored->is_object()) {
        auto entry = stored->find("badgeValue");
        if (entry != stored->end() && entry->is_string())
            badge = entry->get<std::string>();
    }
    // The badge is set on every call: data without a string "badgeValue" sets an empty badge.
    m_controller->tabBarItem()->setBadgeValue(badge);
    m_tabBarItem->setBadgeValue(badge);
}

void TabItem::destroy()
{
    // A second call does nothing.
    if (isDisposed())
        return;
    if (auto parent = this->parent())
        parent->removeObject(*this);
    ImageViewMorvix::cancelImageRequestOperation(*m_imageHolder);
    RemoteClass::destroy();
}

} // namespace morvix
