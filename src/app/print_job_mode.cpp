/*
 * Runs one print job from the command line and records its outcome. print_job_mode loads the
 * customer book and settings, calls process_job and prints the outcome. It then logs the outcome
 * through log_job_outcome, which other modes call with their own mode word.
 */
#include <iostream>

#include "app/cli.hpp"
#include "app/modes.hpp"
#include "core/check_log/check_log.hpp"
#include "core/common/paths.hpp"
#include "core/customers/customers.hpp"
#include "core/history/history.hpp"
#include "core/printer/job.hpp"
#include "core/settings/settings.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::app {

void log_job_outcome(const JobOutcome& outcome, const std::string& mode) {
    CheckLogContext context;
    context.mode = mode;
    context.check_date = today();
    context.input = outcome.job_path;
    context.stamped = outcome.stamped_path;
    if (const auto failure = append_check_log(outcome.check, context)) {
        // Said once, on the error stream; the check itself stands.
        static bool said = false;
        if (!said) std::cerr << "kestrova: " << *failure << '\n';
        said = true;
    }
    if (const auto failure = record_check_history(outcome.check, context)) {
        // This flag is separate from the log's, so a log failure and a history failure are each
        // reported once per process.
        static bool said = false;
        if (!said) std::cerr << "kestrova: " << *failure << '\n';
        said = true;
    }
}

int print_job_mode(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << "usage: --print-job <pdf>\n";
        return EXIT_USAGE;
    }
    const CustomerBook customers = CustomerBook::load(default_customers_path());
    const Settings settings = load_settings(default_settings_path());
    // Only the first argument is used; any further ones are ignored.
    const JobOutcome outcome = process_job(path_from_utf8(args.front()), customers, settings);
    std::cout << outcome.title() << '\n' << outcome.message() << '\n';
    log_job_outcome(outcome, "print-job");
    return outcome.success() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kestrova::app
