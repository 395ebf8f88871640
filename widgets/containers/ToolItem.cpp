/*
 * A tool item keeps its text, index, enabled and visible state under m_mutex and mirrors them,
 * along with its picture and style, onto a BarButtonItem that the parent ToolBar places. Each
 * setter ends in changed(), which asks a ToolBar parent for an idle rebuild. Setters that alter
 * the title, the picture or the kind of button also zero m_configuredLook, so the bar gives the
 * button its look again. A tap reaches buttonSelected through a weakly held target. Icon loads run
 * through m_imageHolder and are cancelled on destroy and in the destructor.
 */
#include "widgets/containers/ToolItem.h"

#include "core/outgoing/Notification.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/controls/ImageView.h"
#include "widgets/containers/SeparatorImageRenderer.h"
#include "widgets/containers/ToolBar.h"
#include "widgets/images/ImageViewMorvix.h"
#include "widgets/text/Mnemonics.h"

namespace morvix {

using platform::Value;

namespace {

constexpr StyleDeclaration kPushStyle { .word = "PUSH", .effect = "a bordered button" };
constexpr StyleDeclaration kSeparatorStyle {
    .word = "SEPARATOR",
    .effect = "a separator line instead of a button (without \"PUSH\"); it cannot be tapped",
};
constexpr EventDeclaration kSelectionEvent {
    .listen = "Selection",
    .name = "Selection",
    .note = "when the user taps the item",
};

} // namespace

const WireTable& ToolItem::wire()
{
    static const WireTable table = WireTable::extend(BasicWidget::wire()).style(kPushStyle).style(kSeparatorStyle).event(kSelectionEvent);
    return table;
}

ToolItem::ToolItem(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_item(platform::BarButtonItem::create(std::string(), platform::BarButtonStyle::Bordered))
    , m_imageHolder(platform::ImageView::create())
{
}

ToolItem::~ToolItem()
{
    ImageViewMorvix::cancelImageRequestOperation(*m_imageHolder);
}

void ToolItem::didConstruct()
{
    RemoteClass::didConstruct();
    // The button holds its target weakly: a tap after the item has gone reaches nothing.
    std::weak_ptr<BasicObject> weak = weak_from_this();
    m_item->setTarget(weak, [weak](platform::BarButtonItem&) {
        if (auto self = std::static_pointer_cast<ToolItem>(weak.lock()))
            self->buttonSelected();
    });
}

const PropertyTable& ToolItem::properties()
{
    static const PropertyTable table = PropertyTable::extend<ToolItem>(BasicWidget::properties())
                                           .string("text", &ToolItem::setText,
                                               [](const ToolItem& self) { return std::optional<std::string>(self.text()); })
                                           .value("image", &ToolItem::setImage, &ToolItem::m_image)
                                           .boolean("enabled", &ToolItem::setEnabled, &ToolItem::enabled)
                                           .boolean("visible", &ToolItem::setVisible, &ToolItem::visible)
                                           .number("index", &ToolItem::setIndex,
                                               [](const ToolItem& self) { return std::optional<Value>(self.index()); })
                                           .flag("selectionListener", &ToolItem::m_selectionListener);
    return table;
}

const PropertyNames& ToolItem::remoteObjectProperties()
{
    // "visible" and "selectionListener" are not among these names.
    static const PropertyNames names = extendPropertyNames(BasicWidget::remoteObjectProperties(), { "text", "image", "enabled", "index" });
    return names;
}

std::string ToolItem::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

void ToolItem::setText(std::optional<std::string> text)
{
    {
        std::lock_guard lock(m_mutex);
        m_text = text.value_or(std::string());
    }
    // applyText runs after the lock is released because it calls text(), which locks m_mutex
    // again; a std::mutex is not recursive.
    applyText();
    changed();
}

void ToolItem::applyText()
{
    auto clean = Mnemonics::removeMnemonics(text());
    m_item->setPossibleTitles({ clean });
    m_item->setTitle(clean);
    // Zeroed because the FLAT picture choice depends on whether the title is empty.
    m_configuredLook = 0;
}

void ToolItem::setImage(std::optional<Value> image)
{
    // A null value counts as no image.
    if (image && image->is_null())
        image.reset();
    m_image = image;
    m_item->setStyle(platform::BarButtonStyle::Bordered);
    if (!image) {
        ImageViewMorvix::cancelImageRequestOperation(*m_imageHolder);
        showImage(nullptr);
        return;
    }
    // The callback passes the loaded picture to showImage; a null picture there restores the text.
    ImageViewMorvix::loadIcon(*this, m_imageHolder, *image, [](BasicObject& self, std::shared_ptr<platform::Image> loaded) {
        static_cast<ToolItem&>(self).showImage(loaded);
    });
}

void ToolItem::showImage(const std::shared_ptr<platform::Image>& image)
{
    m_item->setImage(image);
    if (image) {
        // The picture replaces the title, so with FLAT the bar picks the borderless picture for
        // this button.
        m_item->setTitle(std::string());
        m_item->setPossibleTitles({});
        m_configuredLook = 0;
    } else {
        applyText();
    }
    // The button's width and look follow its picture or title.
    changed();
}

bool ToolItem::enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void ToolItem::setEnabled(bool enabled)
{
    {
        std::lock_guard lock(m_mutex);
        m_enabled = enabled;
    }
    m_item->setEnabled(enabled);
    changed();
}

bool ToolItem::visible() const
{
    std::lock_guard lock(m_mutex);
    return m_visible;
}

void ToolItem::setVisible(bool visible)
{
    {
        std::lock_guard lock(m_mutex);
        m_visible = visible;
    }
    changed();
}

double ToolItem::index() const
{
    std::lock_guard lock(m_mutex);
    return m_index;
}

void ToolItem::setIndex(std::optional<Value> index)
{
    {
        std::lock_guard lock(m_mutex);
        // A missing index, or one that is not a number, becomes 0.
        m_index = index ? platform::numberValue(*index).value_or(0) : 0;
    }
    changed();
}

void ToolItem::setStyle(std::optional<Value> style)
{
    RemoteClass::setStyle(std::move(style));
    // PUSH takes precedence over SEPARATOR: it only makes the button bordered and requests no
    // rebuild.
    if (hasStyle(kPushStyle)) {
        m_item->setStyle(platform::BarButtonStyle::Bordered);
        return;
    }
    // With neither style, nothing changes and no rebuild is requested.
    if (!hasStyle(kSeparatorStyle))
        return;
    // The separator is a picture only: the new button has no action.
    SeparatorImageRenderer renderer;
    auto picture = platform::ImageView::create(renderer.image());
    picture->setFrame({ 0, 0, SeparatorImageRenderer::kWidth, SeparatorImageRenderer::kHeight });
    // The bar reads item() on each rebuild, so the new button replaces the old one on the bar at
    // the next rebuild.
    m_item = platform::BarButtonItem::createWithCustomView(std::move(picture));
    m_configuredLook = 0;
    changed();
}

void ToolItem::setData(std::optional<Value> data)
{
    RemoteClass::setData(std::move(data));
    changed();
}

void ToolItem::changed()
{
    // Only a ToolBar parent is asked to rebuild; under any other parent, changes stay on the
    // button.
    if (auto* bar = dynamic_cast<ToolBar*>(parent().get()))
        bar->setNeedsUpdateItems();
}

void ToolItem::buttonSelected()
{
    // A tap on a disposed item, or on one nobody listens to, sends nothing.
    if (isDisposed() || !m_selectionListener)
        return;
    if (auto notification = notificationForObject())
        notification->fire(kSelectionEvent);
}

void ToolItem::destroy()
{
    // The pending icon load is cancelled before the base destroy, so a late load does not reach
    // showImage on a destroyed item.
    ImageViewMorvix::cancelImageRequestOperation(*m_imageHolder);
    RemoteClass::destroy();
}

} // namespace morvix
