#pragma once
// Calendar dates as every part of the program shares them: read from a
// certificate, typed, shown and stamped day-first, with "today" being the local
// calendar date.

#include <chrono>
#include <string>

namespace kestrova {

using Date = std::chrono::year_month_day;

// The form of every date that is read, typed, shown or stamped.
inline constexpr const char* DATE_FORMAT = "%d/%m/%Y";

// Writes a date in DATE_FORMAT: "07/03/2025".
std::string format_date(const Date& date);

// The local calendar date at `when`.
Date local_date(std::chrono::system_clock::time_point when);

// `when` as local time in `format` (strftime directives), for the times in
// generated file names.
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

// How far local time was ahead of UTC at `when` (negative west of Greenwich),
// from the calendar times themselves: strftime's %z gives a zone name instead
// of the offset with Windows' older C runtime.
std::chrono::seconds utc_offset(std::chrono::system_clock::time_point when);

// The local calendar date now.
inline Date today() { return local_date(std::chrono::system_clock::now()); }

}  // namespace kestrova
