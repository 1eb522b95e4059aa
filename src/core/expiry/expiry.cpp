#include "core/expiry/expiry.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace kestrova {

namespace expiry::detail {

Status status_for(const std::optional<Date>& expiry_date, const Date& check_date,
                       std::optional<int> threshold_days) {
    if (!expiry_date) {
        return Status::ok;
    }
    // Whole days from the check date to the expiry date. std::chrono::days has a
    // 64-bit count here, so no threshold up to INT_MAX can overflow the sum.
    using std::chrono::sys_days;
    const auto days_left = (sys_days{*expiry_date} - sys_days{check_date}).count();
    if (days_left < 0) {
        return Status::expired;
    }
    if (threshold_days && days_left <= *threshold_days) {
        return Status::below_threshold;
    }
    return Status::ok;
}

}  // namespace expiry::detail

namespace {

// What the walk over the document remembers for one (batch number, material
// code) key until every listing has been seen.
struct BatchAccumulator {
    std::string batch_no;
    std::string material_code;
    std::string material_description;
    std::optional<Date> expiry_date;
    std::vector<std::string> item_codes;
};

void add_consumer(std::vector<std::string>& item_codes, const std::string& item_code) {
    for (const std::string& known : item_codes) {
        if (known == item_code) {
            return;
        }
    }
    item_codes.push_back(item_code);
}

// The unique batches of `doc` in order of first listing.
std::vector<BatchAccumulator> collect_batches(const CocDocument& doc) {
    std::vector<BatchAccumulator> batches;
    std::map<std::pair<std::string, std::string>, std::size_t> index_of;  // key -> position
    for (const CocItem& item : doc.items) {
        for (const Material& material : item.materials) {
            for (const Batch& row : material.batches) {
                auto [it, first_listing] =
                    index_of.try_emplace({row.batch_no, material.code}, batches.size());
                if (first_listing) {
                    batches.push_back(
                        {row.batch_no, material.code, material.description, row.expiry_date, {}});
                } else {
                    BatchAccumulator& known = batches[it->second];
                    // The earliest present date wins; a missing one never replaces it.
                    if (row.expiry_date &&
                        (!known.expiry_date || *row.expiry_date < *known.expiry_date)) {
                        known.expiry_date = row.expiry_date;
                    }
                }
                add_consumer(batches[it->second].item_codes, item.item_code);
            }
        }
    }
    return batches;
}

}  // namespace

CheckResult check_expiry(const CocDocument& doc, const Date& check_date,
                         std::optional<int> threshold_days) {
    if (threshold_days && *threshold_days < 0) {
        throw std::invalid_argument("threshold_days must be >= 0");
    }

    CheckResult result;
    result.doc_no = doc.doc_no;
    result.check_date = check_date;
    result.threshold_days = threshold_days;
    result.counts = {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 0}};
    result.source = doc.source;
    result.ocr_confidence = doc.ocr_confidence;

    for (BatchAccumulator& batch : collect_batches(doc)) {
        const Status status =
            expiry::detail::status_for(batch.expiry_date, check_date, threshold_days);
        ++result.counts[status];
        BatchStatus entry{std::move(batch.item_codes),
                          std::move(batch.material_code),
                          std::move(batch.material_description),
                          std::move(batch.batch_no),
                          batch.expiry_date,
                          status};
        if (entry.status != Status::ok) {
            result.flagged_batches.push_back(entry);
        }
        result.batch_statuses.push_back(std::move(entry));
    }

    for (const CocItem& item : doc.items) {
        ItemStatus entry{item.item_code, item.serial_number, item.exp_date,
                         expiry::detail::status_for(item.exp_date, check_date, threshold_days)};
        if (entry.status != Status::ok) {
            result.flagged_items.push_back(entry);
        }
        result.item_statuses.push_back(std::move(entry));
    }

    const bool flagged = !result.flagged_batches.empty() || !result.flagged_items.empty();
    result.verdict = flagged ? Verdict::attention : Verdict::pass;
    return result;
}

}  // namespace kestrova
