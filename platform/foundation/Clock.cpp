/*
 * Keeps the process-wide Clock in a never-freed slot behind a mutex, with a SteadyClock both on
 * first use and when null is installed. ManualClock derives its wall date from the ticks advanced
 * since the last setDate.
 */
#include "platform/foundation/Clock.h"

namespace morvix::platform {

namespace {
std::mutex s_clockMutex; // guards clockSlot()
// Never destroyed: other threads may still ask while the process exits.
std::shared_ptr<Clock>& clockSlot()
{
    static auto* slot = new std::shared_ptr<Clock>;
    return *slot;
}
}

std::shared_ptr<Clock> Clock::current()
{
    std::lock_guard lock(s_clockMutex);
    if (!clockSlot())
        clockSlot() = std::make_shared<SteadyClock>();
    return clockSlot();
}

void Clock::install(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(s_clockMutex);
    clockSlot() = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

WallTime ManualClock::date() const
{
    std::lock_guard lock(m_dateMutex);
    // Example: setDate(D) while ticks read 100, then ticks reach 150: the date is D plus 50 ticks.
    auto moved = std::chrono::duration_cast<WallTime::duration>(Duration(m_ticks.load() - m_dateTicks));
    return m_date + moved;
}

void ManualClock::setDate(WallTime date)
{
    std::lock_guard lock(m_dateMutex);
    m_date = date;
    m_dateTicks = m_ticks.load();
}

} // namespace morvix::platform
