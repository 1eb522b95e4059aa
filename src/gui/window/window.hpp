#pragma once
// The main window of the desktop mode: the header with its commands, the
// Files, Check and Results cards, the status line and the verdict bar. It is
// the coordinator of the cards: each card shows and edits its own part and
// says what happened through its signals; the window runs the commands (see
// WindowActions), the check and the stamping, and owns the user's settings
// and customer book while it is open. The printer dialog takes a copy of the
// settings and hands back what it applied, which the window keeps and saves;
// the customers dialog edits the window's own book and saves each change, so
// that a change applies to the next check even when saving failed.
//
// Everything here runs on the window thread. A check runs on one background
// thread (run_in_background) that publishes its progress and its result whole.

#include <QMainWindow>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/controller.hpp"
#include "core/customers/customers.hpp"
#include "core/settings/settings.hpp"
#include "core/updater/updater.hpp"
#include "gui/outside_services.hpp"
#include "gui/prompts.hpp"
#include "gui/style/fonts.hpp"

class QAction;
class QLabel;
class QMimeData;

namespace kestrova::gui {

class CheckCard;
class FilesCard;
class ResultsTable;
class WindowActions;

// The verdict bar's text while there are no results.
inline constexpr const char* IDLE_TEXT = "Open one or more CoC PDFs and press Run Check.";

class KestrovaApp : public QMainWindow {
    Q_OBJECT

  public:
    // Builds the window with the given files, or the per-user customers and
    // settings files by default. Does not show it.
    explicit KestrovaApp(std::optional<std::filesystem::path> customers_path = std::nullopt,
                         std::optional<std::filesystem::path> settings_path = std::nullopt,
                         WindowPrompts prompts = {}, OutsideServices services = {});
    ~KestrovaApp() override;

    int px(double length) const;
    // The settings and customer book in use; the dialogs edit these.
    const CustomerBook& customers() const { return *customers_; }
    CustomerBook& customers() { return *customers_; }
    const Settings& settings() const { return settings_; }
    Settings& settings() { return settings_; }
    const std::filesystem::path& settings_path() const { return settings_path_; }
    const std::filesystem::path& customers_path() const { return customers_path_; }
    int logical_screen_width() const;
    QFont font_title() const { return fonts_.title; }
    QFont font_bold() const { return fonts_.bold; }
    QFont font_small() const { return fonts_.small; }
    bool dnd_available() const { return dnd_available_; }

    // Adds the PDFs named (and the PDFs directly inside named folders); returns
    // how many were new. Warns when nothing usable came.
    int add_files(const QStringList& names, bool warn = true);
    // Adds and, when something new was added, starts a check.
    void open_files_and_check(const QStringList& names);
    const std::vector<std::filesystem::path>& paths() const;

    // Processes window events until the running check has ended or the time
    // is up. For code that drives the window without a user.
    void wait_until_idle(double timeout_seconds = 120.0);
    bool busy() const { return busy_; }

    // Looks for a newer release on a background thread and reports on the
    // window thread: a found release opens the update dialog; none (also
    // offline) shows "Up to date" when `manual`, nothing otherwise. Unasked
    // checks pass over the version the user chose to skip. Checks run
    // independently of one another.
    void check_for_updates(bool manual = true);
    const WindowPrompts& prompts() const { return prompts_; }
    const OutsideServices& services() const { return services_; }

    // Where checks are logged (default: check_log_path()).
    void set_check_log(std::filesystem::path path) { check_log_ = std::move(path); }
    // Where checks are recorded for searching (default: history_location()).
    void set_history(std::string location) { history_ = std::move(location); }
    const std::optional<std::string>& history() const { return history_; }

    // The results of the last check, in file-list order.
    const std::vector<FileCheck>& checks() const;
    // Shows results as the end of a check does: the table, the verdict bar
    // and the stamp command (no error box).
    void show_results(std::vector<FileCheck> checks);

    // The command of that object name (see WINDOW_ACTIONS); null for another.
    QAction* action(const char* name) const;
    // The cards and bars, for tests and the screenshot program.
    FilesCard* files_card() const { return files_; }
    CheckCard* check_card() const { return check_; }
    ResultsTable* results_table() const { return results_; }
    QLabel* verdict_bar() const { return verdict_bar_; }
    QLabel* status_line() const { return status_line_; }
    QLabel* wordmark() const { return wordmark_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Files dragged over a text field are taken by the window, not pasted.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* build_header();
    void bind_actions();
    void set_initial_geometry();
    void show_customers_warning();
    void toggle_theme();
    void open_customers();
    void open_printer_settings();
    void open_history();
    void open_about();
    void open_pdfs();
    void on_update_result(const updater::FeedCheck& result, bool manual);

    void run_check();
    void set_busy(bool busy, int total = 0);
    void finish_check(std::vector<FileCheck> checks, std::optional<std::string> log_failure);
    void apply_stamp();
    std::vector<std::pair<const FileCheck*, std::filesystem::path>> ask_stamp_targets(
        const std::vector<const FileCheck*>& checks);
    void update_summary();
    void reset_results();
    void add_dropped(const QMimeData* dropped);

    void save_settings_now();
    void report_log_failure(const std::string& failure);

    WindowPrompts prompts_;
    OutsideServices services_;
    std::filesystem::path settings_path_;
    Settings settings_;
    std::filesystem::path customers_path_;
    std::shared_ptr<CustomerBook> customers_;
    std::string customers_error_;
    Fonts fonts_;

    bool busy_ = false;
    bool dnd_available_ = false;
    std::optional<std::filesystem::path> check_log_;
    std::optional<std::string> history_;
    bool log_failure_reported_ = false;

    WindowActions* actions_ = nullptr;
    FilesCard* files_ = nullptr;
    CheckCard* check_ = nullptr;
    ResultsTable* results_ = nullptr;
    QLabel* status_line_ = nullptr;
    QLabel* verdict_bar_ = nullptr;
    QLabel* wordmark_ = nullptr;
};

}  // namespace kestrova::gui
