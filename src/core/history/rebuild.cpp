// Filling the history again from the check log. The log keeps each check's
// counts, not its rows, so the rows come from reading the file again against
// the logged check date and threshold, and only from a file that still has
// the logged SHA-256: the same bytes on the same date give the same rows.

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/common/paths.hpp"
#include "core/history/history.hpp"
#include "platform/append_file.hpp"
#include "platform/private_files.hpp"

namespace kestrova {
namespace {

using json = nlohmann::json;

std::optional<std::string> text_field(const json& line, const char* key) {
    const auto it = line.find(key);
    if (it == line.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<Date> day_of_iso_time(const std::string& time) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(time.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
    const Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    return date.ok() ? std::optional<Date>(date) : std::nullopt;
}

// The rows of a logged check, read again; empty when the file is gone, has
// changed, or cannot be read now.
bool read_rows_again(CheckRecord& record, const CustomerBook& customers, OcrMode ocr) {
    if (!record.sha256 || !record.check_date || record.error) return false;
    const std::filesystem::path file = path_from_utf8(record.file);
    try {
        if (file_sha256(file) != *record.sha256) return false;
    } catch (const std::exception&) {
        return false;
    }
    // The logged threshold decides, whatever the customer list says today.
    const CustomerBook none;
    const bool threshold = record.threshold_days.has_value();
    const auto checks = run_checks({file}, *record.check_date, threshold ? customers : none,
                                   threshold ? record.threshold_days : std::nullopt, ocr);
    const FileCheck& check = checks.front();
    if (!check.ok() || !check.result || !check.document) return false;
    record.rows = history::detail::history_rows(*check.document, *check.result);
    record.document_date = check.document->doc_date;
    record.po = check.document->po;
    if (const auto customer = customers.get(check.document->customer)) record.customer_name = customer->name;
    return true;
}

}  // namespace

namespace history::detail {

std::optional<CheckRecord> record_from_log_line(const std::string& text, const std::string& host) {
    json line;
    try {
        line = json::parse(text);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (!line.is_object()) return std::nullopt;
    const auto time = text_field(line, "time");
    const auto file = text_field(line, "file");
    const auto day = time ? day_of_iso_time(*time) : std::nullopt;
    if (!time || !file || !day) return std::nullopt;
    CheckRecord r;
    r.time = *time;
    r.day = *day;
    r.user = text_field(line, "user").value_or("");
    r.host = host;
    r.mode = text_field(line, "mode").value_or("");
    r.event = text_field(line, "event").value_or("check");
    r.file = *file;
    r.sha256 = text_field(line, "sha256");
    if (const auto it = line.find("size"); it != line.end() && it->is_number_integer()) r.size = it->get<std::int64_t>();
    r.document_no = text_field(line, "document_no");
    r.customer_no = text_field(line, "customer_no");
    if (const auto date = text_field(line, "check_date")) {
        try {
            r.check_date = parse_check_date(*date);
        } catch (const std::invalid_argument&) {
        }
    }
    if (const auto it = line.find("threshold_days"); it != line.end() && it->is_number_integer()) {
        r.threshold_days = it->get<int>();
    }
    r.threshold_source = text_field(line, "threshold_source").value_or("none");
    if (const auto verdict = text_field(line, "verdict")) {
        if (*verdict == verdict_word(Verdict::pass)) r.verdict = Verdict::pass;
        if (*verdict == verdict_word(Verdict::attention)) r.verdict = Verdict::attention;
    }
    r.source = text_field(line, "source");
    if (const auto it = line.find("ocr_confidence"); it != line.end() && it->is_number()) {
        r.ocr_confidence = it->get<double>();
    }
    r.stamped_copy = text_field(line, "stamped_copy");
    r.stamped_sha256 = text_field(line, "stamped_sha256");
    r.error = text_field(line, "error");
    return r;
}

}  // namespace history::detail

RebuildOutcome rebuild_history(HistoryStore& store, const CustomerBook& customers, OcrMode ocr,
                               const std::optional<std::filesystem::path>& log) {
    const std::filesystem::path path = log ? *log : check_log_path();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the check log " + path_to_utf8(path));
    const std::string user = platform::user_name();
    const std::string host = platform::host_name();
    RebuildOutcome outcome;
    std::vector<CheckRecord> records;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty()) continue;
        auto record = history::detail::record_from_log_line(line, host);
        if (!record) {
            ++outcome.damaged_lines;
            continue;
        }
        // The log's line number keeps two checks of one second apart, and a
        // second rebuild replaces them rather than adding them again.
        record->key = "log:" + user + "@" + host + ":" + std::to_string(number);
        record->user = user;
        if (record->verdict && !read_rows_again(*record, customers, ocr)) ++outcome.without_rows;
        records.push_back(std::move(*record));
    }
    if (in.bad()) throw std::runtime_error("cannot read the check log " + path_to_utf8(path));
    outcome.checks = store.replace_checks_of(user, host, records);
    return outcome;
}

}  // namespace kestrova
