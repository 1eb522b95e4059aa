/*
 * Turns PDF files into per-file verdicts and writes stamped copies. run_checks copies each file
 * into a private temporary folder with private_copy, hashes the copy, reads only that copy, looks
 * the customer up, evaluates expiry and builds display rows with build_rows; every failure becomes
 * that FileCheck's error text. summarize folds the readable checks of a run into one banner.
 * stamp_checked_copy needs a FileCheck from run_checks: it copies the file again and stamps only
 * if the new copy's hash equals the check's sha256.
 */
#include "core/controller/controller.hpp"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <memory>
#include <typeinfo>

#include "core/check_log/check_log.hpp"
#include "core/common/paths.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/text/regex.hpp"
#include "core/text/utf8.hpp"
#include "platform/private_files.hpp"

namespace kestrova {
namespace {

// The name of an exception's kind, for failures that carry no message.
std::string kind_name(const std::type_info& type) {
    // A status of 0 means demangling worked; otherwise the raw name from type_info is returned.
    // The buffer is freed with std::free because __cxa_demangle allocates it with malloc.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

// Prefix for every failure that is not the parser's own error.
std::string unreadable(const std::string& detail) {
    return "Could not read the file as a PDF: " + detail;
}

}  // namespace

// With an override of 10 and a listed customer, the text names the customer, the manual threshold
// and the list's threshold after "list says"; an unlisted number with no override ends with "no
// threshold, expired only".
std::string FileCheck::customer_text() const {
    if (!customer_no) return "";
    std::string text = customer ? customer->name + " (" + *customer_no + ")"
                                : "Customer " + *customer_no + " not on list";
    if (threshold_override) {
        text += " - threshold " + threshold_text(*threshold_override);
        text += customer ? " (manual; list says " + threshold_text(customer->threshold_days) + ")"
                         : " (manual)";
    } else if (customer) {
        text += " - threshold " + threshold_text(customer->threshold_days);
    } else {
        text += " - no threshold, expired only";
    }
    if (ocr()) {
        const std::optional<double>& confidence = result->ocr_confidence;
        // A confidence of 0 or no confidence at all gives only the plain OCR note. Worked example:
        // 86.5 shows as 86% and 87.5 as 88%.
        if (confidence && *confidence != 0) {
            // nearbyint rounds an exact half to the even neighbour.
            text += " - text read by OCR (" +
                    std::to_string(static_cast<long long>(std::nearbyint(*confidence))) +
                    "% confidence)";
        } else {
            text += " - text read by OCR";
        }
    }
    return text;
}

std::string Summary::text() const {
    // ATTENTION joins the lines from flag_lines with "; ", in the order flag_lines gives them.
    if (verdict == Verdict::pass) return "PASS - all " + std::to_string(total) + " batches ok";
    std::string out = "ATTENTION - ";
    const auto lines = flag_lines(expired, below_threshold, total, flagged_items);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "; ";
        out += lines[i];
    }
    return out;
}

Date parse_check_date(std::string_view typed) {
    static const text::Regex shape("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$");
    const std::string trimmed = text::trim(typed);
    // The input is trimmed before the anchored match. "3/7/2024" gives day 3, month 7, year 2024;
    // "31/02/2024" matches but fails date.ok(). The group widths keep stoi within range.
    if (const auto m = shape.search(trimmed)) {
        auto number = [&](std::size_t group) { return std::stoi(std::string(m->group(group))); };
        const Date date{std::chrono::year{number(3)},
                        std::chrono::month{static_cast<unsigned>(number(2))},
                        std::chrono::day{static_cast<unsigned>(number(1))}};
        // Year 0 passes chrono's ok(), so "0000" is refused here by the year check.
        if (date.ok() && number(3) > 0) return date;
    }
    // The quoted text is the input as typed, before trimming.
    throw std::invalid_argument("Invalid check date " + quoted_form(typed) +
                                " \u2014 expected DD/MM/YYYY");
}

namespace controller::detail {

std::optional<int> days_left(const std::optional<Date>& expiry, const Date& check_date) {
    if (!expiry) return std::nullopt;
    // The difference is in whole days. An expiry of 1/3/2024 with a check date of 28/2/2024 gives
    // 2, because of 29 February; an expiry before the check date gives a negative number.
    return static_cast<int>((std::chrono::sys_days{*expiry} - std::chrono::sys_days{check_date}).count());
}

std::vector<ResultRow> build_rows(const CocDocument& doc, const CheckResult& result) {
    // The vendor of each batch's first listing.
    std::map<std::pair<std::string, std::string>, std::string> vendors;
    for (const auto& item : doc.items) {
        for (const auto& material : item.materials) {
            for (const auto& batch : material.batches) {
                // try_emplace keeps the first listing of each batch and material pair. A batch
                // without a vendor is stored as "".
                vendors.try_emplace({batch.batch_no, material.code}, batch.vendor.value_or(""));
            }
        }
    }
    std::vector<ResultRow> rows;
    for (std::size_t i = 0; i < doc.items.size(); ++i) {
        const CocItem& item = doc.items[i];
        const std::string serial = item.serial_number.value_or("");
        // A batch gives one row under each item whose code appears in its item_codes. Items that
        // share a code each get the same batch rows. Each item's own row comes after its batch
        // rows.
        for (const BatchStatus& b : result.batch_statuses) {
            bool consumed = false;
            for (const auto& code : b.item_codes) consumed = consumed || code == item.item_code;
            if (!consumed) continue;
            auto vendor = vendors.find({b.batch_no, b.material_code});
            rows.push_back(ResultRow{item.item_code, serial,
                                     text::trim(b.material_code + " " + b.material_description),
                                     b.batch_no, vendor == vendors.end() ? "" : vendor->second,
                                     b.expiry_date, days_left(b.expiry_date, result.check_date),
                                     b.status});
        }
        // Item statuses are matched to items by index. An item past the end of item_statuses gets
        // its status from status_for, computed on the spot.
        const ItemStatus* own = i < result.item_statuses.size() ? &result.item_statuses[i] : nullptr;
        rows.push_back(ResultRow{item.item_code, serial, "(item exp date)", "", "", item.exp_date,
                                 days_left(item.exp_date, result.check_date),
                                 own ? own->status : expiry::detail::status_for(
                                                         item.exp_date, result.check_date,
                                                         result.threshold_days)});
    }
    return rows;
}

std::optional<std::filesystem::path> private_copy(const std::filesystem::path& path,
                                                   std::optional<TempFolder>& folder) {
    // A private folder that cannot be made is this machine's failure, said as
    // it is; a file that cannot be copied is the file's.
    folder.emplace("kestrova-check-");
    try {
        // The copy keeps the file's name: messages about it name the file.
        const std::filesystem::path copy = folder->path() / path.filename();
        platform::copy_to_new_private_file(path, copy, coc_parser::MAX_PDF_BYTES);
        return copy;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace controller::detail

std::vector<FileCheck> run_checks(const std::vector<std::filesystem::path>& paths,
                                  const Date& check_date, const CustomerBook& customers,
                                  std::optional<int> threshold_override, OcrMode ocr,
                                  bool require_all_pages) {
    // This is checked before the loop, so a bad override reads no file at all.
    if (threshold_override && *threshold_override < 0) {
        throw std::invalid_argument("threshold_override must be >= 0");
    }
    std::vector<FileCheck> checks;
    checks.reserve(paths.size());
    for (const auto& path : paths) {
        FileCheck check;
        check.path = path;
        check.threshold_override = threshold_override;
        try {
            // The folder is scoped to this file's try block, so each copy is removed after its
            // file is handled.
            std::optional<TempFolder> folder;
            const std::optional<std::filesystem::path> copy = controller::detail::private_copy(path, folder);
            if (copy) {
                // sha256 and size stay empty when there is no copy. stamp_checked_copy refuses
                // such a check.
                check.sha256 = file_sha256(*copy);
                check.size = std::filesystem::file_size(*copy);
            }
            // A file that cannot be copied is read where it lies, only for the
            // reason it cannot be read; should that reading succeed (the file
            // came back meanwhile), it has no bytes to stand on.
            const CocDocument doc = parse_coc(copy ? *copy : path, ocr, TextEngine::both, require_all_pages);
            if (!copy) throw std::runtime_error("the file changed while it was read");
            check.customer_no = doc.customer;
            check.customer = customers.get(doc.customer);
            // The threshold is the override, else the listed customer's threshold, else absent.
            check.result = check_expiry(doc, check_date, check.threshold_days());
            check.rows = controller::detail::build_rows(doc, *check.result);
            check.document = std::make_shared<const CocDocument>(doc);
        } catch (const CocParseError& e) {
            // The parser's own errors keep their text unprefixed.
            check.error = e.what();
        } catch (const std::exception& e) {
            const std::string message = e.what();
            // An exception with an empty message is reported by its demangled type name.
            check.error = unreadable(message.empty() ? kind_name(typeid(e)) : message);
        } catch (...) {
            check.error = unreadable("unknown error");
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

Summary summarize(const std::vector<FileCheck>& checks) {
    Summary s;
    for (const auto& check : checks) {
        // Failed checks add nothing to the summary, not even their batches. Two readable files
        // with 10 and 4 batches and nothing flagged give "PASS - all 14 batches ok".
        if (!check.ok() || !check.result) continue;
        const CheckResult& r = *check.result;
        if (r.verdict == Verdict::attention) s.verdict = Verdict::attention;
        auto count = [&](Status status) {
            // A status missing from counts counts as 0.
            auto it = r.counts.find(status);
            return it == r.counts.end() ? std::size_t{0} : it->second;
        };
        s.expired += count(Status::expired);
        s.below_threshold += count(Status::below_threshold);
        s.total += r.batch_statuses.size();
        s.flagged_items += r.flagged_items.size();
    }
    return s;
}

StampInfo build_stamp_info(const CheckResult& result, const std::string& checked_by) {
    auto count = [&](Status status) {
        auto it = result.counts.find(status);
        return it == result.counts.end() ? std::size_t{0} : it->second;
    };
    StampInfo info;
    info.verdict = result.verdict;
    info.check_date = result.check_date;
    info.threshold_days = result.threshold_days;
    info.expired_count = count(Status::expired);
    info.below_threshold_count = count(Status::below_threshold);
    info.total_batches = result.batch_statuses.size();
    info.flagged_items = result.flagged_items.size();
    info.checked_by = checked_by;
    // The stamp notes OCR only when the text was read by OCR.
    info.ocr = result.source == Source::ocr;
    return info;
}

bool is_checked_copy(const std::filesystem::path& path) {
    // "order - CHECKED.pdf" has the stem "order - CHECKED", which matches; "order - checked.pdf"
    // does not.
    return path_to_utf8(path.filename().stem()).ends_with(CHECKED_SUFFIX);
}

std::filesystem::path stamp_output_path(const std::filesystem::path& input) {
    // "/x/order.pdf" becomes "/x/order - CHECKED.pdf". The suffix is appended through UTF-8 text.
    return input.parent_path() /
           path_from_utf8(path_to_utf8(input.filename().stem()) + CHECKED_SUFFIX + ".pdf");
}

std::optional<std::filesystem::path> stamp_checked_copy(
    const FileCheck& check, const std::string& checked_by,
    const std::function<bool(const std::filesystem::path&)>& confirm_overwrite,
    const std::optional<std::filesystem::path>& out_path) {
    namespace fs = std::filesystem;
    // A stamped copy is refused before anything is read or written.
    if (is_checked_copy(check.path)) {
        throw std::invalid_argument(path_to_utf8(check.path.filename()) +
                                    " is already a stamped copy; open the original PDF to stamp "
                                    "it again");
    }
    if (!check.result) throw std::invalid_argument("only a readable check can be stamped");
    // An empty out_path counts as none, so the default name is used.
    const fs::path target = out_path && !out_path->empty() ? *out_path : stamp_output_path(check.path);
    std::error_code ec;
    // With the error_code overloads, a target that cannot be examined reads as absent or not
    // equivalent, and stamping goes on.
    if (fs::exists(target, ec)) {
        if (fs::equivalent(target, check.path, ec)) {
            throw std::invalid_argument(
                "The stamped copy cannot overwrite the original PDF; choose another name");
        }
        // Without a callback an existing target is overwritten without asking.
        if (confirm_overwrite && !confirm_overwrite(target)) return std::nullopt;
    }
    std::optional<TempFolder> folder;
    const std::optional<fs::path> copy = controller::detail::private_copy(check.path, folder);
    // An empty sha256 means the checked file was never copied, so there are no bytes to compare
    // with.
    if (!copy || check.sha256.empty() || file_sha256(*copy) != check.sha256) {
        throw std::invalid_argument(CHANGED_SINCE_CHECK);
    }
    // The stamp is made from the private copy just hashed, not from check.path. The folder is
    // removed when this function returns.
    stamp_pdf(*copy, target, build_stamp_info(*check.result, checked_by));
    return target;
}

std::array<std::string, RESULT_COLUMN_COUNT> row_cells(const ResultRow& row) {
    // The array must follow ResultColumn order, which row_cells' indexing relies on. Days left
    // prints as a plain integer, for example -3.
    return {row.item,
            row.serial,
            row.material,
            row.batch,
            row.vendor,
            row.expiry_date ? format_date(*row.expiry_date) : std::string(),
            row.days_left ? std::to_string(*row.days_left) : std::string(),
            std::string(status_word(row.status))};
}

}  // namespace kestrova
