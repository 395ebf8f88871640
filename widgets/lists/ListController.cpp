/*
 * Drives the table inside a `List`, which it holds weakly. As data source, it reads the row count
 * and each row's text from the list and builds cells in `configure`. As delegate, it turns taps,
 * detail-button taps and long presses into row numbers for the list. It also reports size changes
 * of its view to the list after layout.
 */
#include "widgets/lists/ListController.h"

#include "platform/ui/controls/Label.h"
#include "platform/ui/gestures/LongPressGestureRecognizer.h"
#include "widgets/lists/List.h"
#include "widgets/text/AttributedStrings.h"
#include "widgets/text/FontHelper.h"

namespace morvix {

using platform::IndexPath;

std::shared_ptr<ListController> ListController::create()
{
    return std::shared_ptr<ListController>(new ListController());
}

ListController::~ListController() = default;

void ListController::scrollUp()
{
    auto table = tableView();
    // This finds the row under the content's origin; an empty table has none, and nothing scrolls.
    if (auto path = table->indexPathForRowAt({ 0, 0 }))
        table->scrollToRow(*path, platform::TableViewScrollPosition::Top, platform::Animated::Yes);
}

void ListController::viewDidLayoutSubviews()
{
    TableViewController::viewDidLayoutSubviews();
    auto size = view()->frame().size;
    // Only a change in the frame's size reaches the list, and the size passed on is that of the
    // bounds.
    if (size == m_oldSize)
        return;
    m_oldSize = size;
    if (auto list = m_list.lock())
        list->sizeChanged(view()->bounds().size);
}

int ListController::numberOfRows(platform::TableView&, int)
{
    auto list = m_list.lock();
    // Once the list is gone, the table shows no rows.
    return list ? static_cast<int>(list->itemCount()) : 0;
}

std::shared_ptr<platform::TableViewCell> ListController::cellForRow(platform::TableView& table, IndexPath indexPath)
{
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    // A reused cell is used if available; otherwise a new one is made in the default style.
    if (!cell)
        cell = platform::TableViewCell::create(platform::TableViewCellStyle::Default, kCellIdentifier);
    if (auto list = m_list.lock())
        configure(*cell, *list, indexPath.item);
    return cell;
}

void ListController::configure(platform::TableViewCell& cell, const List& list, long row)
{
    // The recognisers are copied before removal because removing them changes the cell's list.
    // Removing them all means a reused cell never keeps a press from its earlier row.
    auto recognizers = cell.gestureRecognizers();
    for (const auto& recognizer : recognizers)
        cell.removeGestureRecognizer(recognizer);
    if (list.wantsLongPress()) {
        // The handler holds the controller weakly, so the cells do not keep it alive.
        std::weak_ptr<ListController> weak = std::static_pointer_cast<ListController>(self());
        auto press = platform::LongPressGestureRecognizer::create([weak](platform::GestureRecognizer& recognizer) {
            if (auto self = weak.lock())
                self->longPressDetected(recognizer);
        });
        press->setMinimumPressDuration(kLongPressDuration);
        // Touches are not cancelled, so an ordinary tap still selects the row.
        press->setCancelsTouchesInView(false);
        cell.addGestureRecognizer(press);
    }
    cell.setAccessoryType(list.showsDetailButtons() ? platform::TableViewCellAccessory::DetailDisclosureButton
                                                    : platform::TableViewCellAccessory::None);
    auto label = cell.textLabel();
    std::string text = list.itemAt(row);
    if (list.markupEnabled()) {
        // Plain colour, font and text are reset first. The markup is then drawn in the list's font
        // and colour, and markup that fails to parse shows an empty row.
        label->setTextColor(FontHelper::labelColor());
        label->setFont(list.listFont());
        label->setText(std::string());
        auto attributed = AttributedStrings::attributedStringFromMarkupString(text, list.listFont(), list.listForeground(), &list);
        label->setAttributedText(attributed.value_or(platform::AttributedString("")));
        return;
    }
    label->setTextColor(list.listForeground());
    label->setFont(list.listFont());
    label->setText(std::move(text));
}

void ListController::didSelectRow(platform::TableView&, IndexPath indexPath)
{
    if (auto list = m_list.lock())
        list->rowTapped(indexPath.item);
}

void ListController::accessoryButtonTapped(platform::TableView&, IndexPath indexPath)
{
    if (auto list = m_list.lock())
        list->accessoryTapped(indexPath.item);
}

void ListController::longPressDetected(platform::GestureRecognizer& recognizer)
{
    auto list = m_list.lock();
    auto cell = std::dynamic_pointer_cast<platform::TableViewCell>(recognizer.view());
    if (!list || !cell)
        return;
    // The cell may have been reused for another row since the recogniser was added.
    auto path = tableView()->indexPathForCell(*cell);
    if (!path)
        return;
    // The point is measured only when the press begins; every other state passes a zero point.
    bool began = recognizer.state() == platform::GestureState::Began;
    auto display = list->displayView();
    list->rowLongPressed(path->item, began, began ? recognizer.locationOfTouch(0, display.get()) : platform::Point {});
}

} // namespace morvix
