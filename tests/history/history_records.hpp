#pragma once
// Check records made by hand, for the store's tests: a few rows with the
// vendor, batch, status and days that a test needs, the rest plausible.

#include <atomic>
#include <string>
#include <vector>

#include "core/history/history.hpp"

namespace kestrova::testing {

struct RowSpec {
    std::string vendor;
    std::string batch;
    Status status = Status::ok;
    std::optional<int> days_left;
};

inline CheckRecord history_record_with(const std::vector<RowSpec>& rows, Verdict verdict = Verdict::pass,
                                       const std::string& key_prefix = "test") {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now();
    CheckRecord r;
    r.key = key_prefix + "-" + std::to_string(counter++);
    r.time = format_local_time(now, "%Y-%m-%dT%H:%M:%S+00:00");
    r.day = local_date(now);
    r.user = "inspector";
    r.host = "desk";
    r.mode = "agent";
    r.file = "/spool/job.pdf";
    r.sha256 = std::string(64, 'a');
    r.document_no = "3029895";
    r.check_date = local_date(now);
    r.threshold_days = 90;
    r.threshold_source = "customer list";
    r.verdict = verdict;
    r.source = "text";
    for (const RowSpec& spec : rows) {
        HistoryBatchRow row;
        row.item_code = "4410021";
        row.material_code = "1002345";
        row.material_description = "Aluminium alloy bar";
        row.batch_no = spec.batch;
        row.vendor = spec.vendor;
        row.days_left = spec.days_left;
        if (spec.days_left) {
            row.expiry = Date{std::chrono::sys_days{r.day} + std::chrono::days{*spec.days_left}};
        }
        row.status = spec.status;
        r.rows.push_back(row);
    }
    return r;
}

}  // namespace kestrova::testing
