#include <iostream>

#include "app/cli.hpp"
#include "app/modes.hpp"
#include "core/common/paths.hpp"
#include "core/customers/customers.hpp"
#include "core/printer/job.hpp"
#include "core/settings/settings.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::app {

int print_job_mode(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << "usage: --print-job <pdf>\n";
        return EXIT_USAGE;
    }
    const CustomerBook customers = CustomerBook::load(default_customers_path());
    const Settings settings = load_settings(default_settings_path());
    const JobOutcome outcome = process_job(path_from_utf8(args.front()), customers, settings);
    std::cout << outcome.title() << '\n' << outcome.message() << '\n';
    return outcome.success() ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kestrova::app
