/*
 * Carries one print job from check to printer. process_job runs the checks, renames the job file
 * after its document number and the local time, writes a stamped copy to the output folder and,
 * when print_stamped is set, prints that copy on the printer chosen by resolve_target_printer.
 * Each stage records into one JobOutcome, whose title and message turn its fields into the text
 * the user sees. A failed check returns before the rename, and a stamped-copy failure returns
 * before printing.
 */
#include "core/printer/job.hpp"

#include <chrono>
#include <cstdlib>

#include "core/common/paths.hpp"
#include "core/version.hpp"
#include "platform/known_folders.hpp"
#include "core/printer/printer_output.hpp"
#include "core/printer/spool.hpp"
#include "core/text/utf8.hpp"

namespace kestrova {
namespace fs = std::filesystem;

std::optional<Verdict> JobOutcome::verdict() const {
    // A failed check, or one without a result, has no verdict.
    if (!ok() || !check.result) return std::nullopt;
    return check.result->verdict;
}

std::string JobOutcome::title() const {
    if (!ok()) return "Printed document was not checked";
    return "Kestrova: " + std::string(verdict_word(*verdict()));
}

std::string JobOutcome::message() const {
    // For a failed check: the file name, then the error text, or an empty line when there is none.
    if (!ok()) return path_to_utf8(job_path.filename()) + "\n" + check.error.value_or("");
    std::string out = summarize({check}).text() + "\n" + check.customer_text();
    if (stamped_path) out += "\nStamped copy: " + path_to_utf8(*stamped_path);
    // printed_to takes precedence, so a print error is shown only when nothing was printed.
    if (printed_to) {
        out += "\nPrinted on: " + *printed_to;
    } else if (print_error) {
        out += "\nNot printed: " + *print_error;
    }
    return out;
}

fs::path default_output_dir() {
    return platform::home_folder() / "Documents" / APP_DIR_NAME;
}

fs::path output_dir(const Settings& settings) {
    return settings.print_output_dir.empty() ? default_output_dir()
                                             : fs::path(settings.print_output_dir);
}

// Choice order: a non-virtual configured target, then a non-virtual default, then the single real
// printer; with an empty target, a virtual default and two real printers the result is nullopt.
std::optional<std::string> resolve_target_printer(const Settings& settings) {
    const std::string target = text::trim(settings.print_target);
    if (!target.empty() && !printer::leads_to_virtual_printer(target)) return target;
    if (auto d = printer::default_printer(); d && !printer::leads_to_virtual_printer(*d)) return d;
    std::vector<std::string> real;
    for (const auto& p : printer::list_printers()) {
        if (!printer::leads_to_virtual_printer(p)) real.push_back(p);
    }
    if (real.size() == 1) return real.front();
    return std::nullopt;
}

namespace {

std::string message_of(const std::exception& e) {
    return e.what();
}

}  // namespace

JobOutcome process_job(const fs::path& job, const CustomerBook& customers, const Settings& settings,
                       const PrintBackend& print_backend, std::optional<Date> check_date) {
    const Date date = check_date ? *check_date : today();
    // One file goes in, so front() is its check; the ocr_fallback setting maps to automatic OCR or
    // none.
    FileCheck check = run_checks({job}, date, customers, std::nullopt,
                                 settings.ocr_fallback ? OcrMode::automatic : OcrMode::never, true)
                          .front();
    JobOutcome outcome{job, std::move(check), {}, {}, {}};
    if (!outcome.check.ok()) return outcome;

    // The number as read can hold characters a file name cannot ("/", ":").
    const std::string doc_no = printer::file_name_part(outcome.check.result->doc_no);
    try {
        // Dots separate hour and minute because ":" cannot appear in file names.
        const std::string time =
            format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H.%M");
        const fs::path renamed =
            printer::unique_path(job.parent_path() /
                                 path_from_utf8("CoC " + doc_no + " - printed " + time + ".pdf"));
        fs::rename(job, renamed);
        // Both paths follow the rename, so the stamped copy and the message use the new name.
        outcome.check.path = renamed;
        outcome.job_path = renamed;
    } catch (const fs::filesystem_error&) {
        // The file keeps its name; the stamped copy is still made from it.
    }

    const fs::path out_dir = output_dir(settings);
    // Outside any try, so a failure to create the output folder reaches the caller.
    fs::create_directories(out_dir);
    try {
        const fs::path target =
            printer::unique_path(out_dir / path_from_utf8("CoC " + doc_no + " - CHECKED.pdf"));
        outcome.stamped_path = stamp_checked_copy(outcome.check, settings.checked_by, {}, target);
    } catch (const std::exception& e) {
        // Printing is skipped when no stamped copy exists.
        outcome.stamped_path.reset();
        outcome.print_error = "could not create the stamped copy (" + message_of(e) + ")";
        return outcome;
    }

    if (settings.print_stamped && outcome.stamped_path) {
        std::optional<std::string> target;
        try {
            target = resolve_target_printer(settings);
        } catch (const std::exception&) {
            // An error while listing printers counts the same as finding no printer.
            target.reset();
        }
        if (!target) {
            outcome.print_error = "no printer to print on; choose a target printer in Printer settings";
            return outcome;
        }
        try {
            // An empty backend falls back to the system print path; callers can pass their own.
            if (print_backend) {
                print_backend(*outcome.stamped_path, *target);
            } else {
                printer::send_to_printer(*outcome.stamped_path, *target);
            }
            // Set only after the print call returns without throwing.
            outcome.printed_to = *target;
        } catch (const std::exception& e) {
            outcome.print_error = "printing on " + *target + " failed (" + message_of(e) + ")";
        }
    }
    return outcome;
}

}  // namespace kestrova
