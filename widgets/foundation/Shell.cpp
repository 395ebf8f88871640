/*
 * Drives a top-level shell view for a remote client. The wire table declares its style words,
 * events and report, the property table routes client properties to the setters here, and setStyle
 * builds the modal shade, the rounded border, the title label and the close button. A shell is
 * created hidden and presented once, on its first visibility after the creation phase, by one of
 * the opening animations chosen in openAnimated. While an opening or closing animation runs, new
 * bounds are held in m_bufferedBounds and applied when the opening stops. destroy runs a closing
 * animation that ends in the base destroy, and orientation changes resize maximized shells and
 * report their new size.
 */
#include "widgets/foundation/Shell.h"

#include "core/objects/ClientContext.h"
#include "core/objects/TypeConverter.h"
#include "core/outgoing/Notification.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "widgets/foundation/AnimationOrigin.h"
#include "widgets/foundation/Display.h"
#include "widgets/foundation/ShadeView.h"
#include "widgets/images/ShellImageRenderer.h"
#include "widgets/text/FontHelper.h"

#include <cmath>
#include <cstdint>

namespace morvix {

using platform::Animator;
using platform::Rect;
using platform::Value;
namespace AnimationOption = platform::AnimationOption;

namespace {

// Each posting calls rotated through the observer made in didConstruct; destroy drops that
// observer.
constexpr const char* kOrientationNotification = "UIDeviceOrientationDidChangeNotification";
// The title label spans y 13 to 39 across the shell's full width, as the TITLE style text states.
constexpr double kTitleTop = 13;
constexpr double kTitleHeight = 26;
// The close button is a 30 × 30 square at the top right, and its image is inset 6 from the top and
// the right.
constexpr double kCloseButtonSide = 30;
constexpr double kCloseImageInset = 6;

constexpr StyleDeclaration kApplicationModalStyle {
    .word = "APPLICATION_MODAL",
    .effect = "modal: a shade in \"data\"'s \"overlayColor\" (black at 0.4 by default) covers everything behind it",
};
constexpr StyleDeclaration kPrimaryModalStyle { .word = "PRIMARY_MODAL", .effect = "modal, as \"APPLICATION_MODAL\"" };
constexpr StyleDeclaration kSystemModalStyle { .word = "SYSTEM_MODAL", .effect = "modal, as \"APPLICATION_MODAL\"" };
constexpr StyleDeclaration kNoneStyle {
    .word = "NONE",
    .effect = "no rounded border (a shell has one unless \"NONE\", \"NO_TRIM\" or \"SHEET\" is given)",
};
constexpr StyleDeclaration kNoTrimStyle { .word = "NO_TRIM", .effect = "no rounded border, as \"NONE\"" };
constexpr StyleDeclaration kSheetStyle { .word = "SHEET", .effect = "no rounded border, as \"NONE\"" };
constexpr StyleDeclaration kBorderStyle {
    .word = "BORDER",
    .effect = "a rounded border, also with \"NONE\", \"NO_TRIM\" or \"SHEET\"",
};
constexpr StyleDeclaration kResizeStyle { .word = "RESIZE", .effect = "a rounded border, as \"BORDER\"" };
constexpr StyleDeclaration kTitleStyle {
    .word = "TITLE",
    .effect = "shows \"text\" as a title line across the top of the shell, from y 13 to y 39 (26 high, centred): "
              "content placed from y 40 down stays clear of it; without the word the title is not shown",
};
constexpr StyleDeclaration kCloseStyle {
    .word = "CLOSE",
    .effect = "a close button in the top right corner; pressing it sends \"Close\" and does not close the shell",
};

constexpr EventDeclaration kCloseEvent {
    .listen = "Close",
    .name = "Close",
    .note = "when the user presses the close button (\"CLOSE\"); the shell stays open",
};
constexpr EventDeclaration kResizeEvent {
    .listen = "Resize",
    .name = "Resize",
    .attributes = R"({"bounds": [0, 0, width, height]})",
    .sentWithoutListen = true,
    .note = "after \"bounds\", when a \"maximized\" or \"fullscreen\" shell has followed the screen's new size; "
            "listening changes nothing",
};
constexpr ReportDeclaration kBoundsReport {
    .name = "bounds",
    .kind = "[0, 0, width, height]",
    .note = "the new size of a \"maximized\" or \"fullscreen\" shell after the screen's size changed: scheduled, "
            "then \"Resize\"",
};

// Any one of the three modal words makes the shell modal, and all three behave the same.
bool isModalStyle(const Shell& shell)
{
    return shell.hasStyle(kApplicationModalStyle) || shell.hasStyle(kPrimaryModalStyle) || shell.hasStyle(kSystemModalStyle);
}

// The border is the default: only NONE, NO_TRIM or SHEET removes it, and BORDER or RESIZE brings
// it back, so NONE together with BORDER still gets rounded corners.
bool hasBorderStyle(const Shell& shell)
{
    bool trimmed = !shell.hasStyle(kNoneStyle) && !shell.hasStyle(kNoTrimStyle) && !shell.hasStyle(kSheetStyle);
    return trimmed || shell.hasStyle(kBorderStyle) || shell.hasStyle(kResizeStyle);
}

} // namespace

const WireTable& Shell::wire()
{
    // Built once on first use, extending the base table with ten styles, two events and one
    // report.
    static const WireTable table = WireTable::extend(AbstractComposite::wire())
                                       .style(kApplicationModalStyle)
                                       .style(kPrimaryModalStyle)
                                       .style(kSystemModalStyle)
                                       .style(kNoneStyle)
                                       .style(kNoTrimStyle)
                                       .style(kSheetStyle)
                                       .style(kBorderStyle)
                                       .style(kResizeStyle)
                                       .style(kTitleStyle)
                                       .style(kCloseStyle)
                                       .event(kCloseEvent)
                                       .event(kResizeEvent)
                                       .report(kBoundsReport);
    return table;
}

// The overlay colour starts as black at 0.4 alpha; setData may replace it with the data's
// "overlayColor".
Shell::Shell(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
    : RemoteClass(key, std::move(id), std::move(client))
    , m_shell(platform::View::create())
    , m_overlayColor(platform::Color::fromRGBA(0, 0, 0, 0.4))
    , m_titleLabel(platform::Label::create())
    , m_imageRenderer(std::make_unique<ShellImageRenderer>())
{
    m_shell->setClipsToBounds(false);
    m_titleLabel->setTextAlignment(platform::TextAlignment::Center);
    m_titleLabel->setFont(FontHelper::shellTitleFont());
    m_titleLabel->setTextColor(FontHelper::labelColor());
    m_titleLabel->setBackgroundColor(platform::Color::clear());
}

Shell::~Shell() = default;

void Shell::didConstruct()
{
    RemoteClass::didConstruct();
    setBackground(FontHelper::backgroundColor());
    // Stored only: the creation phase is on, so the view stays hidden until presented.
    RemoteClass::setVisibility(false);
    // The handler holds the shell weakly, so the observer does not keep it alive, and a
    // notification after the shell is gone does nothing.
    m_orientationObserver = platform::NotificationCenter::defaultCenter()->addObserver(kOrientationNotification, nullptr,
        [weak = weak_from_this()](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<Shell>(weak.lock()))
                self->rotated();
        });
}

const PropertyTable& Shell::properties()
{
    // Built once; the three listener flags are written straight into their members, and
    // m_closeListener gates closePressed.
    static const PropertyTable table = PropertyTable::extend<Shell>(AbstractComposite::properties())
                                           .rect("bounds", &Shell::setBounds, &Shell::bounds)
                                           .string("text", &Shell::setText, &Shell::text)
                                           .string("mode", &Shell::setMode,
                                               [](const Shell& self) { return std::optional<std::string>(self.mode()); })
                                           .number("alpha", &Shell::setAlpha, &Shell::alpha)
                                           .boolean("active", &Shell::setActive, &Shell::isActive)
                                           .array("minimumSize", &Shell::setMinimumSize, &Shell::minimumSize)
                                           .flag("activateListener", &Shell::m_activateListener)
                                           .flag("moveListener", &Shell::m_moveListener)
                                           .flag("closeListener", &Shell::m_closeListener);
    return table;
}

const PropertyNames& Shell::remoteObjectProperties()
{
    static const PropertyNames names = extendPropertyNames(AbstractComposite::remoteObjectProperties(),
        { "text", "mode", "alpha", "active" });
    return names;
}

std::shared_ptr<platform::View> Shell::view() const
{
    return m_shell;
}

// MARK: The display

std::shared_ptr<Display> Shell::display() const
{
    auto client = this->client();
    return client ? std::dynamic_pointer_cast<Display>(client->rootObject()) : nullptr;
}

// Without a display the shell counts as first; otherwise it is first only when no other Shell is
// among the display's objects, which makes openAnimated skip or fade its opening.
bool Shell::isFirstShell() const
{
    auto display = this->display();
    if (!display)
        return true;
    for (const auto& child : display->objects()) {
        if (child.get() != this && dynamic_cast<const Shell*>(child.get()))
            return false;
    }
    return true;
}

// The area the opening and closing origin is computed against: the display's size, or the main
// screen's size without a display.
platform::Size Shell::area() const
{
    if (auto display = this->display())
        return display->size();
    return platform::Screen::main().bounds().size;
}

// Sizes the modal shade from the display's screen, falling back to the main screen when the
// display or its screen is missing.
platform::Size Shell::screenSize() const
{
    auto display = this->display();
    auto screen = display ? display->screen() : nullptr;
    return screen ? screen->bounds().size : platform::Screen::main().bounds().size;
}

// The display view's bounds in screen coordinates, which rotated compares with the shell's size;
// the main screen's bounds are used when the display, its view or its screen is missing.
Rect Shell::contentBounds() const
{
    auto display = this->display();
    auto view = display ? display->view() : nullptr;
    auto screen = display ? display->screen() : nullptr;
    if (!view || !screen)
        return platform::Screen::main().bounds();
    return view->convertRectTo(view->bounds(), screen.get());
}

// Nonzero only when the display itself is the parent; setBounds and openAnimatedByMovingInFrom add
// it to display-relative rectangles.
platform::Point Shell::displayOffset() const
{
    auto display = this->display();
    if (!display || parent() != display)
        return {};
    return display->displayOffset();
}

bool Shell::useAnimation() const
{
    // The data's "animated" entry, true when absent; when opening only maximized shells consult
    // it, when closing any shell that does not close as a dialog.
    return dataForKey("animated", Value(true));
}

// MARK: Properties

void Shell::setStyle(std::optional<Value> style)
{
    // The base stores the style first, so the hasStyle checks below see the new words.
    RemoteClass::setStyle(std::move(style));
    if (isModalStyle(*this)) {
        // Made once: a second modal style must not leave an orphan shade dimming the screen.
        if (!m_shade) {
            // The shade covers the screen and follows its superview's size through the
            // autoresizing mask; it goes on screen only in presentNewShell, and rotated resizes it
            // again.
            auto size = screenSize();
            m_shade = ShadeView::create({ 0, 0, size.width, size.height }, m_overlayColor);
            m_shade->setUserInteractionEnabled(true);
            m_shade->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
        }
        // Keeps a modal shell above its siblings when the style arrives after the shell already
        // has a superview.
        if (auto superview = m_shell->superview())
            superview->bringSubviewToFront(m_shell);
    }
    if (hasBorderStyle(*this))
        m_shell->layer().setCornerRadius(kCornerRadius);
    if (hasStyle(kTitleStyle))
        m_shell->addSubview(m_titleLabel);
    // The button is made once, however many times CLOSE arrives, and its action holds the shell
    // weakly.
    if (hasStyle(kCloseStyle) && !m_closeButton) {
        m_closeButton = platform::Button::create(platform::ButtonType::Custom);
        m_closeButton->setImage(m_imageRenderer->image());
        m_closeButton->addAction(
            [weak = weak_from_this()](platform::Control&, const platform::Event*) {
                if (auto self = std::static_pointer_cast<Shell>(weak.lock()))
                    self->closePressed();
            },
            platform::ControlEventTouchUpInside);
        m_closeButton->setImageEdgeInsets({ kCloseImageInset, 0, 0, kCloseImageInset });
        m_shell->addSubview(m_closeButton);
        // Re-applying the stored bounds gives the new button its frame at once; without stored
        // bounds it gets one at the next setBounds.
        if (m_bounds)
            setBounds(*m_bounds);
    }
}

Rect Shell::bounds() const
{
    // Buffered bounds already include the display offset while m_bounds does not, so during an
    // animation the value read back is absolute.
    if (m_bufferedBounds)
        return *m_bufferedBounds;
    if (m_bounds)
        return *m_bounds;
    return m_shell->frame();
}

void Shell::setBounds(Rect bounds)
{
    // m_bounds keeps the display-relative rectangle and the screen gets it shifted by
    // displayOffset: (10, 20, 300, 200) with an offset of (0, 64) lands at (10, 84, 300, 200).
    m_bounds = bounds;
    auto offset = displayOffset();
    setAbsoluteBounds(bounds.offsetBy(offset.x, offset.y));
}

void Shell::setAbsoluteBounds(const Rect& bounds)
{
    // During an opening or closing animation only the latest bounds are kept; openAnimationDidStop
    // applies them and closeAnimationDidStop discards them.
    if (m_animating) {
        m_bufferedBounds = bounds;
        return;
    }
    RemoteClass::setBounds(bounds);
    // The title and the button follow the width: a 300 wide shell gets a 300 wide title and the
    // button at x 270.
    m_titleLabel->setFrame({ 0, kTitleTop, bounds.width(), kTitleHeight });
    if (m_closeButton)
        m_closeButton->setFrame({ bounds.width() - kCloseButtonSide, 0, kCloseButtonSide, kCloseButtonSide });
}

void Shell::setVisibility(bool visible)
{
    RemoteClass::setVisibility(visible);
    // Presents once, and only outside the creation phase; a shell made visible while creating is
    // presented by processingFinished instead.
    if (visible && !creationPhase() && m_isNew) {
        m_isNew = false;
        presentNewShell();
    }
}

void Shell::setForeground(std::optional<platform::Color> color)
{
    RemoteClass::setForeground(color);
    // A null colour restores the defaults, the label colour for the title and the active text
    // colour for the close image, which is re-rendered for an existing button.
    m_titleLabel->setTextColor(color.value_or(FontHelper::labelColor()));
    m_imageRenderer->setColor(color.value_or(FontHelper::activeTextColor()));
    if (m_closeButton)
        m_closeButton->setImage(m_imageRenderer->image());
}

void Shell::setData(std::optional<Value> data)
{
    RemoteClass::setData(std::move(data));
    const auto& stored = this->data();
    // Only object data with an "overlayColor" that converts to a colour changes it; anything else
    // keeps the previous colour.
    if (!stored || !stored->is_object())
        return;
    auto entry = stored->find("overlayColor");
    if (entry == stored->end())
        return;
    auto color = TypeConverter::toUIColor(*entry);
    if (!color)
        return;
    m_overlayColor = *color;
    if (m_shade)
        m_shade->setColor(m_overlayColor);
}

void Shell::setBackgroundImage(std::optional<Value> image)
{
    // A null value counts as no image, so the shell falls back to its background colour.
    if (image && image->is_null())
        image.reset();
    bool hasImage = image.has_value();
    RemoteClass::setBackgroundImage(image);
    if (hasImage)
        applyBackgroundImage(image, m_shell);
    else
        m_shell->setBackgroundColor(background());
}

std::optional<std::string> Shell::text() const
{
    return m_titleLabel->text();
}

void Shell::setText(std::optional<std::string> text)
{
    // A null text shows an empty title.
    m_titleLabel->setText(text.value_or(std::string()));
}

void Shell::setMode(std::optional<std::string> mode)
{
    // Only "maximized" and "fullscreen" are kept; any other value, or none, becomes "normal".
    bool known = mode && (*mode == "maximized" || *mode == "fullscreen");
    m_mode = known ? *mode : "normal";
}

bool Shell::isMaximized() const
{
    return m_mode == "maximized" || m_mode == "fullscreen";
}

std::optional<Value> Shell::alpha() const
{
    // Reported on a 0–255 scale, so a view alpha of 0.5 reads back as 127.5.
    return Value(static_cast<float>(m_shell->alpha() * 255));
}

void Shell::setAlpha(std::optional<Value> alpha)
{
    auto number = alpha ? platform::numberValue(*alpha) : std::nullopt;
    // The reverse of alpha(): 127.5 gives 0.5, and a missing or non-number value makes the shell
    // opaque.
    m_shell->setAlpha(number ? *number / 255 : 1.0);
}

void Shell::setActive(bool active)
{
    // Deactivating only stores the flag; activating also raises the shell above its siblings.
    m_active = active;
    if (!active)
        return;
    if (auto superview = m_shell->superview())
        superview->bringSubviewToFront(m_shell);
}

// MARK: Events

void Shell::closePressed()
{
    // Without the client's close listener nothing is sent; either way the shell stays open.
    if (!m_closeListener)
        return;
    if (auto notification = notificationForObject())
        notification->fire(kCloseEvent, Value::object());
}

void Shell::rotated()
{
    auto content = contentBounds();
    // Only maximized or fullscreen shells follow the new size, and only when it differs, so
    // repeated notifications do not re-send the same bounds.
    if (isMaximized() && content.size != m_shell->bounds().size) {
        // Going through setBounds adds the display offset, and buffers the rectangle if an
        // animation runs.
        setBounds({ 0, 0, content.width(), content.height() });
        // The reported size is truncated, so a content area 767.5 wide is sent as 767.
        Value bounds = Value::array({ 0, 0, static_cast<std::int64_t>(std::trunc(content.width())),
            static_cast<std::int64_t>(std::trunc(content.height())) });
        if (auto notification = notificationForObject()) {
            // The bounds report is scheduled before the Resize event fires, matching the report's
            // note.
            notification->report(kBoundsReport, bounds);
            notification->schedule();
        }
        if (auto notification = notificationForObject()) {
            Value attributes = Value::object();
            attributes["bounds"] = std::move(bounds);
            notification->fire(kResizeEvent, std::move(attributes));
        }
    }
    // The shade follows the screen size on every notification, whether the shell is maximized or
    // not.
    if (m_shade) {
        auto size = screenSize();
        m_shade->setFrame({ 0, 0, size.width, size.height });
    }
}

// MARK: Presentation

bool Shell::processingFinished()
{
    bool keepObserving = RemoteClass::processingFinished();
    auto client = this->client();
    // Without an active morvixUI, a shell still lacking a parent is given the display as its
    // parent before presentation.
    if (client && !client->morvixUIActive() && !parent()) {
        if (auto display = this->display())
            setParent(display);
    }
    // Covers shells made visible during the creation phase, which setVisibility left unpresented.
    if (visibility() && m_isNew) {
        m_isNew = false;
        presentNewShell();
    }
    return keepObserving;
}

void Shell::presentNewShell()
{
    auto superview = m_shell->superview();
    // The shade needs the shell's superview to sit just below it, then fades in from 0 to
    // kShadeAlpha in its own named animation.
    if (m_shade && superview) {
        superview->insertSubviewBelow(m_shade, m_shell);
        m_shade->setAlpha(0);
        auto& animator = Animator::shared();
        animator.begin(objectId() + ".shade.fadeIn");
        animator.setDuration(kShadeFadeDuration);
        m_shade->setAlpha(kShadeAlpha);
        animator.commit();
    }
    openAnimated();
}

void Shell::destroy()
{
    // A second destroy, or one after disposal, does nothing; dropping the observer first stops
    // rotated from resizing a closing shell.
    if (m_closing || isDisposed())
        return;
    m_closing = true;
    m_orientationObserver.reset();
    closeAnimated();
}

// MARK: Opening and closing

void Shell::openAnimated()
{
    // Set before any branch, so bounds that arrive during the opening are buffered; every branch
    // ends in openAnimationDidStop, at once or in a completion.
    m_animating = true;
    auto origin = AnimationOrigin::computeOrigin(bounds(), area());
    auto client = this->client();
    bool first = isFirstShell();
    // The first shell under an active morvixUI opens without any animation.
    if (first && client && client->morvixUIActive())
        return openAnimationDidStop();
    // Any other first shell, and a maximized shell whose data turns animation off, fades in.
    if (first || (isMaximized() && !useAnimation()))
        return openAnimatedByFadingIn();
    // A normal shell whose origin equals its bounds has nowhere to move in from, so it scales in
    // as a dialog; the rest move in from the origin.
    if (!isMaximized() && origin == bounds())
        return openAsDialog();
    openAnimatedByMovingInFrom(origin);
}

void Shell::openAnimatedByFadingIn()
{
    // The fade's target is the current alpha, which the alpha property may have set, rather than
    // full opacity.
    double alpha = m_shell->alpha();
    m_shell->setAlpha(0);
    Animator::shared().animate(kAnimationDuration, 0, AnimationOption::BeginFromCurrentState,
        [view = m_shell, alpha] { view->setAlpha(alpha); },
        [weak = weak_from_this()](bool) {
            if (auto self = std::static_pointer_cast<Shell>(weak.lock()))
                self->openAnimationDidStop();
        });
}

void Shell::openAsDialog()
{
    double alpha = m_shell->alpha();
    m_shell->setAlpha(0);
    // Starts transparent and scaled by kDialogScale; the spring brings it back to the identity
    // transform and its earlier alpha.
    m_shell->setTransform(platform::AffineTransform::scale(kDialogScale, kDialogScale));
    Animator::shared().animateSpring(kAnimationDuration, 0, kSpringDamping, 0, AnimationOption::CurveLinear,
        [view = m_shell, alpha] {
            view->setAlpha(alpha);
            view->setTransform(platform::AffineTransform::identity());
        },
        [weak = weak_from_this()](bool) {
            if (auto self = std::static_pointer_cast<Shell>(weak.lock()))
                self->openAnimationDidStop();
        });
    // Only dialog-style openings get the motion effects.
    applyDepth();
}

void Shell::openAnimatedByMovingInFrom(const Rect& origin)
{
    // The current frame is the destination; the shell jumps to the origin, shifted by the display
    // offset as in setBounds, and animates back.
    auto target = m_shell->frame();
    auto offset = displayOffset();
    m_shell->setFrame(origin.offsetBy(offset.x, offset.y));
    auto& animator = Animator::shared();
    animator.begin(objectId() + ".shell.openAnimated");
    // Not from the current state, so the move starts at the origin just set.
    animator.setBeginsFromCurrentState(false);
    animator.setDidStop([weak = weak_from_this()](const std::string&, bool) {
        if (auto self = std::static_pointer_cast<Shell>(weak.lock()))
            self->openAnimationDidStop();
    });
    animator.setDuration(kAnimationDuration);
    animator.setCurve(platform::AnimationCurve::EaseInOut);
    m_shell->setFrame(target);
    animator.commit();
}

void Shell::applyDepth()
{
    // Each axis of the centre gets a motion effect bounded by ±kDepth.
    m_shell->addMotionEffect({ "center.x", true, -kDepth, kDepth });
    m_shell->addMotionEffect({ "center.y", false, -kDepth, kDepth });
}

void Shell::openAnimationDidStop()
{
    // Once the close has begun, the opening only ends: the close owns the state from here.
    if (m_closing)
        return;
    // Clears the flag, then applies any bounds held back during the opening.
    m_animating = false;
    if (!m_bufferedBounds)
        return;
    // Held-back bounds carry the display offset already.
    auto buffered = *m_bufferedBounds;
    m_bufferedBounds.reset();
    setAbsoluteBounds(buffered);
}

void Shell::closeAnimated()
{
    // From here bounds are buffered and never applied, since closeAnimationDidStop drops them.
    m_animating = true;
    auto origin = AnimationOrigin::computeOrigin(bounds(), area());
    // The same test as openAnimated, so a normal shell whose origin equals its bounds shrinks and
    // fades out as a dialog.
    if (!isMaximized() && origin == bounds())
        return closeAsDialog();
    auto& animator = Animator::shared();
    animator.begin(objectId() + ".closeAnimation");
    animator.setBeginsFromCurrentState(true);
    animator.setCurve(platform::AnimationCurve::EaseInOut);
    animator.setDuration(kAnimationDuration);
    // Strong: a reset may drop every other reference before the close has run.
    animator.setDidStop([self = std::static_pointer_cast<Shell>(shared_from_this())](const std::string&, bool) {
        self->closeAnimationDidStop();
    });
    // With "animated" false the frame stays where it is, and only the shade fades over the
    // duration.
    if (useAnimation())
        m_shell->setFrame(origin);
    if (m_shade)
        m_shade->setAlpha(0);
    animator.commit();
}

void Shell::closeAsDialog()
{
    // The transform is reset first, then animated to the scaled, transparent state together with
    // the shade.
    m_shell->setTransform(platform::AffineTransform::identity());
    Animator::shared().animateSpring(kAnimationDuration, 0, kSpringDamping, 0, AnimationOption::CurveLinear,
        [view = m_shell, shade = m_shade] {
            view->setAlpha(0);
            view->setTransform(platform::AffineTransform::scale(kDialogScale, kDialogScale));
            if (shade)
                shade->setAlpha(0);
        },
        [self = std::static_pointer_cast<Shell>(shared_from_this())](bool) { self->closeAnimationDidStop(); });
}

void Shell::closeAnimationDidStop()
{
    // Removes the shade, the title and the button, runs the base destroy, and removes the shell
    // view last.
    m_animating = false;
    m_bufferedBounds.reset();
    if (m_shade)
        m_shade->removeFromSuperview();
    m_titleLabel->removeFromSuperview();
    if (m_closeButton)
        m_closeButton->removeFromSuperview();
    RemoteClass::destroy();
    // The parent takes the view off the screen; a parent already gone (a reset) cannot.
    m_shell->removeFromSuperview();
}

} // namespace morvix
