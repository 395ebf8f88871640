#include "platform/foundation/DeviceInfo.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/pickers/DatePicker.h"
#include "platform/ui/pickers/PickerView.h"
#include "platform/ui/rendering/UITestHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvix::platform;

namespace {

// Rows per component as given; records what the delegate hears.
class Wheels final : public PickerViewDataSource, public PickerViewDelegate {
public:
    std::vector<int> rows;
    std::vector<std::string> heard;

    int numberOfComponents(PickerView&) override { return static_cast<int>(rows.size()); }
    int numberOfRows(PickerView&, int component) override { return rows[static_cast<std::size_t>(component)]; }
    std::optional<std::string> titleForRow(PickerView&, int row, int component) override
    {
        return std::to_string(component) + ":" + std::to_string(row);
    }
    void didSelectRow(PickerView&, int row, int component) override
    {
        heard.push_back(std::to_string(component) + ":" + std::to_string(row));
    }
};

// The device's locale becomes `locale`, its zone UTC.
void pinDevice(const std::string& locale)
{
    DeviceInfo device = DeviceInfo::current();
    device.localeIdentifier = locale;
    device.timeZone = "UTC";
    DeviceInfo::setCurrent(device);
}

} // namespace

TEST(PickerViewTest, SelectionFromCodeIsSilentOutOfRangeIsIgnoredAndReloadClamps)
{
    UITestHarness harness;
    auto wheels = std::make_shared<Wheels>();
    wheels->rows = { 5, 0 };
    auto picker = PickerView::create();
    EXPECT_EQ(picker->frame(), Rect(0, 0, 320, 216));
    picker->setDataSource(wheels);
    picker->setDelegate(wheels);
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->selectedRow(0), 0);
    EXPECT_EQ(picker->selectedRow(1), -1) << "no rows, no selection";

    picker->selectRow(4, 0, Animated::Yes);
    picker->selectRow(9, 0);
    picker->selectRow(0, 1);
    picker->selectRow(0, 7);
    EXPECT_EQ(picker->selectedRow(0), 4);
    EXPECT_TRUE(wheels->heard.empty());
    EXPECT_EQ(picker->titleForRow(4, 0), "0:4");
    EXPECT_EQ(picker->titleForRow(5, 0), std::nullopt);

    wheels->rows = { 2, 3 };
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRow(0), 1);
    EXPECT_EQ(picker->selectedRow(1), 0);
    EXPECT_EQ(picker->widthForComponent(1), 160) << "equal shares without the delegate's widths";

    picker->turnTo(2, 1);
    EXPECT_EQ(wheels->heard, (std::vector<std::string> { "1:2" }));
    picker->setUserInteractionEnabled(false);
    picker->turnTo(0, 1);
    EXPECT_EQ(picker->selectedRow(1), 2) << "no spin while touches are off";

    // The data source is held weakly.
    wheels.reset();
    EXPECT_EQ(picker->numberOfComponents(), 0);
}

TEST(DatePickerTest, MinuteIntervalLimitsSpinsAndTheDisplayedText)
{
    UITestHarness harness;
    pinDevice("en_US");
    auto picker = DatePicker::create();
    EXPECT_EQ(picker->date(), Date::now());
    for (auto [given, kept] : std::vector<std::pair<int, int>> { { 0, 1 }, { 15, 15 }, { 7, 1 }, { 30, 30 }, { 60, 1 }, { -5, 1 } }) {
        picker->setMinuteInterval(given);
        EXPECT_EQ(picker->minuteInterval(), kept) << given;
    }

    int changes = 0;
    picker->addAction([&](Control&, const Event*) { ++changes; }, ControlEventValueChanged);
    Date christmas = Date::fromSeconds(1735084800); // 2024-12-25 00:00 UTC
    picker->setDate(christmas, Animated::Yes);
    EXPECT_EQ(changes, 0);
    picker->setMinimumDate(christmas);
    picker->setMaximumDate(christmas.addingSeconds(3600));
    picker->turnTo(christmas.addingSeconds(-60));
    EXPECT_EQ(picker->date(), christmas);
    picker->turnTo(christmas.addingSeconds(7200));
    EXPECT_EQ(picker->date(), christmas.addingSeconds(3600));
    EXPECT_EQ(changes, 2);

    picker->setMode(DatePickerMode::Date);
    EXPECT_EQ(picker->displayText(), "Dec 25, 2024");
    picker->setMode(DatePickerMode::Time);
    EXPECT_EQ(picker->displayText().substr(0, 4), "1:00");
    picker->setTimeZone(TimeZone::withIdentifier("Europe/Zurich"));
    EXPECT_EQ(picker->displayText().substr(0, 4), "2:00");
}

TEST(PickerViewTest, DragsTurnByTheRowsDraggedAndTapsTurnToTheRowShown)
{
    UITestHarness harness;
    auto wheels = std::make_shared<Wheels>();
    wheels->rows = { 20, 5 };
    auto picker = PickerView::create({ 0, 100, 320, 216 });
    picker->setDataSource(wheels);
    picker->setDelegate(wheels);
    harness.window()->addSubview(picker);
    auto& touches = harness.touches();
    auto at = [&](double x, double y) { return touches.windowPoint(*picker, { x, y }); };
    double middle = 108;
    double row = PickerView::kDefaultRowHeight;

    // Up by 2.4 rows on the left wheel snaps to 2 rows on; the delegate hears once, at the end.
    touches.drag(at(80, middle), at(80, middle - 2.4 * row), 0.2);
    EXPECT_EQ(picker->selectedRow(0), 2);
    // Down by 1.6 rows from there, on the same wheel: 2 back.
    touches.drag(at(80, middle + 10), at(80, middle + 10 + 1.6 * row), 0.2);
    EXPECT_EQ(picker->selectedRow(0), 0);
    EXPECT_EQ(wheels->heard, (std::vector<std::string> { "0:2", "0:0" }));

    // A tap on the row shown below the middle of the right wheel turns to it; on the middle
    // row or beside the rows, nothing.
    touches.tap(at(240, middle - row));
    touches.tap(at(240, middle));
    EXPECT_EQ(picker->selectedRow(1), 0) << "row -1 is not shown";
    touches.tap(at(240, middle + row));
    touches.tap(at(240, middle + row));
    EXPECT_EQ(picker->selectedRow(1), 2);
    EXPECT_EQ(wheels->heard, (std::vector<std::string> { "0:2", "0:0", "1:1", "1:2" }));

    // A drag stops at the last row; one that comes back where it started tells no one.
    touches.drag(at(240, middle), at(240, middle - 9 * row), 0.2);
    EXPECT_EQ(picker->selectedRow(1), 4);
    auto finger = touches.down(at(240, middle));
    touches.move(finger, at(240, middle + 2 * row));
    EXPECT_EQ(picker->selectedRow(1), 2) << "the wheel follows the finger";
    touches.move(finger, at(240, middle + 2));
    touches.up(finger);
    EXPECT_EQ(picker->selectedRow(1), 4);
    EXPECT_EQ(wheels->heard.size(), 5u);

    // Without user interaction the wheels take no touches.
    picker->setUserInteractionEnabled(false);
    touches.drag(at(80, middle), at(80, middle - 3 * row), 0.2);
    EXPECT_EQ(picker->selectedRow(0), 0);
}

TEST(DatePickerTest, WheelsFollowTheLocaleAndTurnTheirPartOfTheDate)
{
    UITestHarness harness;
    pinDevice("de_DE");
    auto picker = DatePicker::create({ 0, 100, 320, 216 });
    harness.window()->addSubview(picker);
    std::vector<Date> changes;
    picker->addAction([&](Control& sender, const Event*) { changes.push_back(static_cast<DatePicker&>(sender).date()); },
        ControlEventValueChanged);
    Date leapDay = Date::fromSeconds(1706700000); // 2024-01-31 11:20 UTC
    picker->setDate(leapDay);
    picker->setMode(DatePickerMode::Date);
    auto wheels = picker->wheels();
    EXPECT_EQ(picker->columns(), (std::vector<DateColumn> { DateColumn::Day, DateColumn::Month, DateColumn::Year }));
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(1), 1), "Januar");
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(0), 0), "31");
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(2), 2), "2024");

    // A drag of one row up on the month wheel: February, the day kept inside it, the time kept.
    auto& touches = harness.touches();
    auto column = [&](int component) {
        double x = (320 - wheels->widthForComponent(0) - wheels->widthForComponent(1) - wheels->widthForComponent(2)) / 2;
        for (int before = 0; before < component; ++before)
            x += wheels->widthForComponent(before);
        return x + wheels->widthForComponent(component) / 2;
    };
    touches.drag(touches.windowPoint(*wheels, { column(1), 108 }), touches.windowPoint(*wheels, { column(1), 108 - 32 }), 0.2);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], Date::fromSeconds(1709205600)) << "2024-02-29 11:20 UTC";
    EXPECT_EQ(wheels->numberOfRows(0), 29);
    // A tap on the year shown above turns it back a year: 2023 has no February 29.
    touches.tap(touches.windowPoint(*wheels, { column(2), 108 - 32 }));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], Date::fromSeconds(1677583200)) << "2023-02-28 11:20 UTC";

    // Limits send the wheels back: a tap on the 27th leaves the date, and its wheel, at the 28th.
    picker->setMinimumDate(changes[1]);
    touches.tap(touches.windowPoint(*wheels, { column(0), 108 - 32 }));
    ASSERT_EQ(changes.size(), 3u) << "the tap reached the day wheel";
    EXPECT_EQ(changes[2], changes[1]);
    EXPECT_EQ(picker->date(), changes[1]);
    EXPECT_EQ(wheels->titleForRow(wheels->selectedRow(0), 0), "28");

    // The time's wheels: 24 hours in German, 12 and the half of the day in American English.
    picker->setMode(DatePickerMode::Time);
    EXPECT_EQ(picker->columns(), (std::vector<DateColumn> { DateColumn::Hour, DateColumn::Minute }));
    picker->setLocale(Locale("en_US"));
    EXPECT_EQ(picker->columns(), (std::vector<DateColumn> { DateColumn::Hour, DateColumn::Minute, DateColumn::DayPeriod }));
    EXPECT_EQ(wheels->titleForRow(0, 0), "12");
    EXPECT_EQ(wheels->titleForRow(1, 2), "PM");
    picker->setMinimumDate(std::nullopt);
    wheels->turnTo(1, 2);
    EXPECT_EQ(picker->date(), Date::fromSeconds(1677583200 + 12 * 3600)) << "11:20 PM";
    picker->setMinuteInterval(15);
    EXPECT_EQ(wheels->numberOfRows(1), 4);
    picker->setMode(DatePickerMode::DateAndTime);
    EXPECT_EQ(picker->columns().front(), DateColumn::Date);
    wheels->turnTo(wheels->selectedRow(0) + 1, 0);
    EXPECT_EQ(picker->date(), Date::fromSeconds(1677583200 + 36 * 3600)) << "the next day, same time";
}
