// The Check card: the check date, the inspector's name, the custom threshold,
// the actions and the progress of the background check.
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/check_log/check_log.hpp"
#include "core/history/history.hpp"
#include "core/common/paths.hpp"
#include "gui/date_entry.hpp"
#include "gui/icons.hpp"
#include "gui/theme.hpp"
#include "gui/threshold_field.hpp"
#include "gui/toggle_switch.hpp"
#include "gui/window.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Width of a field that holds `chars` average characters.
int chars_wide(const QWidget* widget, int chars) {
    // For example, an average character width of 7 px and 14 characters gives 7 × 14 + 24 = 122
    // px.
    return widget->fontMetrics().averageCharWidth() * chars + 24;
}

// The background check: reads the files one after another, publishing which
// one it reads, then the whole result. It touches no widget.
void check_worker(std::shared_ptr<CheckJob> job) {
    // The mark lives for the whole body and is destroyed only after finished has been stored.
    const BackgroundThreadMark mark;
    try {
        std::vector<FileCheck> checks;
        checks.reserve(job->paths.size());
        for (std::size_t i = 0; i < job->paths.size(); ++i) {
            // The index is stored before the file is read, so it names the file in progress: 0
            // while the first file is being read. poll_worker clamps it to the last path.
            job->progress.store(i, std::memory_order_release);
            // Each path is checked on its own so progress can advance between files. Every check
            // that one call returns is logged, recorded and kept.
            auto one = run_checks({job->paths[i]}, job->check_date, *job->customers,
                                  job->threshold_override, job->ocr);
            for (auto& check : one) {
                CheckLogContext context;
                context.mode = "window";
                context.check_date = job->check_date;
                if (auto failure = append_check_log(check, context, job->check_log)) {
                    // Only the first log or history failure is kept; later ones are dropped,
                    // because the window reports just one.
                    if (!job->log_failure) job->log_failure = std::move(failure);
                }
                if (auto failure = record_check_history(check, context, job->history)) {
                    if (!job->log_failure) job->log_failure = std::move(failure);
                }
                checks.push_back(std::move(check));
            }
        }
        // The result is set only after every file has gone through. Any exception leaves it empty,
        // and poll_worker then shows an empty list.
        job->result = std::move(checks);
    } catch (...) {
        // An unexpected failure inside the pipeline: no results at all.
        job->result.reset();
    }
    // This release store pairs with the acquire load in poll_worker, so result and log_failure,
    // written earlier, are visible once finished reads true.
    job->finished.store(true, std::memory_order_release);
}

}  // namespace

// Row 0 holds the label and field pairs in columns 0 to 6, a stretching column 7 and the actions
// in column 8. Row 1 takes the actions when the card is narrow, and row 2 holds the hidden
// progress area across all 9 columns. The threshold field stays disabled until the switch is
// turned on.
void KestrovaApp::build_check_card(QGroupBox* card) {
    auto* grid = new QGridLayout(card);
    ui_.check_grid = grid;
    grid->setContentsMargins(10, 6, 10, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);

    auto* date_label = new QLabel(QStringLiteral("Check date"), card);
    ui_.check_date = new DateEntry(card);
    ui_.check_date->setText(qs(format_date(today())));
    ui_.check_date->setToolTip(QStringLiteral("Date the material will be used; defaults to today (DD/MM/YYYY)"));
    auto* by_label = new QLabel(QStringLiteral("Checked by"), card);
    ui_.checked_by = new QLineEdit(qs(settings_.checked_by), card);
    ui_.checked_by->setFixedWidth(chars_wide(ui_.checked_by, 14));
    ui_.checked_by->setToolTip(QStringLiteral("Inspector name printed on the stamp (optional)"));
    ui_.custom_threshold = new ToggleSwitch(QStringLiteral("Custom threshold"), card);
    ui_.custom_threshold->setToolTip(QStringLiteral("Use one threshold for all files instead of the customer list"));
    ui_.threshold = new ThresholdField(card);
    ui_.threshold->setText(QString::number(settings_.custom_threshold_days));
    ui_.threshold->setFixedWidth(chars_wide(ui_.threshold, 5) + 40);
    ui_.threshold->setEnabled(false);
    auto* days = new QLabel(QStringLiteral("days"), card);
    set_style_word(days, "secondary");

    // The grid has zero spacing, so each widget sits in a holder whose margins supply the gaps: a
    // right gap after fields and a left gap before "days".
    auto wrap = [card](QWidget* widget, int right_gap, int left_gap = 0) {
        auto* holder = new QWidget(card);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(left_gap, 0, right_gap, 0);
        row->addWidget(widget);
        return holder;
    };
    grid->addWidget(wrap(date_label, 6), 0, 0);
    grid->addWidget(wrap(ui_.check_date, 16), 0, 1);
    grid->addWidget(wrap(by_label, 6), 0, 2);
    grid->addWidget(wrap(ui_.checked_by, 16), 0, 3);
    grid->addWidget(wrap(ui_.custom_threshold, 6), 0, 4);
    grid->addWidget(ui_.threshold, 0, 5);
    grid->addWidget(wrap(days, 0, 4), 0, 6);
    grid->setColumnStretch(7, 1);

    ui_.check_actions = new QWidget(card);
    auto* actions = new QHBoxLayout(ui_.check_actions);
    actions->setContentsMargins(12, 0, 0, 0);
    actions->setSpacing(6);
    ui_.run_check = new QPushButton(QStringLiteral("Run Check"), ui_.check_actions);
    set_style_word(ui_.run_check, "primary");
    set_button_icon(ui_.run_check, "play-fill");
    ui_.run_check->setToolTip(QStringLiteral("Parse the files and check every expiry date (F5)"));
    ui_.apply_stamp = new QPushButton(QStringLiteral("Apply Stamp and Save"), ui_.check_actions);
    set_style_word(ui_.apply_stamp, "success");
    set_button_icon(ui_.apply_stamp, "patch-check");
    ui_.apply_stamp->setToolTip(
        QStringLiteral("Save stamped '<name> - CHECKED.pdf' copies; you choose where (Ctrl+S)"));
    ui_.apply_stamp->setEnabled(false);
    actions->addWidget(ui_.run_check);
    actions->addWidget(ui_.apply_stamp);
    grid->addWidget(ui_.check_actions, 0, 8, 1, 1, Qt::AlignRight | Qt::AlignVCenter);

    ui_.progress = new QProgressBar(card);
    set_style_word(ui_.progress, "striped-primary");
    ui_.progress->setTextVisible(false);
    ui_.progress->setVisible(false);
    ui_.progress_text = new QLabel(card);
    ui_.progress_text->setFont(*font_small_);
    set_style_word(ui_.progress_text, "secondary");
    ui_.progress_text->setVisible(false);
    auto* progress_holder = new QWidget(card);
    auto* progress_column = new QVBoxLayout(progress_holder);
    progress_column->setContentsMargins(0, 8, 0, 0);
    progress_column->setSpacing(2);
    progress_column->addWidget(ui_.progress);
    progress_column->addWidget(ui_.progress_text);
    grid->addWidget(progress_holder, 2, 0, 1, 9);
    progress_holder->setVisible(false);
    // The holder is stored as a property so set_busy can find it and show or hide it along with
    // the bar.
    ui_.progress->setProperty("holder", QVariant::fromValue(static_cast<QObject*>(progress_holder)));

    connect(ui_.run_check, &QPushButton::clicked, this, [this] { on_run_check(); });
    connect(ui_.apply_stamp, &QPushButton::clicked, this, [this] { on_apply_stamp(); });
    connect(ui_.custom_threshold, &QCheckBox::toggled, this,
            [this](bool on) { on_custom_threshold_toggle(on); });
    // The card's resize events reach eventFilter, which moves the actions between rows.
    card->installEventFilter(this);
}

// Returns nullopt while the switch is off. Otherwise the trimmed text must be non-empty ASCII
// digits that toInt accepts: "12" gives 12, while "", "-3", "1.5" and a digit string beyond int
// range all throw invalid_argument.
std::optional<int> KestrovaApp::threshold_override() const {
    if (!ui_.custom_threshold->isChecked()) return std::nullopt;
    const QString text = ui_.threshold->text().trimmed();
    bool digits = !text.isEmpty();
    for (const QChar c : text) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!digits || !ok) {
        throw std::invalid_argument("Custom threshold must be a whole number of days >= 0.");
    }
    return value;
}

void KestrovaApp::on_custom_threshold_toggle(bool on) {
    ui_.threshold->setEnabled(on);
    // Focus moves to the field as it is enabled, so the user can type the number at once.
    if (on) ui_.threshold->setFocus(Qt::OtherFocusReason);
}

// Does nothing while busy. An empty file list, a bad date or a bad threshold each shows a message
// and starts no check. The date is validated before the threshold.
void KestrovaApp::on_run_check() {
    if (busy()) return;
    if (paths_.empty()) {
        prompts_.warning(QStringLiteral("No files"), QStringLiteral("Open one or more CoC PDF files first."));
        return;
    }
    Date date;
    try {
        date = parse_check_date(ui_.check_date->text().toStdString());
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Invalid date"), QString::fromUtf8(e.what()));
        return;
    }
    std::optional<int> override;
    try {
        override = threshold_override();
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Invalid threshold"), QString::fromUtf8(e.what()));
        return;
    }
    // A valid override becomes the default the threshold field shows in later windows.
    if (override) settings_.custom_threshold_days = *override;
    reset_results();

    // The job copies the paths and the date, so later edits to the file list or the date field do
    // not reach a running check.
    auto job = std::make_shared<CheckJob>();
    job->paths = paths_;
    job->check_date = date;
    job->customers = customers_;
    job->threshold_override = override;
    job->ocr = settings_.ocr_fallback ? OcrMode::automatic : OcrMode::never;
    job->check_log = check_log_;
    job->history = history_;
    // A non-null worker_ marks a running check; poll_worker stops once it is reset.
    worker_ = job;
    set_busy(true, static_cast<int>(job->paths.size()));
    // The text is set now so the first file shows before the first poll. front() is safe because
    // an empty list returned earlier.
    ui_.progress_text->setText(QStringLiteral("Checking 1 of %1: %2")
                                   .arg(job->paths.size())
                                   .arg(QString::fromStdString(path_to_utf8(job->paths.front().filename()))));
    // The thread holds its own share of the job, so a window closed during a
    // check leaves it nothing dangling; it does not keep the program alive.
    std::thread(check_worker, job).detach();
    // The first poll runs after 50 ms; after that, poll_worker reschedules itself every 100 ms
    // until the job finishes.
    QTimer::singleShot(50, this, [this] { poll_worker(); });
}

void KestrovaApp::poll_worker() {
    if (!worker_) return;
    // The local share keeps the job alive after worker_ is reset below.
    const std::shared_ptr<CheckJob> job = worker_;
    const bool finished = job->finished.load(std::memory_order_acquire);
    // Clamps a progress index past the last file: with 3 paths, a stored 3 shows as index 2,
    // "Checking 3 of 3". paths is non-empty because on_run_check refuses an empty list.
    const std::size_t done = std::min(job->progress.load(std::memory_order_acquire),
                                      job->paths.size() - 1);
    ui_.progress->setValue(static_cast<int>(done));
    ui_.progress_text->setText(QStringLiteral("Checking %1 of %2: %3")
                                   .arg(done + 1)
                                   .arg(ui_.progress->maximum())
                                   .arg(QString::fromStdString(path_to_utf8(job->paths[done].filename()))));
    if (!finished) {
        QTimer::singleShot(100, this, [this] { poll_worker(); });
        return;
    }
    // Clearing worker_ first ends the polling chain and leaves the window no longer marked as
    // running.
    worker_.reset();
    set_busy(false);
    // The result is moved out of the job; a job whose pipeline threw shows an empty list.
    show_results(job->result ? std::move(*job->result) : std::vector<FileCheck>{});
    if (job->log_failure) report_log_failure(*job->log_failure);

    QStringList failures;
    // After the results are shown, every check that is not ok adds its file name and error text to
    // a single error dialog.
    for (const FileCheck& check : checks_) {
        if (!check.ok()) {
            failures << QString::fromStdString(path_to_utf8(check.path.filename())) +
                            QStringLiteral(":\n") + QString::fromStdString(*check.error);
        }
    }
    if (!failures.isEmpty()) {
        prompts_.error(QStringLiteral("Some files could not be checked"),
                       failures.join(QStringLiteral("\n\n")));
    }
}

// Only the first call per window changes anything. It appends a separator and the message to the
// status line and puts the full message in the tooltip.
void KestrovaApp::report_log_failure(const std::string& failure) {
    // Once per window, in the status line: the checks themselves stand.
    if (log_failure_reported_) return;
    log_failure_reported_ = true;
    ui_.status_line->setText(ui_.status_line->text() + QStringLiteral("  \u00b7  ") +
                             QString::fromStdString(failure));
    ui_.status_line->setToolTip(QString::fromStdString(failure));
}

void KestrovaApp::show_results(std::vector<FileCheck> checks) {
    checks_ = std::move(checks);
    refresh_results(true);
    update_summary();
    const bool any_ok = std::any_of(checks_.begin(), checks_.end(), [](const FileCheck& c) { return c.ok(); });
    // Stamping is offered only if at least one check is ok, which matches the filter in
    // apply_stamp.
    ui_.apply_stamp->setEnabled(any_ok);
}

// Disables the buttons that could change the files or start another check, and shows the progress
// area and wait cursor while busy. The maximum is at least 1, so a total of 0 still gives a valid
// bar.
void KestrovaApp::set_busy(bool busy_now, int total) {
    for (QPushButton* button : {ui_.run_check, ui_.open_button, ui_.remove_button,
                                ui_.clear_button, ui_.customers_button}) {
        button->setEnabled(!busy_now);
    }
    auto* holder = qobject_cast<QWidget*>(ui_.progress->property("holder").value<QObject*>());
    if (busy_now) {
        ui_.progress->setMaximum(std::max(1, total));
        ui_.progress->setValue(0);
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
    if (holder != nullptr) holder->setVisible(busy_now);
    ui_.progress->setVisible(busy_now);
    ui_.progress_text->setVisible(busy_now);
}

// Runs the event loop in 20 ms steps so the poll timers can fire and end the busy state. It
// returns at the timeout even if a check is still running; for example, 2.5 s gives a 2500 ms
// limit. The final processEvents handles whatever the last poll queued.
void KestrovaApp::wait_until_idle(double timeout_seconds) {
    QElapsedTimer clock;
    clock.start();
    const auto limit = static_cast<qint64>(timeout_seconds * 1000);
    while (busy() && clock.elapsed() < limit) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    QApplication::processEvents();
}

// Moves the actions between row 0, column 8 and row 1 across all 9 columns. They stay in row 0
// only if the card is at least as wide as the right edge of "days" plus the actions' width plus
// px(40).
void KestrovaApp::on_check_card_resized() {
    auto* card = qobject_cast<QWidget*>(ui_.check_grid->parentWidget());
    if (card == nullptr) return;
    // The "days" label sits in column 6; its right edge ends the controls.
    QLayoutItem* days_item = ui_.check_grid->itemAtPosition(0, 6);
    if (days_item == nullptr || days_item->widget() == nullptr) return;
    const QWidget* days = days_item->widget();
    const int edge = days->x() + days->width();
    const int needed = edge + ui_.check_actions->sizeHint().width() + px(40);
    const bool wide = card->width() >= needed;
    // The grid is rebuilt only when the width crosses that limit; check_actions_wide_ remembers
    // which side the last resize was on.
    if (wide == check_actions_wide_) return;
    check_actions_wide_ = wide;
    ui_.check_grid->removeWidget(ui_.check_actions);
    auto* actions = qobject_cast<QHBoxLayout*>(ui_.check_actions->layout());
    if (wide) {
        actions->setContentsMargins(12, 0, 0, 0);
        ui_.check_grid->addWidget(ui_.check_actions, 0, 8, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        // Placed below the controls, the actions get a top gap instead of a left one.
        actions->setContentsMargins(0, 8, 0, 0);
        ui_.check_grid->addWidget(ui_.check_actions, 1, 0, 1, 9, Qt::AlignRight | Qt::AlignVCenter);
    }
}

bool KestrovaApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (ui_.check_grid != nullptr && watched == ui_.check_grid->parentWidget()) {
            // The layout settles the children's positions first.
            QTimer::singleShot(0, this, [this] { on_check_card_resized(); });
        } else if (ui_.file_list != nullptr && watched == ui_.file_list->viewport()) {
            place_drop_hint();
        } else if (ui_.filter != nullptr && watched == ui_.filter) {
            update_search_hint();
        }
    } else if (ui_.filter != nullptr && watched == ui_.filter &&
               (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update_search_hint();
    } else if (ui_.filter_placeholder != nullptr && watched == ui_.filter_placeholder &&
               event->type() == QEvent::MouseButtonPress) {
        ui_.filter->setFocus(Qt::MouseFocusReason);
        // Returning true consumes the click on the placeholder after moving focus to the filter
        // beneath it.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kestrova::gui
