#pragma once
// Wheels for a date, a time or both.

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/Control.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvix::platform {

/// What a date picker's wheels show, by the platform's numbers.
enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2 };

class PickerView;

/// What one wheel of a date picker turns: a day of the month, a month, a year, a whole day
/// (month, day and weekday, in the date-and-time mode), an hour, a minute or the half of the day.
enum class DateColumn { Day, Month, Year, Date, Hour, Minute, DayPeriod };

/// Picks a date with wheels (a `PickerView` filling the picker), laid out in the locale's
/// way: the date mode turns the day, the month and the year in the order the locale writes
/// them, with the locale's month names; the time mode the hour (12 or 24 of them, as the locale
/// counts) and the minute, with the half of the day where the locale writes one; the
/// date-and-time mode a wheel of whole days, then the time's wheels.
///
/// Rules:
///  1. `setDate` from code sends nothing; a person's turn of a wheel (touches, see
///     `PickerView`) or `turnTo` sets the date and sends `ValueChanged`.
///  2. A turn changes only its wheel's part of the date; a day past the end of the month
///     becomes the month's last (January 31 turned to February gives February 28 or 29).
///  3. Optional limits keep a turn inside them: the wheels go back to the limit.
///  4. The minute interval is 1 unless it is given a value from 1 to 30 that divides 60
///     (anything else, 0 included, gives 1); the minute wheel steps by it.
///  5. Without a calendar, zone or locale of its own the picker uses the device's, read again
///     whenever the wheels are set up (a new date, mode, locale, calendar or zone).
/// Main thread only.
class DatePicker : public Control {
public:
    static constexpr double kDefaultHeight = 216;
    /// The years the year wheel offers, widened to take in the picker's date.
    static constexpr int kFirstYear = 1;
    static constexpr int kLastYear = 9999;
    /// How many days the date-and-time mode's day wheel offers before and after the date.
    static constexpr int kDayReach = 1000;

    /// 320 by 216 points when `frame` is empty; its date is `Date::now()`.
    static std::shared_ptr<DatePicker> create(const Rect& frame = {});
    const char* className() const override { return "DatePicker"; }

    ~DatePicker() override;

    DatePickerMode mode() const { return m_mode; }
    void setMode(DatePickerMode mode);
    /// The wheels, left to right.
    const std::vector<DateColumn>& columns() const { return m_columns; }
    /// The wheels' view (one component per column).
    std::shared_ptr<PickerView> wheels() const { return m_wheels; }
    Date date() const { return m_date; }
    void setDate(Date date, Animated animated = Animated::No);
    std::optional<Date> minimumDate() const { return m_minimumDate; }
    void setMinimumDate(std::optional<Date> date) { m_minimumDate = date; }
    std::optional<Date> maximumDate() const { return m_maximumDate; }
    void setMaximumDate(std::optional<Date> date) { m_maximumDate = date; }
    int minuteInterval() const { return m_minuteInterval; }
    void setMinuteInterval(int interval);
    const std::optional<Calendar>& calendar() const { return m_calendar; }
    void setCalendar(std::optional<Calendar> calendar);
    const std::optional<TimeZone>& timeZone() const { return m_timeZone; }
    void setTimeZone(std::optional<TimeZone> timeZone);
    const std::optional<Locale>& locale() const { return m_locale; }
    void setLocale(std::optional<Locale> locale);

    /// The date as the wheels show it: the time (short style), the date (medium style) or both.
    std::string displayText() const;

    /// Test driver: a user's spin to `date`, clamped to the limits; sets the date and sends
    /// `ValueChanged`.
    void turnTo(Date date);

    void setEnabled(bool enabled) override;

protected:
    explicit DatePicker(const Rect& frame);

private:
    class WheelSource;
    friend class WheelSource;

    Calendar effectiveCalendar() const;
    /// Works out the columns and their rows for the date, mode and locale, and shows the date.
    void setUpWheels();
    int numberOfRows(DateColumn column) const;
    int rowFor(DateColumn column, const Calendar& calendar) const;
    std::optional<std::string> titleFor(DateColumn column, int row) const;
    /// The date with `column` turned to `row` (rule 2).
    Date dateWith(DateColumn column, int row) const;
    /// Sets the date a person picked: limits, the wheels, `ValueChanged`.
    void take(Date date);

    std::shared_ptr<PickerView> m_wheels;
    std::shared_ptr<WheelSource> m_source;
    std::vector<DateColumn> m_columns;
    std::string m_hourPattern = "HH"; // the locale's hour field ("h" on a 12-hour clock)
    bool m_twelveHours = false;
    std::string m_dayPattern = "MMMEd"; // the locale's pattern for the whole day's wheel
    int m_firstYear = kFirstYear;
    int m_lastYear = kLastYear;
    int m_daysInMonth = 31; // of the date's month

    DatePickerMode m_mode = DatePickerMode::DateAndTime;
    Date m_date;
    std::optional<Date> m_minimumDate;
    std::optional<Date> m_maximumDate;
    int m_minuteInterval = 1;
    std::optional<Calendar> m_calendar;
    std::optional<TimeZone> m_timeZone;
    std::optional<Locale> m_locale;
};

} // namespace morvix::platform
