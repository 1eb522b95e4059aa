/*
 * Writes the usage text and the version line for the help and version modes. help_mode loads the
 * settings only to show where stamped copies go. It fills the file list from the default path
 * functions. A history location that cannot be found shows its error text in place of the
 * location, so help does not fail on it.
 */
#include <iostream>

#include "app/cli.hpp"
#include "app/modes.hpp"
#include "core/check_log/check_log.hpp"
#include "core/common/paths.hpp"
#include "core/customers/customers.hpp"
#include "core/history/history.hpp"
#include "core/printer/job.hpp"
#include "core/printer/spool.hpp"
#include "core/settings/settings.hpp"
#include "core/version.hpp"

namespace kestrova::app {
namespace {

// history_location may throw. Its message is returned as the line's text, so the rest of the help
// still prints.
std::string history_location_text() {
    try {
        return without_password(history_location());
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

int help_mode(const std::vector<std::string>&) {
    // An exception from load_settings leaves help_mode before anything is written, and dispatch
    // reports it. Help then prints nothing on standard output.
    const Settings settings = load_settings(default_settings_path());
    // The whole text is one stream expression. Each path function is called left to right as its
    // line is reached, and its result is converted with path_to_utf8.
    std::cout << APP_NAME << ' ' << VERSION
              << " - checks the expiry dates in Certificates of Conformity (CoC PDFs)\n"
                 "and saves copies stamped PASS or ATTENTION.\n"
                 "\n"
                 "Usage:\n"
                 "  kestrova [FILE|FOLDER]...      open the window; check the PDFs named\n"
                 "  kestrova --print-job FILE      check, stamp and print one printed document\n"
                 "  kestrova --print-agent         run the print agent (one per spool folder)\n"
                 "  kestrova --submit FILE...      hand PDFs to the print agent, or check them here\n"
                 "  kestrova --selftest            check that this installation is complete\n"
                 "  kestrova --report [--json|--csv] [--date DD/MM/YYYY] FILE...\n"
                 "                                 check and write the results as JSON or CSV\n"
                 "  kestrova --history [--batch B] [--material M] [--vendor V] [--document D]\n"
                 "                     [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--json|--csv]\n"
                 "                                 search the checked batches\n"
                 "  kestrova --history --vendors [--from ...] [--to ...]   per vendor\n"
                 "  kestrova --history --rebuild   fill the check history from the check log\n"
                 "  kestrova --help | --version\n"
                 "\n"
                 "Files:\n"
                 "  customer list     "
              << path_to_utf8(default_customers_path())
              << "\n"
                 "  settings          "
              << path_to_utf8(default_settings_path())
              << "\n"
                 "  spool folder      "
              << path_to_utf8(printer::spool_dir())
              << "\n"
                 "  stamped copies    "
              << path_to_utf8(output_dir(settings))
              << " (print jobs; the window asks)\n"
                 "  check log         "
              << path_to_utf8(check_log_path())
              << "\n"
                 "  check history     "
              << history_location_text()
              << "\n"
                 "\n"
                 "Environment: KESTROVA_CUSTOMERS (customer list; settings beside it),\n"
                 "KESTROVA_SPOOL, KESTROVA_TESSERACT, TESSDATA_PREFIX, KESTROVA_UPDATE_URL,\n"
                 "KESTROVA_HISTORY (the check history: a file, or a postgresql:// address).\n"
                 "Exit status: 0 success, 1 a failed check, print or self-test, 2 a usage error.\n";
    // The result is always EXIT_OK once the text is written, and the arguments are ignored.
    return EXIT_OK;
}

int version_mode(const std::vector<std::string>&) {
    // Only the name and version are printed; parse_cli hands this mode no arguments.
    std::cout << APP_NAME << ' ' << VERSION << '\n';
    return EXIT_OK;
}

}  // namespace kestrova::app
