/*
 * Formats dates day-first and turns instants into local calendar values. utc_offset breaks one
 * instant down both as local and as UTC time, counts each breakdown as seconds since the epoch,
 * and subtracts them to get the offset.
 */
#include "core/common/dates.hpp"

#include <cstdio>
#include <ctime>

namespace kestrova {

std::string format_date(const Date& date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return buffer;
}

namespace {

std::tm local_tm(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    // The reentrant forms fill the caller's tm instead of a shared static buffer.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

std::tm utc_tm(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    return utc;
}

// Counts the fields as if they were UTC, so counting days keeps midnight crossings right: local
// 01:00 on the 8th against UTC 23:00 on the 7th gives +7200 s.
std::chrono::seconds seconds_of(const std::tm& tm) {
    const std::chrono::sys_days day{std::chrono::year{tm.tm_year + 1900} /
                                    std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                                    std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
    return day.time_since_epoch() + std::chrono::hours{tm.tm_hour} + std::chrono::minutes{tm.tm_min} +
           std::chrono::seconds{tm.tm_sec};
}

}  // namespace

std::chrono::seconds utc_offset(std::chrono::system_clock::time_point when) {
    return seconds_of(local_tm(when)) - seconds_of(utc_tm(when));
}

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format) {
    const std::tm local = local_tm(when);
    char buffer[128];
    // strftime returns 0 when the text does not fit in 128 bytes, which gives an empty string.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

Date local_date(std::chrono::system_clock::time_point when) {
    const std::tm local = local_tm(when);
    return Date{std::chrono::year{local.tm_year + 1900},
                std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

}  // namespace kestrova
