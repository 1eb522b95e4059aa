// Running a check from the window: the inputs read from the Check card, the
// files read one after another on a background thread that publishes which
// one it reads, and the results shown whole when it has ended.
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>

#include "core/check_log/check_log.hpp"
#include "core/common/paths.hpp"
#include "core/history/history.hpp"
#include "gui/background.hpp"
#include "gui/style/theme.hpp"
#include "gui/to_qstring.hpp"
#include "gui/window/check_card.hpp"
#include "gui/window/files_card.hpp"
#include "gui/window/results_table.hpp"
#include "gui/window/window.hpp"
#include "gui/window/window_actions.hpp"

namespace kestrova::gui {
namespace {

// How often the window looks at a running check.
constexpr PollTimes CHECK_POLL{50, 100};

// What the background check gives: every file's check, and why the check log
// or the history could not be written, when that happened.
struct CheckRun {
    // For each path in order, as many checks as run_checks returned for it.
    std::vector<FileCheck> checks;
    // Only the first failure is kept, whether it came from the log or the history.
    std::optional<std::string> log_failure;
};

}  // namespace

void KestrovaApp::run_check() {
    // A repeated F5 during a check does nothing; the action is disabled then as well.
    if (busy_) return;
    if (paths().empty()) {
        prompts_.warning(QStringLiteral("No files"), QStringLiteral("Open one or more CoC PDF files first."));
        return;
    }
    Date date;
    try {
        // A bad date returns before the results are cleared, so the previous results stay shown.
        date = parse_check_date(check_->check_date_text().toStdString());
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Invalid date"), QString::fromUtf8(e.what()));
        return;
    }
    std::optional<int> override;
    try {
        override = check_->threshold_override();
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Invalid threshold"), QString::fromUtf8(e.what()));
        return;
    }
    // A valid override is also kept in the settings here; nothing saves them at this point.
    if (override) settings_.custom_threshold_days = *override;
    // Cleared before the thread starts, so stamping stays off until new results arrive.
    reset_results();

    // The worker gets its own copy, so edits to the file list during the check do not reach it.
    const std::vector<std::filesystem::path> paths = this->paths();
    // Index of the file being read, shared with the polling lambda; the release store pairs with
    // the acquire load.
    auto progress = std::make_shared<std::atomic<std::size_t>>(0);
    const OcrMode ocr = settings_.ocr_fallback ? OcrMode::automatic : OcrMode::never;
    // The Customers command is disabled while busy, so the shared book is not edited during the
    // check.
    std::shared_ptr<const CustomerBook> customers = customers_;
    // Captures only values, not this, because it runs off the window thread; the log and history
    // locations are fixed at start.
    auto work = [paths, date, customers, override, ocr, progress, log = check_log_, history = history_] {
        CheckRun run;
        run.checks.reserve(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // Stored before reading, so with three files the progress shows 0, 1, 2 and never 3.
            progress->store(i, std::memory_order_release);
            // One path per call, so progress moves between files.
            for (auto& check : run_checks({paths[i]}, date, *customers, override, ocr)) {
                CheckLogContext context;
                context.mode = "window";
                context.check_date = date;
                // A log or history failure is remembered but never stops the check.
                if (auto failure = append_check_log(check, context, log)) {
                    if (!run.log_failure) run.log_failure = std::move(failure);
                }
                if (auto failure = record_check_history(check, context, history)) {
                    if (!run.log_failure) run.log_failure = std::move(failure);
                }
                run.checks.push_back(std::move(check));
            }
        }
        return run;
    };
    auto show_progress = [this, paths, progress] {
        // The clamp keeps the index valid; paths is non-empty by the guard above, so size() - 1
        // does not wrap.
        const std::size_t done = std::min(progress->load(std::memory_order_acquire), paths.size() - 1);
        check_->show_progress(done, to_qstring(paths[done].filename()));
    };
    set_busy(true, static_cast<int>(paths.size()));
    // Shows the first file at once instead of waiting for the first poll.
    show_progress();
    run_in_background(
        this, CHECK_POLL, std::move(work),
        [this](Outcome<CheckRun> outcome) {
            // An unexpected failure inside the pipeline leaves no results at all.
            CheckRun run = outcome.value ? std::move(*outcome.value) : CheckRun{};
            finish_check(std::move(run.checks), std::move(run.log_failure));
        },
        show_progress);
}

void KestrovaApp::finish_check(std::vector<FileCheck> checks, std::optional<std::string> log_failure) {
    // Leaving the busy state first re-enables the commands before any modal error box opens.
    set_busy(false);
    show_results(std::move(checks));
    if (log_failure) report_log_failure(*log_failure);

    QStringList failures;
    // Reads the results back from the table, since the vector was moved into it.
    for (const FileCheck& check : this->checks()) {
        if (!check.ok()) {
            failures << to_qstring(check.path.filename()) + QStringLiteral(":\n") + to_qstring(*check.error);
        }
    }
    if (!failures.isEmpty()) {
        // One box names every failed file, separated by blank lines.
        prompts_.error(QStringLiteral("Some files could not be checked"), failures.join(QStringLiteral("\n\n")));
    }
}

void KestrovaApp::report_log_failure(const std::string& failure) {
    // Once per window, in the status line: the checks themselves stand.
    if (log_failure_reported_) return;
    log_failure_reported_ = true;
    // Appended after a middle dot, keeping the existing status text; the tooltip holds the failure
    // alone.
    status_line_->setText(status_line_->text() + QStringLiteral("  \u00b7  ") + to_qstring(failure));
    status_line_->setToolTip(to_qstring(failure));
}

void KestrovaApp::show_results(std::vector<FileCheck> checks) {
    results_->show_checks(std::move(checks));
    update_summary();
    const auto& shown = this->checks();
    // Stamping needs at least one readable check; an empty list disables it.
    actions_->set_available("apply_stamp",
                            std::any_of(shown.begin(), shown.end(), [](const FileCheck& c) { return c.ok(); }));
}

void KestrovaApp::set_busy(bool busy_now, int total) {
    busy_ = busy_now;
    actions_->set_busy(busy_now);
    check_->set_busy(busy_now, total);
    if (busy_now) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

// Events are processed every 20 ms so the background completion callback can run on this thread
// and clear busy_.
void KestrovaApp::wait_until_idle(double timeout_seconds) {
    QDeadlineTimer deadline(static_cast<qint64>(timeout_seconds * 1000));
    while (busy_ && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    // One last pass delivers events posted while the check finished.
    QApplication::processEvents();
}

void KestrovaApp::update_summary() {
    const auto& checks = this->checks();
    // An empty list also counts as having no readable results.
    const bool readable = std::any_of(checks.begin(), checks.end(), [](const FileCheck& c) { return c.ok(); });
    if (!readable) {
        verdict_bar_->setText(QStringLiteral("No readable results."));
        set_style_word(verdict_bar_, "secondary");
        return;
    }
    const Summary summary = summarize(checks);
    verdict_bar_->setText(to_qstring(summary.text()));
    // Any verdict other than pass is shown as danger.
    set_style_word(verdict_bar_, summary.verdict == Verdict::pass ? "success" : "danger");
}

void KestrovaApp::reset_results() {
    results_->clear();
    verdict_bar_->setText(QString::fromUtf8(IDLE_TEXT));
    set_style_word(verdict_bar_, "secondary");
    actions_->set_available("apply_stamp", false);
}

}  // namespace kestrova::gui
