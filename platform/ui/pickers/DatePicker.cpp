/*
 * Builds a date picker's wheels from the locale's patterns and turns each wheel pick back into a
 * date. `setUpWheels` reads the effective calendar, orders the columns by where the locale's
 * pattern writes each field, and caches the hour field, the day pattern, the year range and the
 * month's length; `WheelSource` answers the `PickerView` from those cached members through its
 * weak link to the picker. A pick goes from the wheels' `didSelectRow` through `dateWith`, which
 * changes only that column's field, into `take`, which clamps the date to the limits and calls
 * `setDate`. `setDate` sets every wheel up again before `ValueChanged` goes out.
 */
#include "platform/ui/pickers/DatePicker.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/ui/pickers/PickerView.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace morvix::platform {

namespace {

// Where the first of `letters` stands in an ICU pattern, quoted literals skipped; npos when none.
std::size_t fieldPosition(std::string_view pattern, std::string_view letters)
{
    // A quote flips the literal state, so a doubled quote ('') flips it twice and leaves it as it
    // was. Letters inside a quoted literal such as 'de' are never taken for fields: in "d 'de'
    // MMMM" the letters "ML" are found at the first M.
    bool quoted = false;
    for (std::size_t index = 0; index < pattern.size(); ++index) {
        if (pattern[index] == '\'')
            quoted = !quoted;
        else if (!quoted && letters.find(pattern[index]) != std::string_view::npos)
            return index;
    }
    return std::string_view::npos;
}

// The run of hour letters of a time pattern ("h", "HH", "K"); "HH" when it has none.
std::string hourField(std::string_view pattern)
{
    std::size_t start = fieldPosition(pattern, "hHkK");
    if (start == std::string_view::npos)
        return "HH";
    std::size_t end = start;
    // The run is the first hour letter repeated: "hh:mm a" gives "hh" and "H.mm" gives "H".
    while (end < pattern.size() && pattern[end] == pattern[start])
        ++end;
    return std::string(pattern.substr(start, end - start));
}

// The number of days in `calendar`'s month: day 0 of the next month is this month's last day.
int daysInMonth(Calendar calendar)
{
    // Day 1 comes first so that raising the month from January 31 names February 1 and not a
    // February 31 that rolls past February. Example: for March, the date becomes April 1 and then
    // April 0, which is March 31, so the result is 31.
    calendar.set(CalendarField::Day, 1);
    calendar.set(CalendarField::Month, calendar.get(CalendarField::Month) + 1);
    calendar.set(CalendarField::Day, 0);
    return calendar.get(CalendarField::Day);
}

} // namespace

/// The wheels' data source and delegate: the picker's columns and their rows. Held strongly by
/// the picker, which it knows weakly.
class DatePicker::WheelSource final : public PickerViewDataSource, public PickerViewDelegate {
public:
    explicit WheelSource(std::weak_ptr<DatePicker> picker) : m_picker(std::move(picker)) { }

    int numberOfComponents(PickerView&) override
    {
        // Once the picker is gone, the wheels get no components, so they never ask about columns
        // of a destroyed picker.
        auto picker = m_picker.lock();
        return picker ? static_cast<int>(picker->m_columns.size()) : 0;
    }
    int numberOfRows(PickerView&, int component) override
    {
        auto picker = m_picker.lock();
        return picker ? picker->numberOfRows(picker->m_columns.at(static_cast<std::size_t>(component))) : 0;
    }
    std::optional<std::string> titleForRow(PickerView&, int row, int component) override
    {
        auto picker = m_picker.lock();
        return picker ? picker->titleFor(picker->m_columns.at(static_cast<std::size_t>(component)), row) : std::nullopt;
    }
    std::optional<double> widthForComponent(PickerView& wheels, int component) override
    {
        auto picker = m_picker.lock();
        if (!picker)
            return std::nullopt;
        // Each column gets its share of the room inside a 10-point margin on both sides. Example:
        // Day, Month and Year share 0.8 + 1.8 + 1 = 3.6. At a width of 320 the room is 300, so
        // Month gets 150, Day 66.7 and Year 83.3. The widths add up to the room, so the centred
        // group leaves 10 points on each side.
        double total = 0;
        for (DateColumn column : picker->m_columns)
            total += share(column);
        double room = std::max(0.0, wheels.bounds().width() - 2 * kMargin);
        return room * share(picker->m_columns.at(static_cast<std::size_t>(component))) / total;
    }
    void didSelectRow(PickerView&, int row, int component) override
    {
        // A turned wheel changes only its own field (see `dateWith`); `take` then clamps the date
        // and rebuilds the wheels.
        if (auto picker = m_picker.lock())
            picker->take(picker->dateWith(picker->m_columns.at(static_cast<std::size_t>(component)), row));
    }

private:
    static constexpr double kMargin = 10;

    // How wide a column is beside the others: room for a month's name or a whole day's text.
    static double share(DateColumn column)
    {
        switch (column) {
        case DateColumn::Month:
            return 1.8;
        case DateColumn::Date:
            return 2.6;
        case DateColumn::Year:
            return 1;
        case DateColumn::Day:
        case DateColumn::Hour:
        case DateColumn::Minute:
        case DateColumn::DayPeriod:
            return 0.8;
        }
        // Reached only for a value outside the enumerators.
        return 1;
    }

    std::weak_ptr<DatePicker> m_picker;
};

std::shared_ptr<DatePicker> DatePicker::create(const Rect& frame)
{
    Rect actual = frame.isEmpty() ? Rect(0, 0, 320, kDefaultHeight) : frame;
    auto picker = std::shared_ptr<DatePicker>(new DatePicker(actual));
    // The source holds the picker weakly, so it needs the picker's shared pointer, which exists
    // only after the constructor returns.
    picker->m_source = std::make_shared<WheelSource>(picker);
    picker->m_wheels = PickerView::create(Rect(0, 0, actual.width(), actual.height()));
    picker->m_wheels->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    picker->m_wheels->setShowsSelectionIndicator(true);
    picker->m_wheels->setDelegate(picker->m_source);
    picker->addSubview(picker->m_wheels);
    // The data source is set here, inside `setUpWheels`, only once the columns are known; before
    // this point `m_wheels` was null and the setters' calls did nothing.
    picker->setUpWheels();
    return picker;
}

DatePicker::DatePicker(const Rect& frame)
    : Control(frame)
    , m_date(Date::now())
{
}

DatePicker::~DatePicker() = default;

void DatePicker::setMode(DatePickerMode mode)
{
    m_mode = mode;
    setUpWheels();
}

void DatePicker::setDate(Date date, Animated)
{
    // Setting the wheels up again recomputes the day count and the year range for the new month
    // and year. The Day wheel's rows depend on the month, so a date in another month needs this.
    m_date = date;
    setUpWheels();
}

void DatePicker::setMinuteInterval(int interval)
{
    // A zero interval fails the first test, and the short-circuit keeps `60 % 0` from being
    // evaluated. Examples: 15 gives 4 minute rows; 7 leaves a remainder of 4, so the interval
    // becomes 1.
    bool valid = interval >= 1 && interval <= 30 && 60 % interval == 0;
    m_minuteInterval = valid ? interval : 1;
    setUpWheels();
}

void DatePicker::setCalendar(std::optional<Calendar> calendar)
{
    m_calendar = std::move(calendar);
    setUpWheels();
}

void DatePicker::setTimeZone(std::optional<TimeZone> timeZone)
{
    m_timeZone = std::move(timeZone);
    setUpWheels();
}

void DatePicker::setLocale(std::optional<Locale> locale)
{
    m_locale = std::move(locale);
    setUpWheels();
}

void DatePicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    // `PickerView::turnTo` ignores turns while interaction is off.
    if (m_wheels)
        m_wheels->setUserInteractionEnabled(enabled);
}

Calendar DatePicker::effectiveCalendar() const
{
    // Calendars here are all Gregorian: a calendar of its own only brings its zone and locale.
    Locale locale = m_locale ? *m_locale : m_calendar ? m_calendar->locale() : Locale::current();
    TimeZone zone = m_timeZone ? *m_timeZone : m_calendar ? m_calendar->timeZone() : TimeZone::current();
    // A new calendar is built on every call, so the device's zone and locale are read again each
    // time. Callers may change its fields without touching the picker.
    Calendar calendar(zone, locale);
    calendar.setDate(m_date);
    return calendar;
}

std::string DatePicker::displayText() const
{
    Calendar calendar = effectiveCalendar();
    // Time mode writes no date and Date mode writes no time; DateAndTime writes a medium date with
    // a short time.
    DateFormatStyle dateStyle = m_mode == DatePickerMode::Time ? DateFormatStyle::None : DateFormatStyle::Medium;
    DateFormatStyle timeStyle = m_mode == DatePickerMode::Date ? DateFormatStyle::None : DateFormatStyle::Short;
    return DateFormatter::withStyles(dateStyle, timeStyle, calendar.locale(), calendar.timeZone()).string(m_date);
}

void DatePicker::setUpWheels()
{
    if (!m_wheels)
        return;
    Calendar calendar = effectiveCalendar();
    // The columns are rebuilt from nothing on every setup.
    m_columns.clear();
    if (m_mode == DatePickerMode::Date) {
        std::string pattern = DateFormatter::bestPattern("yMMMMd", calendar.locale());
        std::vector<std::pair<std::size_t, DateColumn>> order { { fieldPosition(pattern, "d"), DateColumn::Day },
            { fieldPosition(pattern, "ML"), DateColumn::Month }, { fieldPosition(pattern, "yu"), DateColumn::Year } };
        // Example: a pattern "d MMMM y" gives Day, Month, Year, and "MMMM d, y" gives Month, Day,
        // Year. A field missing from the pattern sits at npos and sorts last; the stable sort
        // keeps such fields in the order Day, Month, Year.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, column] : order)
            m_columns.push_back(column);
    } else {
        // The skeleton's "j" asks for the locale's preferred hour letter, so the pattern tells
        // both the 12- or 24-hour clock and where the day period stands.
        std::string pattern = DateFormatter::bestPattern("jmm", calendar.locale());
        m_hourPattern = hourField(pattern);
        m_twelveHours = m_hourPattern[0] == 'h' || m_hourPattern[0] == 'K';
        if (m_mode == DatePickerMode::DateAndTime) {
            m_columns.push_back(DateColumn::Date);
            // The day pattern is refreshed only in this mode, the only mode with a Date column
            // that reads it.
            m_dayPattern = DateFormatter::bestPattern("MMMEd", calendar.locale());
        }
        // Example: "a h:mm" gives DayPeriod, Hour, Minute, while "h:mm a" gives Hour, Minute,
        // DayPeriod. With no period letter the position is npos, so the test fails and the period
        // goes after the minute.
        bool periodFirst = m_twelveHours && fieldPosition(pattern, "abB") < fieldPosition(pattern, "hHkK");
        if (periodFirst)
            m_columns.push_back(DateColumn::DayPeriod);
        m_columns.insert(m_columns.end(), { DateColumn::Hour, DateColumn::Minute });
        if (m_twelveHours && !periodFirst)
            m_columns.push_back(DateColumn::DayPeriod);
    }
    // The range widens to take in the date, so the Year row in `rowFor` is never negative.
    // Example: an extended year of -50 makes -50 the first year.
    int year = calendar.get(CalendarField::ExtendedYear);
    m_firstYear = std::min(kFirstYear, year);
    m_lastYear = std::max(kLastYear, year);
    m_daysInMonth = daysInMonth(calendar);
    // `setDataSource` reloads, which resizes the selection to the new column count. The rows must
    // be known before `selectRow` can pass its validity check.
    m_wheels->setDataSource(m_source);
    for (std::size_t component = 0; component < m_columns.size(); ++component)
        m_wheels->selectRow(rowFor(m_columns[component], calendar), static_cast<int>(component));
}

int DatePicker::numberOfRows(DateColumn column) const
{
    switch (column) {
    case DateColumn::Day:
        return m_daysInMonth;
    case DateColumn::Month:
        return 12;
    case DateColumn::Year:
        return m_lastYear - m_firstYear + 1;
    case DateColumn::Date:
        return 2 * kDayReach + 1;
    case DateColumn::Hour:
        return m_twelveHours ? 12 : 24;
    case DateColumn::Minute:
        return 60 / m_minuteInterval;
    case DateColumn::DayPeriod:
        return 2;
    }
    return 0;
}

int DatePicker::rowFor(DateColumn column, const Calendar& calendar) const
{
    int hour = calendar.get(CalendarField::Hour);
    switch (column) {
    case DateColumn::Day:
        // Days are counted from 1, so day 1 is row 0. Months are used as the calendar numbers
        // them, with 12 rows from 0.
        return calendar.get(CalendarField::Day) - 1;
    case DateColumn::Month:
        return calendar.get(CalendarField::Month);
    case DateColumn::Year:
        return calendar.get(CalendarField::ExtendedYear) - m_firstYear;
    case DateColumn::Date:
        // The day wheel is relative to the date, so the date is always its middle row.
        return kDayReach;
    case DateColumn::Hour:
        // On a 12-hour wheel, hour 15 gives row 3 and period row 1. Row 0 is hour 0, which an "h"
        // field writes as 12.
        return m_twelveHours ? hour % 12 : hour;
    case DateColumn::Minute:
        // The minute rounds down to a step: 37 with an interval of 15 gives row 2, which shows 30.
        return calendar.get(CalendarField::Minute) / m_minuteInterval;
    case DateColumn::DayPeriod:
        return hour / 12;
    }
    return 0;
}

std::optional<std::string> DatePicker::titleFor(DateColumn column, int row) const
{
    Calendar calendar = effectiveCalendar();
    const Locale& locale = calendar.locale();
    if (column == DateColumn::Date) {
        // Each row is a day counted from the middle row: row kDayReach + 1 is the next day. It is
        // written in the picker's own zone.
        calendar.set(CalendarField::Day, calendar.get(CalendarField::Day) + row - kDayReach);
        return DateFormatter::withPattern(m_dayPattern, locale, calendar.timeZone()).string(calendar.date());
    }
    // The other titles are one field alone, written as the locale writes it, of a date in UTC
    // that has the row's value in that field: no zone's skipped hour can change them.
    TimeZone utc;
    Calendar plain(utc, locale);
    plain.clear();
    std::string pattern;
    switch (column) {
    case DateColumn::Day:
        plain.set(CalendarField::Day, row + 1);
        pattern = "d";
        break;
    case DateColumn::Month:
        plain.set(CalendarField::Month, row);
        pattern = "LLLL";
        break;
    case DateColumn::Year:
        plain.set(CalendarField::ExtendedYear, m_firstYear + row);
        // Years at or before 0 lie in the era before year 1, where "y" counts backwards. The era
        // keeps, for example, year 0 apart from year 1.
        pattern = m_firstYear + row > 0 ? "y" : "y G";
        break;
    case DateColumn::Hour:
        plain.set(CalendarField::Hour, row);
        pattern = m_hourPattern;
        break;
    case DateColumn::Minute:
        plain.set(CalendarField::Minute, row * m_minuteInterval);
        pattern = "mm";
        break;
    case DateColumn::DayPeriod:
        // Hour 0 or hour 12 gives the locale's marker for the first or second half of the day.
        plain.set(CalendarField::Hour, row * 12);
        pattern = "a";
        break;
    case DateColumn::Date:
        break;
    }
    return DateFormatter::withPattern(pattern, locale, utc).string(plain.date());
}

Date DatePicker::dateWith(DateColumn column, int row) const
{
    Calendar calendar = effectiveCalendar();
    int day = calendar.get(CalendarField::Day);
    int hour = calendar.get(CalendarField::Hour);
    // The day is set to 1 while the field changes, so the change cannot roll into another month;
    // the old day is then capped at the new month's length. Example: January 31 turned to February
    // gives min(31, 28) = 28 in a common year.
    auto setKeepingDay = [&](CalendarField field, int value) {
        calendar.set(CalendarField::Day, 1);
        calendar.set(field, value);
        calendar.set(CalendarField::Day, std::min(day, daysInMonth(calendar)));
    };
    switch (column) {
    case DateColumn::Day:
        calendar.set(CalendarField::Day, row + 1);
        break;
    case DateColumn::Month:
        setKeepingDay(CalendarField::Month, row);
        break;
    case DateColumn::Year:
        setKeepingDay(CalendarField::ExtendedYear, m_firstYear + row);
        break;
    case DateColumn::Date:
        // Whole days on the calendar, so that a day of a changed offset keeps its wall time.
        calendar.set(CalendarField::Day, day + row - kDayReach);
        break;
    case DateColumn::Hour:
        // A 12-hour row keeps the current half: at hour 15, row 4 gives 4 + 12 = 16.
        calendar.set(CalendarField::Hour, m_twelveHours ? row + (hour / 12) * 12 : row);
        break;
    case DateColumn::Minute:
        calendar.set(CalendarField::Minute, row * m_minuteInterval);
        break;
    case DateColumn::DayPeriod:
        // Only the half changes: at hour 15, row 0 gives 3.
        calendar.set(CalendarField::Hour, hour % 12 + row * 12);
        break;
    }
    return calendar.date();
}

void DatePicker::take(Date date)
{
    // The minimum is applied first, so if the minimum lies after the maximum, the maximum wins.
    if (m_minimumDate && date < *m_minimumDate)
        date = *m_minimumDate;
    if (m_maximumDate && date > *m_maximumDate)
        date = *m_maximumDate;
    // Holds a strong reference until the call returns, so an action target that releases the
    // picker does not destroy it mid-call.
    auto keep = self();
    // `setDate` rebuilds the wheels, so a clamped date turns them back to the limit before the
    // event goes out.
    setDate(date, Animated::Yes);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::turnTo(Date date)
{
    take(date);
}

} // namespace morvix::platform
