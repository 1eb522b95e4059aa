#include "gui/agent/submit.hpp"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <system_error>

#include "app/cli.hpp"
#include "app/modes.hpp"
#include "core/common/paths.hpp"
#include "core/common/temp_folder.hpp"
#include "core/customers/customers.hpp"
#include "core/print_agent/agent_lock.hpp"
#include "core/printer/spool.hpp"
#include "core/settings/settings.hpp"
#include "core/version.hpp"
#include "gui/application.hpp"
#include "gui/modes.hpp"
#include "gui/agent/print_agent.hpp"
#include "gui/widgets/toast.hpp"

namespace kestrova::gui {

namespace {

// True when this user's agent holds the lock of `spool` and the folder is one
// it watches: private to the user and already there.
bool agent_serves(const std::filesystem::path& spool) {
    if (!agent_is_running(spool)) return false;
    try {
        return printer::prepare_spool_folder(spool);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int submit_files(const std::vector<std::string>& args, const SubmitOptions& options) {
    std::vector<std::filesystem::path> files;
    for (const std::string& arg : args) {
        const auto path = path_from_utf8(arg);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) files.push_back(path);
    }
    if (files.empty()) {
        std::cerr << "usage: --submit <pdf> [<pdf> ...]\n";
        return app::EXIT_USAGE;
    }
    // The running agent takes only ".pdf" files of its own user's spool
    // folder; anything it would never pick up is checked here, so that no
    // file is left where nothing will check it.
    const std::filesystem::path spool = options.spool ? *options.spool : printer::spool_dir();
    if (agent_serves(spool)) {
        std::vector<std::filesystem::path> here;
        for (const auto& file : files) {
            if (printer::is_job_name(file)) {
                printer::submit_job(file, spool);
            } else {
                here.push_back(file);
            }
        }
        if (here.empty()) return app::EXIT_OK;
        files = std::move(here);
    }

    // An unreadable customer list is not caught here: the command line says
    // what is wrong with it.
    const CustomerBook customers =
        CustomerBook::load(options.customers_path ? *options.customers_path : default_customers_path());
    const Settings settings =
        load_settings(options.settings_path ? *options.settings_path : default_settings_path());

    QWidget root;
    root.setWindowTitle(QString::fromUtf8(APP_NAME));
    root.hide();

    std::vector<JobOutcome> outcomes;
    {
        TempFolder copies("kestrova-print-");
        for (const auto& file : files) {
            const auto copy = printer::submit_job(file, copies.path());
            outcomes.push_back(process_job(copy, customers, settings, options.print_backend));
            // The log names the user's own file, which the copy stands for.
            JobOutcome logged = outcomes.back();
            logged.job_path = file;
            app::log_job_outcome(logged, "submit");
        }
    }
    bool all_ok = true;
    for (const JobOutcome& outcome : outcomes) {
        show_job_toast(outcome, "printer");
        // Also on the command line, for a run from a terminal or a script.
        std::cout << outcome.title() << '\n' << outcome.message() << "\n\n";
        all_ok = all_ok && outcome.ok();
    }
    std::cout.flush();
    if (options.outcomes != nullptr) *options.outcomes = outcomes;

    QEventLoop linger;
    QTimer::singleShot(options.linger_ms, &linger, &QEventLoop::quit);
    linger.exec();
    return all_ok ? app::EXIT_OK : app::EXIT_FAILED;
}

int submit_mode(const std::vector<std::string>& args) {
    // The usage error needs no toolkit; everything else shows toasts.
    bool any_file = false;
    for (const std::string& arg : args) {
        std::error_code ec;
        any_file = any_file || std::filesystem::is_regular_file(path_from_utf8(arg), ec);
    }
    if (any_file) {
#ifdef _WIN32
        ensure_application(false);
#else
        ensure_application(qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
#endif
        QApplication::setQuitOnLastWindowClosed(false);
    }
    return submit_files(args);
}

}  // namespace kestrova::gui
