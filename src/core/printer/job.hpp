#pragma once
// One printed document: checked, renamed, saved as a stamped copy in the output
// folder and, when the user wants it, printed on a real printer. Everything
// that happened is reported in one JobOutcome.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/controller.hpp"
#include "core/customers/customers.hpp"
#include "core/settings/settings.hpp"

namespace kestrova {

// Prints a PDF on the named printer; failures are exceptions with a message.
using PrintBackend =
    std::function<void(const std::filesystem::path& pdf, const std::string& printer)>;

struct JobOutcome {
    std::filesystem::path job_path;  // the document's new name after a successful check
    FileCheck check;
    std::optional<std::filesystem::path> stamped_path;
    std::optional<std::string> printed_to;
    std::optional<std::string> print_error;

    bool ok() const { return check.ok(); }
    std::optional<Verdict> verdict() const;
    // "Printed document was not checked", or "Kestrova: {verdict}".
    std::string title() const;
    // The lines the user sees, joined with '\n'.
    std::string message() const;
    // ok and nothing went wrong with the stamped copy or printing.
    bool success() const { return ok() && !print_error; }
};

// "Documents/Tarvik Kestrova" in the user's home folder (platform::home_folder:
// HOME, else the user database; the user profile folder on Windows).
std::filesystem::path default_output_dir();
// The settings' print_output_dir when not empty, else default_output_dir().
std::filesystem::path output_dir(const Settings& settings);

// The real printer for stamped copies, never the virtual one: the configured
// target, else the system default, else the only other installed printer.
std::optional<std::string> resolve_target_printer(const Settings& settings);

// Processes one job. Never throws for the job's own failures; only a failure to
// create the output folder reaches the caller.
JobOutcome process_job(const std::filesystem::path& job, const CustomerBook& customers,
                       const Settings& settings, const PrintBackend& print_backend = {},
                       std::optional<Date> check_date = std::nullopt);

}  // namespace kestrova
