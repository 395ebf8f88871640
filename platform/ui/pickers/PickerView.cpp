/*
 * Draws and drives spinning wheels whose components, rows, titles, widths and heights come from a
 * weakly held data source and delegate, which are asked again on each use. `m_selected` keeps one
 * row per component; `selectedRow` clamps that row into the current row count, and reloads write
 * the clamped value back. A touch starts a `Spin` on the column under it. Moving past `kTapSlop`
 * drags the wheel by whole rows, while a release without a drag selects the tapped row. The
 * delegate hears `didSelectRow` only when the row ends up different from where the touch began.
 * Drawing centres the columns as a group and draws, for each column, the rows around the selected
 * one in the middle band.
 */
#include "platform/ui/pickers/PickerView.h"

#include "platform/foundation/Clock.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Touch.h"
#include "platform/ui/rendering/Renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvix::platform {

namespace {

const Color kIndicatorColor = Color::fromRGBA(0.8f, 0.8f, 0.8f);
const Color kUnselectedTextColor = Color::fromRGBA(0.6f, 0.6f, 0.6f);

} // namespace

std::shared_ptr<PickerView> PickerView::create(const Rect& frame)
{
    Rect actual = frame.isEmpty() ? Rect(0, 0, 320, kDefaultHeight) : frame;
    return std::shared_ptr<PickerView>(new PickerView(actual));
}

PickerView::PickerView(const Rect& frame)
    : View(frame)
{
}

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> dataSource)
{
    // The view holds its source only weakly: once the source is gone, every count is 0.
    m_dataSource = std::move(dataSource);
    reloadAllComponents();
}

int PickerView::numberOfComponents() const
{
    auto source = m_dataSource.lock();
    // A negative count from the source counts as 0.
    return source ? std::max(0, source->numberOfComponents(const_cast<PickerView&>(*this))) : 0;
}

int PickerView::numberOfRows(int component) const
{
    auto source = m_dataSource.lock();
    if (!source || component < 0 || component >= numberOfComponents())
        return 0;
    return std::max(0, source->numberOfRows(const_cast<PickerView&>(*this), component));
}

bool PickerView::isValid(int row, int component) const
{
    return component >= 0 && component < numberOfComponents() && row >= 0 && row < numberOfRows(component);
}

void PickerView::selectRow(int row, int component, Animated)
{
    if (!isValid(row, component))
        return;
    // Selecting before a reload has sized the list grows it, and the new entries start at row 0.
    // No delegate is told: only turns and touches report a selection.
    if (m_selected.size() <= static_cast<std::size_t>(component))
        m_selected.resize(static_cast<std::size_t>(component) + 1, 0);
    m_selected[static_cast<std::size_t>(component)] = row;
    setNeedsDisplay();
}

int PickerView::selectedRow(int component) const
{
    int rows = numberOfRows(component);
    if (rows == 0)
        return -1;
    // The clamp follows a shrinking row count: a stored row 30 with 28 rows now gives row 27.
    int row = static_cast<std::size_t>(component) < m_selected.size() ? m_selected[static_cast<std::size_t>(component)] : 0;
    return std::clamp(row, 0, rows - 1);
}

void PickerView::reloadAllComponents()
{
    int components = numberOfComponents();
    // Components beyond the new count are dropped, and new ones start at row 0.
    m_selected.resize(static_cast<std::size_t>(components), 0);
    for (int component = 0; component < components; ++component)
        reloadComponent(component);
}

void PickerView::reloadComponent(int component)
{
    if (component < 0 || static_cast<std::size_t>(component) >= m_selected.size())
        return;
    // An empty component stores 0 rather than the -1 that `selectedRow` returns.
    m_selected[static_cast<std::size_t>(component)] = std::max(0, selectedRow(component));
    setNeedsDisplay();
}

double PickerView::widthForComponent(int component) const
{
    if (auto delegate = m_delegate.lock()) {
        if (auto width = delegate->widthForComponent(const_cast<PickerView&>(*this), component))
            return *width;
    }
    int components = numberOfComponents();
    // Without a delegate width, the components share the bounds equally.
    return components > 0 ? bounds().width() / components : 0;
}

double PickerView::rowHeight(int component) const
{
    if (auto delegate = m_delegate.lock()) {
        if (auto height = delegate->rowHeightForComponent(const_cast<PickerView&>(*this), component))
            return *height;
    }
    return kDefaultRowHeight;
}

std::shared_ptr<View> PickerView::viewForRow(int row, int component) const
{
    auto delegate = m_delegate.lock();
    if (!delegate || !isValid(row, component))
        return nullptr;
    return delegate->viewForRow(const_cast<PickerView&>(*this), row, component, nullptr);
}

std::optional<std::string> PickerView::titleForRow(int row, int component) const
{
    auto delegate = m_delegate.lock();
    if (!delegate || !isValid(row, component))
        return std::nullopt;
    return delegate->titleForRow(const_cast<PickerView&>(*this), row, component);
}

void PickerView::turnTo(int row, int component)
{
    // Unlike a touch, this tells the delegate even when the row was already selected.
    if (!isUserInteractionEnabled() || !isValid(row, component))
        return;
    // Holds a strong reference so the delegate's reply cannot destroy the view during the call.
    auto keep = self();
    selectRow(row, component, Animated::Yes);
    if (auto delegate = m_delegate.lock())
        delegate->didSelectRow(*this, row, component);
}

double PickerView::leftOfColumns() const
{
    double total = 0;
    for (int component = 0; component < numberOfComponents(); ++component)
        total += widthForComponent(component);
    // The columns are centred as a group, as the wheels sit in the middle of the picker.
    return (bounds().width() - total) / 2;
}

int PickerView::componentAt(double x) const
{
    int components = numberOfComponents();
    double right = leftOfColumns();
    for (int component = 0; component < components; ++component) {
        right += widthForComponent(component);
        if (x < right)
            return component;
    }
    // A point right of every column falls to the last column, and one left of the group to the
    // first. With no components this is -1, which `touchesBegan` rejects.
    return components - 1;
}

int PickerView::rowAt(double y, int component) const
{
    int selected = selectedRow(component);
    if (selected < 0 || y < 0 || y >= bounds().height())
        return -1;
    double height = rowHeight(component);
    if (!(height > 0)) // a delegate's height of zero or not a number shows no rows to touch
        return -1;
    // Row `selected` fills the middle band; the others follow it up and down the wheel.
    double top = bounds().height() / 2 - height / 2;
    int row = selected + static_cast<int>(std::floor((y - top) / height));
    return row >= 0 && row < numberOfRows(component) ? row : -1;
}

bool PickerView::isSpun(const TouchSet& touches) const
{
    return m_spin && std::find(touches.begin(), touches.end(), m_spin->touch) != touches.end();
}

int PickerView::rowForSpin(Point location) const
{
    int rows = numberOfRows(m_spin->component);
    double height = rowHeight(m_spin->component);
    if (rows == 0 || !(height > 0))
        return -1;
    // A finger moving up turns the wheel on to later rows; the wheel snaps to the nearest row.
    double turned = std::round((m_spin->start.y - location.y) / height);
    double row = std::clamp(m_spin->startRow + turned, 0.0, static_cast<double>(rows - 1));
    return static_cast<int>(row);
}

void PickerView::touchesBegan(const TouchSet& touches, const Event&)
{
    // Only one spin runs at a time, and it follows the first touch in the set.
    if (m_spin || touches.empty())
        return;
    auto touch = touches.front();
    Point location = touch->locationIn(this);
    int component = componentAt(location.x);
    // A column without rows cannot be spun.
    if (component < 0 || selectedRow(component) < 0)
        return;
    m_spin = Spin { touch, component, selectedRow(component), location, false };
}

void PickerView::touchesMoved(const TouchSet& touches, const Event&)
{
    if (!isSpun(touches))
        return;
    Point location = m_spin->touch->locationIn(this);
    // Once past the slop, the spin stays a drag even if the finger comes back, so small wobbles
    // before that point leave the wheel still.
    if (std::hypot(location.x - m_spin->start.x, location.y - m_spin->start.y) > kTapSlop)
        m_spin->dragged = true;
    if (!m_spin->dragged)
        return;
    if (int row = rowForSpin(location); row >= 0)
        selectRow(row, m_spin->component);
}

void PickerView::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (!isSpun(touches))
        return;
    // The last position is applied before the spin ends.
    touchesMoved(touches, event);
    // The spin is cleared before the delegate runs, so a new touch during the reply can start a
    // spin of its own.
    Spin spin = *std::exchange(m_spin, std::nullopt);
    if (!spin.dragged) {
        // An undragged touch is a tap: the row under it, counted from the middle band, is
        // selected.
        if (int row = rowAt(spin.touch->locationIn(this).y, spin.component); row >= 0)
            selectRow(row, spin.component, Animated::Yes);
    }
    int row = selectedRow(spin.component);
    // A wheel that ends where it began tells the delegate nothing.
    if (row < 0 || row == spin.startRow)
        return;
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->didSelectRow(*this, row, spin.component);
}

void PickerView::touchesCancelled(const TouchSet& touches, const Event&)
{
    if (!isSpun(touches))
        return;
    Spin spin = *std::exchange(m_spin, std::nullopt);
    // A cancelled spin restores the row where it began, without telling the delegate.
    selectRow(spin.startRow, spin.component);
}

void PickerView::draw(GraphicsContext& context, const Rect&)
{
    int components = numberOfComponents();
    double x = leftOfColumns();
    if (m_showsSelectionIndicator) {
        // The indicator's half-point lines frame the middle band at the height of component 0's
        // rows.
        double height = rowHeight(0);
        context.setFillColor(kIndicatorColor);
        double middle = bounds().height() / 2;
        context.fillRect({ 0, middle - height / 2 - 0.5, bounds().width(), 0.5 });
        context.fillRect({ 0, middle + height / 2, bounds().width(), 0.5 });
    }
    for (int component = 0; component < components; ++component) {
        double width = widthForComponent(component);
        drawComponent(context, component, x, width);
        x += width;
    }
}

void PickerView::drawComponent(GraphicsContext& context, int component, double x, double width)
{
    int selected = selectedRow(component);
    double height = rowHeight(component);
    if (selected < 0 || !(height > 0))
        return;
    double middle = bounds().height() / 2;
    // The rows drawn on each side of the selected one cover half the bounds plus one row. Example:
    // 108 / 36 = 3 gives 4 rows each side, which are clipped to the row range.
    int reach = static_cast<int>(middle / height) + 1;
    for (int row = std::max(0, selected - reach); row <= std::min(numberOfRows(component) - 1, selected + reach); ++row) {
        Rect cell { x, middle - height / 2 + (row - selected) * height, width, height };
        // A delegate's view takes the place of a title.
        if (auto view = viewForRow(row, component)) {
            view->setFrame(cell);
            Renderer::drawView(*view, context, Clock::current()->now());
            continue;
        }
        auto title = titleForRow(row, component);
        if (!title)
            continue;
        TextAttributes attributes;
        attributes.font = Font::system(kTitleFontSize);
        attributes.foregroundColor = row == selected ? Color::black() : kUnselectedTextColor;
        AttributedString text(*title, attributes);
        TextLayout::Options options;
        options.wrapWidth = width;
        options.lineLimit = 1;
        options.alignment = TextAlignment::Center;
        options.truncation = TextTruncation::Tail;
        // The title is one centred line, truncated at the tail to the column's width. Its measured
        // height centres it vertically in the cell.
        double textHeight = TextLayout(text, options).size().height;
        context.drawText(text, options, { cell.x(), cell.y() + (height - textHeight) / 2 });
    }
}

} // namespace morvix::platform
