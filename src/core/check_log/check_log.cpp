/*
 * Builds one compact JSON line per check and appends it to the check log. check_log_line gathers
 * the time, user, file hash and result into a fixed set of keys, filling in null where a key does
 * not apply. append_check_log then takes a lock file beside the log, closes any cut-off last line,
 * and appends. Any failure comes back to the caller as text instead of an exception.
 */
#include "core/check_log/check_log.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/common/paths.hpp"
#include "core/version.hpp"
#include "platform/append_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"

namespace kestrova {
namespace {

using json = nlohmann::ordered_json;

// "2026-12-16T18:49:20+01:00": local time with its offset from UTC.
std::string iso_local_time(std::chrono::system_clock::time_point when) {
    // The offset is in whole minutes; e.g. -330 gives magnitude 330, written as -05:30.
    const auto offset = std::chrono::duration_cast<std::chrono::minutes>(utc_offset(when)).count();
    const auto magnitude = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                  static_cast<int>(magnitude % 60));
    return format_local_time(when, "%Y-%m-%dT%H:%M:%S") + zone;
}

json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// Waits for the lock beside the log for a short while: appends take
// milliseconds, so a lock held longer belongs to a stuck writer, and the
// check must not wait for it.
bool lock_log(platform::FileLock& lock, const std::filesystem::path& lock_path) {
    // At most 200 tries 10 ms apart, about two seconds in all, after which the append gives up.
    // Each try passes this process's id to the lock.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (lock.acquire(lock_path, std::to_string(platform::current_process_id()))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::filesystem::path check_log_path() {
    return platform::local_data_folder() / APP_DIR_NAME / CHECK_LOG_FILE;
}

std::string file_sha256(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path_to_utf8(path));
    platform::Sha256 digest;
    std::array<char, 65536> buffer{};
    // The last read stops short and ends the loop, but gcount still counts its bytes, so the tail
    // of the file is hashed too.
    while (in) {
        in.read(buffer.data(), buffer.size());
        const auto n = in.gcount();
        if (n > 0) digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // bad() tells a read error apart from the normal end of file that ends the loop.
    if (in.bad()) throw std::runtime_error("cannot read " + path_to_utf8(path));
    return digest.finish_hex();
}

std::string check_log_line(const FileCheck& check, const CheckLogContext& context) {
    // The context's input path, when set, is the one named and hashed instead of the checked path.
    const std::filesystem::path input = context.input ? *context.input : check.path;
    json line;
    line["time"] = iso_local_time(context.when);
    line["user"] = platform::user_name();
    line["mode"] = context.mode;
    line["event"] = context.event;
    std::error_code ec;
    // When the path cannot be made absolute, it is logged as given.
    const std::filesystem::path absolute = std::filesystem::absolute(input, ec);
    line["file"] = path_to_utf8(ec ? input : absolute);
    try {
        // The bytes the check read, when it kept them; else the file as it
        // lies now.
        if (!check.sha256.empty() && check.size) {
            // The kept hash is used only together with a kept size, so the two always describe the
            // same bytes.
            line["sha256"] = check.sha256;
            line["size"] = *check.size;
        } else {
            line["sha256"] = file_sha256(input);
            line["size"] = std::filesystem::file_size(input);
        }
    } catch (const std::exception&) {
        // Any failure, either hashing or sizing, leaves both fields null, so a hash is never
        // paired with a size from another read.
        line["sha256"] = nullptr;
        line["size"] = nullptr;
    }
    line["document_no"] = check.result ? json(check.result->doc_no) : json(nullptr);
    line["customer_no"] = optional_text(check.customer_no);
    // A check without a result still records the date from the context, when one was given.
    const std::optional<Date> date = check.result ? std::optional<Date>(check.result->check_date) : context.check_date;
    line["check_date"] = date ? json(format_date(*date)) : json(nullptr);
    const auto threshold = check.threshold_days();
    line["threshold_days"] = threshold ? json(*threshold) : json(nullptr);
    // An override outranks the customer's threshold.
    line["threshold_source"] = check.threshold_override ? "override" : (check.customer ? "customer list" : "none");
    if (check.result) {
        const CheckResult& r = *check.result;
        line["verdict"] = std::string(verdict_word(r.verdict));
        auto count = [&r](Status s) {
            const auto it = r.counts.find(s);
            return it == r.counts.end() ? std::size_t{0} : it->second;
        };
        line["counts"] = json{{"batches", r.batch_statuses.size()},
                              {"expired", count(Status::expired)},
                              {"below_threshold", count(Status::below_threshold)},
                              {"ok", count(Status::ok)},
                              {"flagged_items", r.flagged_items.size()}};
        line["source"] = std::string(source_word(r.source));
        line["ocr_confidence"] = r.ocr_confidence ? json(*r.ocr_confidence) : json(nullptr);
    } else {
        line["verdict"] = nullptr;
        line["counts"] = nullptr;
        line["source"] = nullptr;
        line["ocr_confidence"] = nullptr;
    }
    // The stamped copy is hashed as it lies when the line is written.
    if (context.stamped) {
        line["stamped_copy"] = path_to_utf8(std::filesystem::absolute(*context.stamped, ec));
        try {
            line["stamped_sha256"] = file_sha256(*context.stamped);
        } catch (const std::exception&) {
            line["stamped_sha256"] = nullptr;
        }
    } else {
        line["stamped_copy"] = nullptr;
        line["stamped_sha256"] = nullptr;
    }
    line["error"] = optional_text(check.error);
    // One line whatever the texts hold: JSON escapes line ends, and invalid
    // UTF-8 in a path or a message is replaced rather than refused.
    return line.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::optional<std::string> append_check_log(const FileCheck& check, const CheckLogContext& context,
                                            const std::optional<std::filesystem::path>& log) noexcept {
    try {
        // The line is built before the lock is taken, so the lock is held only for the write
        // itself.
        const std::filesystem::path path = log ? *log : check_log_path();
        std::filesystem::create_directories(path.parent_path());
        std::string text = check_log_line(check, context) + "\n";
        platform::FileLock lock;
        auto lock_path = path;
        // For example, checks.jsonl gets a checks.jsonl.lock beside it.
        lock_path += ".lock";
        if (!lock_log(lock, lock_path)) {
            return "the check log " + path_to_utf8(path) + " is locked by another program";
        }
        // A line cut short by a crash is closed first, so this one stays whole.
        if (const int last = platform::last_byte(path); last >= 0 && last != '\n') text.insert(0, "\n");
        // A negative result from last_byte skips the extra line end.
        platform::append_to_file(path, text);
        return std::nullopt;
    } catch (const std::exception& e) {
        // Both catches keep the function noexcept, turning any failure into a message for the
        // caller to report.
        return std::string("the check log cannot be written: ") + e.what();
    } catch (...) {
        return std::string("the check log cannot be written");
    }
}

}  // namespace kestrova
