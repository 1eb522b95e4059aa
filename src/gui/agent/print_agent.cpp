#include "gui/agent/print_agent.hpp"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <iostream>
#include <chrono>
#include <thread>

#include "app/cli.hpp"
#include "app/launch.hpp"
#include "app/modes.hpp"
#include "core/common/paths.hpp"
#include "core/customers/customers.hpp"
#include "core/print_agent/agent_lock.hpp"
#include "core/settings/settings.hpp"
#include "core/version.hpp"
#include "gui/application.hpp"
#include "gui/background.hpp"
#include "gui/style/branding.hpp"
#include "gui/widgets/toast.hpp"
#include "gui/to_qstring.hpp"

namespace kestrova::gui {

namespace {

// A job that could not be checked, with the reason it gives.
JobOutcome failed_job(const std::filesystem::path& job, std::string reason) {
    JobOutcome failed;
    failed.job_path = job;
    failed.check.path = job;
    failed.check.error = std::move(reason);
    return failed;
}

}  // namespace

void open_window_on(const std::vector<std::filesystem::path>& files) {
    try {
        app::launch_gui(files);
    } catch (const std::exception&) {
        // A window that cannot be started is not the agent's failure.
    }
}

void show_job_toast(const JobOutcome& outcome, std::string_view icon_for_all) {
    const char* style = "danger";
    std::string_view icon = "exclamation-octagon-fill";
    if (!outcome.ok()) {
        style = "warning";
        icon = "exclamation-triangle-fill";
    } else if (outcome.verdict() == Verdict::pass) {
        style = "success";
        icon = "check-circle-fill";
    }
    if (!icon_for_all.empty()) icon = icon_for_all;
    show_toast(to_qstring(outcome.title()), to_qstring(outcome.message()), style, icon, JOB_TOAST_MS);
}

PrintAgent::PrintAgent(PrintAgentOptions options)
    : options_(std::move(options)),
      spool_(options_.spool ? *options_.spool : printer::spool_dir()),
      customers_path_(options_.customers_path ? *options_.customers_path : default_customers_path()),
      settings_path_(options_.settings_path ? *options_.settings_path : default_settings_path()),
      watcher_(spool_, options_.settle_seconds) {
    // Refuses a spool folder that other users may write into; one that does
    // not exist yet is watched once the print server has made it.
    printer::prepare_spool_folder(spool_);

    root_ = std::make_unique<QWidget>();
    root_->setWindowTitle(QStringLiteral("%1 print agent").arg(QString::fromUtf8(APP_NAME)));
    root_->hide();
    const QIcon icon(branding::icon_photo(64));
    root_->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    poll_timer_.setSingleShot(true);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(); });
    refresh_timer_.setInterval(WATCHER_REFRESH_MS);
    connect(&refresh_timer_, &QTimer::timeout, this, [this] { refresh_download_watcher(); });
    update_timer_.setSingleShot(true);
    connect(&update_timer_, &QTimer::timeout, this, [this] { update_check(); });

    refresh_download_watcher();
    refresh_timer_.start();
}

PrintAgent::~PrintAgent() = default;

void PrintAgent::start() {
    closed_ = false;
    poll_timer_.start(options_.poll_ms);
    if (check_updates) update_timer_.start(FIRST_UPDATE_CHECK_MS);
}

int PrintAgent::run() {
    start();
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

void PrintAgent::close() {
    closed_ = true;
    poll_timer_.stop();
    refresh_timer_.stop();
    update_timer_.stop();
    root_.reset();
    QApplication::quit();
}

void PrintAgent::poll() {
    if (closed_) return;
    try {
        poll_files();
        if (!last_problem_.empty()) last_problem_.clear();
    } catch (const std::exception& e) {
        report_problem(e.what());
    } catch (...) {
        report_problem("unknown failure");
    }
    // While a job is in work the folder waits: the job's end claims the next
    // one at once.
    if (!closed_ && !job_in_work_) poll_timer_.start(options_.poll_ms);
}

void PrintAgent::poll_files() {
    if (job_in_work_) {
        if (!ended_job_) return;
        JobOutcome outcome = std::move(*ended_job_);
        ended_job_.reset();
        job_in_work_ = false;
        finish(std::move(outcome));
        // The next job, if one is ready, is taken at once.
    }
    std::optional<std::filesystem::path> job;
    if (printer::prepare_spool_folder(spool_)) job = watcher_.claim();
    for (const auto& foreign : watcher_.take_foreign_files()) {
        // Said once per file; the file is left where it is.
        if (options_.notify) {
            show_toast(QStringLiteral("A file in your spool folder is not yours"),
                       QStringLiteral("%1 is not a file of your own (another user's, or a link); it is not checked, stamped or moved.")
                           .arg(QString::fromStdString(path_to_utf8(foreign.filename()))),
                       "warning", "exclamation-triangle-fill", JOB_TOAST_MS);
        }
    }
    if (!job && download_watcher_) {
        if (const auto saved = download_watcher_->claim()) {
            // Only certificates are taken; anything else is left alone
            // without a word (the watcher never reports it again).
            if (printer::looks_like_coc(*saved)) printer::submit_job(*saved, spool_);
        }
    }
    if (job) start_job(*job);
}

// One job at a time, off the window thread. Settings and customers are read
// afresh, so changes made in the window apply from the next job on. The
// outcome is logged on the worker, as soon as the job is done; a job that
// throws is a failed job, logged here when its end is seen.
void PrintAgent::start_job(const std::filesystem::path& job) {
    job_in_work_ = true;
    // Looked at often, so that the next job starts the moment this one is
    // done rather than at the next poll of the folder.
    const int look_ms = std::min(JOB_DONE_POLL_MS, options_.poll_ms);
    run_in_background(
        this, PollTimes{look_ms, look_ms},
        [job, customers_path = customers_path_, settings_path = settings_path_, backend = options_.print_backend] {
            const Settings settings = load_settings(settings_path);
            // A customer list that cannot be read fails the job with its
            // reason: checking without the customers' thresholds could pass a
            // certificate that one of them would not accept.
            const CustomerBook customers = CustomerBook::load(customers_path);
            JobOutcome outcome = process_job(job, customers, settings, backend);
            app::log_job_outcome(outcome, "agent");
            return outcome;
        },
        [this, job](Outcome<JobOutcome> ended) {
            if (ended.value) {
                ended_job_ = std::move(*ended.value);
            } else {
                ended_job_ = failed_job(job, ended.error && !ended.error->empty() ? *ended.error : "unknown failure");
                app::log_job_outcome(*ended_job_, "agent");
            }
            // Said, and the next job claimed, in this same turn; a stopped
            // agent keeps the outcome until it is started again.
            if (!closed_) poll();
        });
}

void PrintAgent::finish(JobOutcome outcome) {
    processed_.push_back(outcome);
    if (options_.notify) show_job_toast(outcome);
    const Settings settings = load_settings(settings_path_);
    if (outcome.ok() && outcome.verdict() == Verdict::attention && settings.print_open_attention &&
        options_.open_gui) {
        try {
            options_.open_gui({outcome.job_path});
        } catch (...) {
            // Opening the window is a convenience; its failure is ignored.
        }
    }
    if (options_.on_outcome) options_.on_outcome(outcome);
}

// A failure of the agent's own file work (a spool folder that vanished or
// cannot be listed, a received folder that cannot be made, a copy that
// failed): said once in a toast, then again only when it changes, and the
// polling goes on so the agent recovers by itself once the cause is gone.
void PrintAgent::report_problem(const std::string& text) {
    if (text == last_problem_) return;
    last_problem_ = text;
    if (options_.notify) {
        show_toast(QStringLiteral("The print agent cannot reach its folders"), to_qstring(text), "warning",
                   "exclamation-triangle-fill", JOB_TOAST_MS);
    }
}

void PrintAgent::refresh_download_watcher() {
    try {
        const auto folders = printer::watched_folders(load_settings(settings_path_));
        if (folders.empty()) {
            download_watcher_.reset();
        } else if (!download_watcher_ || download_watcher_->folders() != folders) {
            download_watcher_ = std::make_unique<printer::DownloadWatcher>(folders);
        }
    } catch (const std::exception& e) {
        report_problem(e.what());
    }
}

void PrintAgent::update_check() {
    if (load_settings(settings_path_).update_check && !update_checking_ && options_.check_update) {
        update_checking_ = true;
        run_in_background(this, PollTimes{UPDATE_RESULT_POLL_MS, UPDATE_RESULT_POLL_MS}, options_.check_update,
                          [this](Outcome<std::optional<updater::Release>> outcome) {
                              update_checking_ = false;
                              // A failed check is no newer release; a closed agent says nothing.
                              if (!closed_) show_update(outcome.value ? std::move(*outcome.value) : std::nullopt);
                          });
    }
    if (!closed_) update_timer_.start(UPDATE_CHECK_INTERVAL_MS);
}

void PrintAgent::show_update(std::optional<updater::Release> release) {
    available_update_ = std::move(release);
    if (available_update_ && options_.notify) {
        show_toast(QStringLiteral("%1 %2 is available").arg(QString::fromUtf8(APP_NAME), to_qstring(available_update_->version)),
                   QStringLiteral("Open %1 to install the update.").arg(QString::fromUtf8(APP_NAME)), "info",
                   "download", UPDATE_TOAST_MS);
    }
}

void PrintAgent::pump_until_idle(double timeout_seconds) {
    QElapsedTimer clock;
    clock.start();
    const auto limit = static_cast<qint64>(timeout_seconds * 1000);
    while (clock.elapsed() < limit) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!job_in_work_ && watcher_.candidates().empty()) break;
        QThread::msleep(20);
    }
    QApplication::processEvents();
}

int print_agent_mode(const std::vector<std::string>&) {
    // A probe (agent_is_running, from a window or a submission) holds the lock
    // for a moment too; an agent starting in that moment must not take it for
    // a running agent and end. A lock held for longer than a few tries is an
    // agent's. A lock that cannot be tried at all is said, never taken for a
    // running agent.
    AgentLock lock;
    bool acquired = false;
    try {
        acquired = lock.acquire();
        for (int attempt = 1; !acquired && attempt < 5; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            acquired = lock.acquire();
        }
    } catch (const std::exception& e) {
        std::cerr << "The print agent cannot start: " << e.what() << '\n';
        return app::EXIT_FAILED;
    }
    if (!acquired) return app::EXIT_OK;  // this user's agent already serves this spool folder
    // Without a display the agent still checks, stamps and prints; only its
    // toasts have nowhere to show.
    const bool headless = qEnvironmentVariableIsEmpty("DISPLAY") &&
                          qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                          qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#ifdef _WIN32
    ensure_application(false);
#else
    ensure_application(headless);
#endif
    int code = app::EXIT_OK;
    try {
        PrintAgent agent;
        code = agent.run();
    } catch (const std::runtime_error& e) {
        // A spool folder the agent refuses: said, and the agent ends.
        lock.release();
        std::cerr << e.what() << '\n';
        return app::EXIT_FAILED;
    } catch (...) {
        lock.release();
        throw;
    }
    lock.release();
    return code;
}

}  // namespace kestrova::gui
