#pragma once
// The print agent: a background process without a visible window that claims
// every finished print job from the spool folder, checks, stamps and prints it
// (one at a time, off the window thread), says the outcome in a toast and opens
// the window on a document that needs attention. It can also pick up new
// certificates saved to watched folders (Downloads), and announces a newer
// release once a day.
//
// All toolkit work, timers and the watchers run on the thread that runs the
// event loop. The job in work and the update check run on the window layer's
// background helper, which hands their outcomes back on that thread.

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/printer/job.hpp"
#include "core/printer/spool.hpp"
#include "core/updater/updater.hpp"

class QWidget;

namespace kestrova::gui {

inline constexpr int AGENT_POLL_MS = 700;
inline constexpr int JOB_DONE_POLL_MS = 10;  // while a job is in work
inline constexpr int WATCHER_REFRESH_MS = 30000;
inline constexpr int FIRST_UPDATE_CHECK_MS = 60000;
inline constexpr int UPDATE_CHECK_INTERVAL_MS = 86400000;
inline constexpr int UPDATE_RESULT_POLL_MS = 200;
inline constexpr int JOB_TOAST_MS = 12000;
inline constexpr int UPDATE_TOAST_MS = 15000;

// Starts the desktop window on the files, detached; a failure is ignored.
void open_window_on(const std::vector<std::filesystem::path>& files);

struct PrintAgentOptions {
    std::optional<std::filesystem::path> spool;           // default: spool_dir()
    std::optional<std::filesystem::path> customers_path;  // default: the per-user file
    std::optional<std::filesystem::path> settings_path;   // default: the per-user file
    int poll_ms = AGENT_POLL_MS;
    bool notify = true;
    PrintBackend print_backend;  // empty: the system's printing
    // Opens the window on files; empty switches the feature off.
    std::function<void(const std::vector<std::filesystem::path>&)> open_gui = open_window_on;
    std::function<void(const JobOutcome&)> on_outcome;
    // Asks the release feed for a newer release than this program.
    std::function<std::optional<updater::Release>()> check_update = [] {
        return updater::check_for_update();
    };
    double settle_seconds = 1.0;  // how long a print file must keep its size
};

class PrintAgent : public QObject {
    Q_OBJECT

  public:
    explicit PrintAgent(PrintAgentOptions options = {});
    ~PrintAgent() override;

    // Schedules the first poll cycle and, when check_updates is on, the first
    // update check.
    void start();
    // start(), then the event loop until close(); returns the loop's code.
    int run();
    // Stops polling and ends run().
    void close();
    // True from a job's claim until its outcome has been said.
    bool busy() const { return job_in_work_; }
    // Drives the agent from outside its event loop until no job is in work and
    // the spool folder holds no candidates, or the time is up.
    void pump_until_idle(double timeout_seconds = 60.0);

    const std::vector<JobOutcome>& processed() const { return processed_; }
    const std::filesystem::path& spool() const { return spool_; }
    const printer::DownloadWatcher* download_watcher() const { return download_watcher_.get(); }
    const std::optional<updater::Release>& available_update() const { return available_update_; }
    // Runs the update check now (the timers call this once a day).
    void update_check();
    // Reads the watched folders from the settings again (every 30 s by timer).
    void refresh_download_watcher();

    bool check_updates = true;

  private:
    void poll();
    void poll_files();
    void start_job(const std::filesystem::path& job);
    void finish(JobOutcome outcome);
    void show_update(std::optional<updater::Release> release);
    void report_problem(const std::string& text);

    PrintAgentOptions options_;
    std::filesystem::path spool_;
    std::filesystem::path customers_path_;
    std::filesystem::path settings_path_;
    printer::SpoolWatcher watcher_;
    std::unique_ptr<printer::DownloadWatcher> download_watcher_;
    bool job_in_work_ = false;             // at most one job at a time
    std::optional<JobOutcome> ended_job_;  // its outcome, until it is said
    bool update_checking_ = false;
    std::vector<JobOutcome> processed_;
    std::optional<updater::Release> available_update_;
    std::string last_problem_;

    std::unique_ptr<QWidget> root_;
    QTimer poll_timer_;
    QTimer refresh_timer_;
    QTimer update_timer_;
    bool closed_ = false;
};

// The toast of a finished job: style and icon by its case.
void show_job_toast(const JobOutcome& outcome, std::string_view icon_for_all = {});

// "--print-agent": one agent per spool folder; a second one returns 0 at once.
int print_agent_mode(const std::vector<std::string>& args);

}  // namespace kestrova::gui
