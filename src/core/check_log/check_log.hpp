#pragma once
// The check log: one line of JSON per check, appended to "checks.jsonl" in the
// per-user data folder, so that months later an auditor can see which file
// (by path and SHA-256) was checked, when, by whom, against which date and
// threshold, with what result, and which stamped copy came out of it.
//
// Appends are whole lines: one write per line, flushed to disk, under a lock
// file beside the log so that the agent and a window never interleave. A line
// left damaged by a crash never spoils later lines. Nothing is ever
// rewritten. A log that cannot be written never stops a check: the writer
// returns the failure's text for its caller to report once.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/dates.hpp"
#include "core/controller/controller.hpp"

namespace kestrova {

inline constexpr const char* CHECK_LOG_FILE = "checks.jsonl";

// "Tarvik Kestrova/checks.jsonl" in the per-user data folder ($XDG_DATA_HOME
// or ~/.local/share; %LOCALAPPDATA% on Windows).
std::filesystem::path check_log_path();

// What one line records besides the check itself.
struct CheckLogContext {
    std::string mode;                    // "window", "print-job", "agent", "submit"
    std::string event = "check";         // "check", or "stamp" for a copy saved later
    std::optional<Date> check_date;      // the date the check ran against
    std::optional<std::filesystem::path> input;    // the file as it lies now (default: check.path)
    std::optional<std::filesystem::path> stamped;  // the stamped copy, when one was written
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now();
};

// The SHA-256 of a file's content in lower-case hexadecimal. Throws
// std::runtime_error naming the file when it cannot be read.
std::string file_sha256(const std::filesystem::path& path);

// The line for one check, without its line end: a JSON object with "time"
// (local time with its UTC offset), "user", "mode", "event", "file",
// "sha256", "size", "document_no", "customer_no", "check_date",
// "threshold_days", "threshold_source" ("customer list", "override",
// "none"), "verdict", "counts", "source", "ocr_confidence", "stamped_copy",
// "stamped_sha256" and "error". Fields that do not apply are null; a file
// that cannot be read for its hash gets a null hash.
std::string check_log_line(const FileCheck& check, const CheckLogContext& context);

// Appends the line for one check to the log (default: check_log_path()),
// creating its folder. Returns nothing on success, else the failure's text;
// never throws.
std::optional<std::string> append_check_log(
    const FileCheck& check, const CheckLogContext& context,
    const std::optional<std::filesystem::path>& log = std::nullopt) noexcept;

}  // namespace kestrova
