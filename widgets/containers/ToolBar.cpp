/*
 * Shows a tool bar as a navigation bar with one navigation item, whose title and left and right
 * button lists are rebuilt from the ToolItem children. Changes of colour, of style and of the
 * children all end in setNeedsUpdateItems, which posts a single idle callback however many
 * requests come before it runs. updateItems then sorts the children by index and splits them
 * around the title item. It gives the shared Look only to buttons whose remembered generation
 * differs from m_look. imageWithColor draws the plain pictures that style FLAT puts behind the bar
 * and behind the buttons.
 */
#include "widgets/containers/ToolBar.h"

#include "platform/foundation/MainLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageContext.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "widgets/containers/ToolItem.h"
#include "widgets/delegating/DelegatingNavigationBar.h"
#include "widgets/text/FontHelper.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace morvix {

using platform::Color;
using platform::Value;

namespace {

constexpr StyleDeclaration kFlatStyle {
    .word = "FLAT",
    .effect = "plain colour backgrounds: the bar in \"background\", each titled item in it with a border in \"foreground\"",
};

} // namespace

const WireTable& ToolBar::wire()
{
    static const WireTable table = WireTable::extend(Control::wire()).style(kFlatStyle);
    return table;
}

ToolBar::ToolBar(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_toolbar(DelegatingNavigationBar::create())
    , m_item(platform::NavigationItem::create())
{
    m_toolbar->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_toolbar->setBarStyle(platform::BarStyle::Default);
    m_toolbar->setItems({ m_item });
}

ToolBar::~ToolBar() = default;

void ToolBar::didConstruct()
{
    RemoteClass::didConstruct();
    m_toolbar->setLayoutDelegate(std::static_pointer_cast<ToolBar>(shared_from_this()));
    // With no foreground, the title colour is cleared and the tint falls back to
    // FontHelper::activeColor, the same path a later null "foreground" takes.
    setForeground(std::nullopt);
}

const PropertyTable& ToolBar::properties()
{
    static const PropertyTable table = PropertyTable::extend<ToolBar>(Control::properties())
                                           .color("background", &ToolBar::setBackground, &ToolBar::barBackground);
    return table;
}

std::shared_ptr<platform::View> ToolBar::view() const
{
    return m_toolbar;
}

std::optional<Color> ToolBar::barBackground() const
{
    return m_toolbar->barTintColor();
}

void ToolBar::setBackground(std::optional<Color> color)
{
    m_toolbar->setBarTintColor(color);
    // With FLAT the bar's own background picture is redrawn in the new tint; a null tint draws it
    // clear.
    if (hasStyle(kFlatStyle))
        applyFlatBackground();
    lookChanged();
}

void ToolBar::setForeground(std::optional<Color> color)
{
    RemoteClass::setForeground(color);
    m_toolbar->setTitleColor(color);
    m_toolbar->setTintColor(color ? *color : FontHelper::activeColor());
    lookChanged();
}

void ToolBar::setStyle(std::optional<Value> style)
{
    RemoteClass::setStyle(std::move(style));
    if (hasStyle(kFlatStyle))
        applyFlatBackground();
    lookChanged();
}

void ToolBar::lookChanged()
{
    // Bumping the generation makes every button's configuredLook differ from m_look, so the next
    // rebuild reconfigures all of them. m_look starts at 1 and ToolItem starts and resets at 0, so
    // a new or changed button never matches.
    ++m_look;
    setNeedsUpdateItems();
}

void ToolBar::applyFlatBackground()
{
    m_toolbar->setBackgroundImage(imageWithColor(barBackground().value_or(Color::clear()), std::nullopt));
}

void ToolBar::addObject(std::shared_ptr<RemoteObject> child)
{
    RemoteClass::addObject(std::move(child));
    setNeedsUpdateItems();
}

void ToolBar::removeObject(const RemoteObject& child)
{
    RemoteClass::removeObject(child);
    setNeedsUpdateItems();
}

void ToolBar::setNeedsUpdateItems()
{
    // exchange returns the old flag: when it was already set, a callback is already posted. For
    // example, ten children added in one turn post one callback and cause one rebuild.
    if (std::exchange(m_updatePending, true))
        return;
    std::weak_ptr<ToolBar> weak = std::static_pointer_cast<ToolBar>(shared_from_this());
    platform::MainLoop::main().postIdle([weak] {
        // The weak pointer lets a bar that is gone before the idle turn be skipped. The flag check
        // skips the callback when updateItems already ran directly, since that clears the flag.
        if (auto bar = weak.lock(); bar && bar->m_updatePending && !bar->isDisposed())
            bar->updateItems();
    });
}

struct ToolBar::Look {
    std::optional<Color> background;
    std::optional<Color> foreground;
    std::shared_ptr<platform::Image> titled;   // with "FLAT": behind a button with a title
    std::shared_ptr<platform::Image> untitled; // and behind one without
};

void ToolBar::updateItems()
{
    // Cleared first, so a request made during or after this rebuild posts a fresh callback.
    m_updatePending = false;
    ++m_rebuilds;
    // Reset on each rebuild, so the title stays empty when no visible title item remains.
    m_item->setTitle(std::string());
    std::vector<std::shared_ptr<ToolItem>> tools;
    for (const auto& child : objects()) {
        if (auto tool = std::dynamic_pointer_cast<ToolItem>(child); tool && !tool->isDisposed())
            tools.push_back(std::move(tool));
    }
    // The stable sort keeps the children's order for equal indices: children A, B, C with indices
    // 2, 1, 1 come out as B, C, A.
    std::stable_sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) { return a->index() < b->index(); });
    std::vector<std::shared_ptr<platform::BarButtonItem>> left;
    std::vector<std::shared_ptr<platform::BarButtonItem>> right;
    bool pastTitle = false;
    Look look { barBackground(), foreground(), nullptr, nullptr };
    // The pictures are drawn once per rebuild and shared by every button reconfigured in it.
    if (hasStyle(kFlatStyle)) {
        look.untitled = imageWithColor(look.background.value_or(Color::clear()), std::nullopt);
        // Without a foreground, titled buttons get the same borderless picture as untitled ones.
        look.titled = look.foreground ? imageWithColor(look.background.value_or(Color::clear()), look.foreground) : look.untitled;
    }
    for (const auto& tool : tools) {
        if (!tool->visible())
            continue;
        if (tool->dataForKey("title", Value(true))) {
            m_item->setTitle(tool->text());
            pastTitle = true;
            continue;
        }
        // Buttons that already carry this generation keep their look, which saves reconfiguring
        // every button on each rebuild.
        if (tool->configuredLook() != m_look)
            configure(*tool, look);
        (pastTitle ? right : left).push_back(tool->item());
    }
    m_item->setRightBarButtonItems(std::move(right));
    m_item->setLeftBarButtonItems(std::move(left));
    m_toolbar->setNeedsLayout();
    m_toolbar->setNeedsDisplay();
}

void ToolBar::configure(ToolItem& tool, const Look& look)
{
    ++m_configurations;
    tool.setConfiguredLook(m_look);
    const auto& button = tool.item();
    if (hasStyle(kFlatStyle))
        button->setBackgroundImage(button->title().empty() ? look.untitled : look.titled, platform::ControlState::Normal);
    else
        button->setTintColor(look.background);
    std::optional<Color> disabled;
    if (look.foreground)
        disabled = look.foreground->withAlpha(kDisabledAlpha);
    button->setTitleColor(look.foreground, platform::ControlState::Normal);
    button->setTitleColor(disabled, platform::ControlState::Disabled);
}

std::shared_ptr<platform::Image> ToolBar::imageWithColor(Color color, std::optional<Color> border)
{
    platform::ImageContext canvas({ 3, 3 }, platform::Opaque::No, 1);
    auto& context = canvas.context();
    context.setFillColor(border.value_or(color));
    context.fillRect({ 0, 0, 3, 3 });
    if (!border)
        return canvas.image();
    // The centre is cleared before it is filled, so a translucent colour there does not blend with
    // the border colour under it.
    context.clearRect({ 1, 1, 1, 1 });
    context.setFillColor(color);
    context.fillRect({ 1, 1, 1, 1 });
    auto image = canvas.image();
    // Caps of 1 on every side keep the one-point ring while the centre pixel stretches to the
    // button's size.
    return image ? image->resizable({ 1, 1, 1, 1 }, platform::ResizingMode::Stretch) : nullptr;
}

} // namespace morvix
