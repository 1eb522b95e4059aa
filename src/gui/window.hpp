#pragma once
// The main window of the desktop mode: header, the Files, Check and Results
// cards, the status line and the verdict bar. It owns the user's settings and
// customer book while it is open; its dialogs edit the same objects.
//
// Everything here runs on the window thread. A check runs on one background
// thread that publishes its progress and its result whole (see CheckJob); the
// window polls it with timers and reads the result only after the thread has
// said it is done.

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/dates.hpp"
#include "core/controller/controller.hpp"
#include "core/customers/customers.hpp"
#include "core/printer/job.hpp"
#include "core/settings/settings.hpp"
#include "core/updater/updater.hpp"

class QCheckBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTreeView;
class QTreeWidget;
class QWidget;

namespace kestrova::gui {

class DateEntry;
class ResultsModel;
class ThresholdField;
class ToggleSwitch;

// The verdict bar's text while there are no results.
inline constexpr const char* IDLE_TEXT = "Open one or more CoC PDFs and press Run Check.";

// The questions and choosers the window and its dialogs put to their user, and
// the few calls that reach outside the program (a viewer, a new process, the
// printer, the download site). Each member left empty gets the standard box,
// dialog or call; tests put their own in. Message boxes and choosers open over
// the modal dialog in front, else over the window.
struct WindowPrompts {
    // Message boxes, each with a title and a text.
    std::function<void(const QString& title, const QString& text)> information;
    std::function<void(const QString& title, const QString& text)> warning;
    std::function<void(const QString& title, const QString& text)> error;
    // A yes/no question; true for yes.
    std::function<bool(const QString& title, const QString& text)> ask_yes_no;
    // Several files to open; empty when cancelled.
    std::function<QStringList(const QString& title, const QString& folder,
                              const QString& filters)>
        open_files;
    // One existing file to open; empty when cancelled.
    std::function<QString(const QString& title, const QString& folder, const QString& filters)>
        open_file_name;
    // One file to save, the dialog asking before it replaces a file; empty when
    // cancelled.
    std::function<QString(const QString& title, const QString& folder,
                          const QString& proposed_name, const QString& filters)>
        save_file;
    // An existing folder; empty when cancelled.
    std::function<QString(const QString& title, const QString& folder)> choose_folder;
    // Opens a file with the system's viewer.
    std::function<void(const std::filesystem::path& path)> open_file;

    // Starts the print agent as a process of its own (app::launch_agent).
    // Throws std::system_error when it cannot be started.
    std::function<void()> start_agent;
    // Prints the stamped copy of the printer dialog's test (send_to_printer).
    PrintBackend print_backend;

    // The update site (see core/updater/updater.hpp for each contract). The
    // check (look_for_update) runs on a background thread, the download on
    // another; both must be safe to call there.
    std::function<updater::FeedCheck()> check_for_update;
    std::function<bool()> can_install_here;
    std::function<std::filesystem::path(const updater::Release& release,
                                        const updater::ProgressFunction& progress)>
        download;
    std::function<void(const std::filesystem::path& installer)> install;
    std::function<void()> open_download_page;
};

// The prompts with every empty member filled with its standard box, dialog or
// call. Boxes and choosers open over the application's modal dialog in front
// when there is one, else over `owner`.
WindowPrompts complete_prompts(WindowPrompts prompts, QWidget* owner);

// The keyboard shortcuts of the main window as the About dialog lists them:
// the keys, and what they do.
struct Shortcut {
    const char* keys;
    const char* wording;
};
inline constexpr Shortcut SHORTCUTS[] = {
    {"Ctrl+O", "Open CoC PDFs"},
    {"F5", "Run Check"},
    {"Ctrl+S", "Apply Stamp and Save"},
    {"Ctrl+K", "Customers and thresholds"},
    {"Ctrl+H", "Check history"},
    {"Ctrl+P", "Printer settings"},
    {"Ctrl+F", "Search results"},
    {"Ctrl+D", "Toggle dark mode"},
    {"Ctrl+Q", "Quit"},
};

// One update check, shared by the window and its thread. The thread stores
// `release` and then sets `done`; the window reads `release` only after it
// has seen `done`.
struct UpdateCheckJob {
    std::atomic<bool> done{false};
    updater::FeedCheck result;
};

// A running check, shared by the window and its thread. The thread writes
// `progress` before each file and `result` once, then sets `finished`; the
// window reads `result` only after it has seen `finished`.
struct CheckJob {
    std::vector<std::filesystem::path> paths;
    Date check_date;
    std::shared_ptr<const CustomerBook> customers;
    std::optional<int> threshold_override;
    OcrMode ocr = OcrMode::never;

    std::optional<std::filesystem::path> check_log;  // default: check_log_path()
    std::optional<std::string> history;  // default: history_location()
    std::optional<std::string> log_failure;  // why the check log or history could not be written

    std::atomic<std::size_t> progress{0};
    std::atomic<bool> finished{false};
    std::optional<std::vector<FileCheck>> result;  // absent when the thread failed
};

class KestrovaApp : public QMainWindow {
    Q_OBJECT

  public:
    // Builds the window with the given files, or the per-user customers and
    // settings files by default. Does not show it.
    explicit KestrovaApp(std::optional<std::filesystem::path> customers_path = std::nullopt,
                         std::optional<std::filesystem::path> settings_path = std::nullopt,
                         WindowPrompts prompts = {});
    ~KestrovaApp() override;

    int px(double length) const;
    const CustomerBook& customers() const { return *customers_; }
    CustomerBook& customers() { return *customers_; }
    Settings& settings() { return settings_; }
    const std::filesystem::path& settings_path() const { return settings_path_; }
    const std::filesystem::path& customers_path() const { return customers_path_; }
    int logical_screen_width() const;
    const QFont& font_title() const;
    const QFont& font_bold() const;
    const QFont& font_small() const;
    bool dnd_available() const { return dnd_available_; }

    // Files card: adds the PDFs named (and the PDFs directly inside named
    // folders); returns how many were new. Warns when nothing usable came.
    int add_files(const QStringList& names, bool warn = true);
    // Adds and, when something new was added, starts a check.
    void open_files_and_check(const QStringList& names);
    const std::vector<std::filesystem::path>& paths() const { return paths_; }

    // Check card: the custom threshold, or absent when the switch is off.
    // Throws std::invalid_argument "Custom threshold must be a whole number of
    // days >= 0." for a switched-on field that is not a whole number.
    std::optional<int> threshold_override() const;
    // Processes window events until the running check has ended or the time
    // is up. For code that drives the window without a user.
    void wait_until_idle(double timeout_seconds = 120.0);
    bool busy() const { return static_cast<bool>(worker_); }

    // Looks for a newer release on a background thread and reports on the
    // window thread: a found release opens the update dialog; none (also
    // offline) shows "Up to date" when `manual`, nothing otherwise. Unasked
    // checks pass over the version the user chose to skip. Checks run
    // independently of one another.
    void check_for_updates(bool manual = true);
    // The prompts and outside calls the window and its dialogs use.
    const WindowPrompts& prompts() const { return prompts_; }

    // Where checks are logged (default: check_log_path()).
    void set_check_log(std::filesystem::path path) { check_log_ = std::move(path); }
    // Where checks are recorded for searching (default: history_location()).
    void set_history(std::string location) { history_ = std::move(location); }
    const std::optional<std::string>& history() const { return history_; }

    // The results of the last check, in file-list order.
    const std::vector<FileCheck>& checks() const { return checks_; }
    // Shows results as the end of a check does: the table, the verdict bar
    // and the stamp button (no error box).
    void show_results(std::vector<FileCheck> checks);

    // The widgets tests and the screenshot program look at.
    struct Parts {
        QLabel* verdict_bar;
        QLabel* status_line;
        QLabel* files_count;
        QLabel* drop_hint;
        QTreeWidget* file_list;
        DateEntry* check_date;
        QLineEdit* checked_by;
        ToggleSwitch* custom_threshold;
        ThresholdField* threshold;
        QPushButton* run_check;
        QPushButton* apply_stamp;
        QPushButton* open_button;
        QPushButton* remove_button;
        QPushButton* clear_button;
        QPushButton* customers_button;
        QPushButton* history_button;
        QPushButton* printer_button;
        QPushButton* theme_button;
        QPushButton* about_button;
        QProgressBar* progress;
        QLabel* progress_text;
        QLineEdit* filter;
        QLabel* filter_placeholder;
        QPushButton* filter_clear;
        ToggleSwitch* flagged_only;
        QLabel* rows_label;
        QTreeView* results;
        ResultsModel* results_model;
        QLabel* wordmark;
        QWidget* check_actions;
        QGridLayout* check_grid;
    };
    const Parts& parts() const { return ui_; }
    bool check_actions_wide() const { return check_actions_wide_; }

    // Actions, as the buttons and shortcuts run them.
    void run_check() { on_run_check(); }
    void apply_stamp() { on_apply_stamp(); }
    void toggle_theme() { on_toggle_theme(); }
    void open_customers() { on_customers(); }
    void open_printer_settings() { on_printer(); }
    void open_about() { on_about(); }
    void open_history() { on_history(); }
    void sort_by(const std::string& column) { on_sort(column); }
    void remove_selected_files() { on_remove_files(); }
    void clear_files() { on_clear_files(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Frame.
    void build_header(QWidget* header);
    void build_files_card(QGroupBox* card);
    void build_check_card(QGroupBox* card);
    void build_results_card(QGroupBox* card);
    void bind_shortcuts();
    void apply_theme_colors();
    void on_toggle_theme();
    void set_initial_geometry();
    void show_customers_warning();
    void on_customers();
    void on_printer();
    void on_about();
    void on_history();
    void poll_update_check(const std::shared_ptr<UpdateCheckJob>& job, bool manual);
    void on_update_result(const updater::FeedCheck& result, bool manual);

    // Files card.
    void on_open();
    void on_remove_files();
    void on_clear_files();
    void refresh_files();
    void place_drop_hint();
    void set_drop_highlight(bool on);

    // Check card.
    void on_run_check();
    void poll_worker();
    void set_busy(bool busy, int total = 0);
    void on_custom_threshold_toggle(bool on);
    void on_check_card_resized();

    // Results card.
    void refresh_results(bool fit_columns = false);
    void fit_result_columns();
    void on_sort(const std::string& column);
    void on_results_double_click(const QModelIndex& index);
    void on_search_changed();
    void update_search_hint();
    void update_summary();
    void reset_results();

    // Stamping.
    std::vector<std::pair<const FileCheck*, std::filesystem::path>> ask_stamp_targets(
        const std::vector<const FileCheck*>& checks);
    void on_apply_stamp();

    void save_settings_now();
    void report_log_failure(const std::string& failure);

    WindowPrompts prompts_;
    std::filesystem::path settings_path_;
    Settings settings_;
    std::filesystem::path customers_path_;
    std::shared_ptr<CustomerBook> customers_;
    std::string customers_error_;

    std::vector<std::filesystem::path> paths_;
    std::vector<FileCheck> checks_;
    std::shared_ptr<CheckJob> worker_;
    std::optional<std::string> sort_column_;
    bool sort_descending_ = false;
    bool check_actions_wide_ = true;
    bool dnd_available_ = false;
    std::optional<std::filesystem::path> check_log_;
    std::optional<std::string> history_;
    bool log_failure_reported_ = false;

    std::unique_ptr<QFont> font_title_, font_bold_, font_small_;
    Parts ui_{};
};

}  // namespace kestrova::gui
