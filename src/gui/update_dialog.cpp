/*
 * Shows an update offer: a heading, the versions, optional release notes, a status line, a hidden
 * progress bar and three buttons. Skip and Remind later close the dialog at once. The main button
 * either opens the download page or starts a detached worker thread that fills a shared
 * DownloadJob through atomics and plain fields. A 100 ms single-shot timer polls that job on the
 * window thread and updates the bar. When the download is done, the timer hands the file to
 * prompts_.install or reports the error. action_ records the outcome, and ended_, set in done,
 * makes any later poll, failure or install step return at once.
 */
#include "gui/update_dialog.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <limits>
#include <thread>

#include "core/version.hpp"
#include "gui/branding.hpp"
#include "gui/icons.hpp"
#include "gui/theme.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QPushButton* make_button(QWidget* parent, const QString& text, const char* word,
                         const char* icon = nullptr) {
    auto* button = new QPushButton(text, parent);
    set_style_word(button, word);
    if (icon != nullptr) set_button_icon(button, icon);
    // With auto-default off, focusing a button does not make it the dialog's Enter target.
    button->setAutoDefault(false);
    return button;
}

const QString DOWNLOADING = QStringLiteral("Downloading the installer\u2026");

// The download: runs on its own thread and touches nothing but the job.
void download_worker(std::shared_ptr<DownloadJob> job, updater::Release release,
                     decltype(WindowPrompts::download) download) {
    const BackgroundThreadMark mark;
    try {
        // The progress callback runs on the worker thread; relaxed stores are enough because poll
        // only displays these numbers.
        job->path = download(release, [job](std::uint64_t done, std::uint64_t total) {
            job->total.store(total, std::memory_order_relaxed);
            job->done.store(done, std::memory_order_relaxed);
        });
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "The download failed for an unknown reason.";
    }
    // The release store publishes path and error, which are plain fields, to poll's acquire load.
    job->finished.store(true, std::memory_order_release);
}

}  // namespace

UpdateDialog::UpdateDialog(QWidget* parent, updater::Release release, WindowPrompts prompts)
    : KestrovaDialog(parent),
      release_(std::move(release)),
      prompts_(complete_prompts(std::move(prompts), this)) {
    setWindowTitle(QStringLiteral("Update available"));
    // Decided once; it picks both the main button's text and what update_now does.
    can_install_ = prompts_.can_install_here();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // SetFixedSize makes the dialog take its contents' size hint and prevents resizing.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel(this);
    const int size = px(48);
    // The photo is requested at `size` × ratio device pixels and then marked with the ratio, so at
    // ratio 2 a picture twice as wide fills the same logical square.
    QPixmap photo = branding::icon_photo(static_cast<int>(size * devicePixelRatioF()));
    photo.setDevicePixelRatio(devicePixelRatioF());
    icon->setPixmap(photo);
    icon->setFixedSize(size, size);
    icon->setContentsMargins(0, 0, 0, 0);
    auto* icon_cell = new QWidget(this);
    auto* icon_box = new QHBoxLayout(icon_cell);
    icon_box->setContentsMargins(0, 0, 14, 0);
    icon_box->addWidget(icon);
    // Spans the heading row and the versions row, so both lines of text start to its right.
    grid->addWidget(icon_cell, 0, 0, 2, 1, Qt::AlignTop);

    ui_.heading = new QLabel(QStringLiteral("%1 %2 is available")
                                 .arg(QString::fromUtf8(APP_NAME), qs(release_.version)),
                             this);
    // The version, the date and the notes come from the update site: plain
    // text, never markup (the other labels are made plain by wrapped_label).
    ui_.heading->setTextFormat(Qt::PlainText);
    ui_.heading->setFont(font_title());
    grid->addWidget(ui_.heading, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    QString versions = QStringLiteral("You have version %1.").arg(QString::fromUtf8(VERSION));
    // The publish date is appended only when the release carries one.
    if (!release_.published.empty()) {
        versions += QStringLiteral("  Published %1.").arg(qs(release_.published));
    }
    ui_.versions = muted_label(versions);
    grid->addWidget(ui_.versions, 1, 1, Qt::AlignLeft | Qt::AlignTop);

    // Without notes, rows 2 and 3 hold nothing.
    if (!release_.notes.empty()) {
        ui_.whats_new = new QLabel(QStringLiteral("What's new"), this);
        ui_.whats_new->setFont(font_bold());
        ui_.whats_new->setContentsMargins(0, 14, 0, 2);
        grid->addWidget(ui_.whats_new, 2, 0, 1, 2);
        ui_.notes = wrapped_label(qs(release_.notes_text()), 440);
        grid->addWidget(ui_.notes, 3, 0, 1, 2);
    }

    ui_.status = muted_label(QString());
    ui_.status->setContentsMargins(0, 12, 0, 0);
    // The line keeps its height while empty, so the dialog does not jump when
    // a download starts.
    ui_.status->setMinimumHeight(12 + ui_.status->fontMetrics().height());
    grid->addWidget(ui_.status, 4, 0, 1, 2);

    ui_.progress = new QProgressBar(this);
    set_style_word(ui_.progress, "striped-primary");
    ui_.progress->setTextVisible(false);
    QSizePolicy keep = ui_.progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    // Retaining the bar's size while hidden reserves its space, so showing it does not resize the
    // fixed-size dialog.
    ui_.progress->setSizePolicy(keep);
    auto* progress_cell = new QWidget(this);
    auto* progress_box = new QHBoxLayout(progress_cell);
    progress_box->setContentsMargins(0, 4, 0, 0);
    progress_box->addWidget(ui_.progress);
    grid->addWidget(progress_cell, 5, 0, 1, 2);
    ui_.progress->setVisible(false);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 16, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    ui_.skip = make_button(this, QStringLiteral("Skip this version"), "link-secondary");
    ui_.later = make_button(this, QStringLiteral("Remind me later"), "outline-secondary");
    ui_.main = make_button(this,
                           can_install_ ? QStringLiteral("Update now")
                                        : QStringLiteral("Open download page"),
                           "primary", "download");
    buttons->addWidget(ui_.skip);
    buttons->addSpacing(12);
    buttons->addWidget(ui_.later);
    buttons->addSpacing(8);
    buttons->addWidget(ui_.main);
    grid->addLayout(buttons, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(ui_.skip, &QPushButton::clicked, this, [this] { skip(); });
    connect(ui_.later, &QPushButton::clicked, this, [this] { remind_later(); });
    connect(ui_.main, &QPushButton::clicked, this, [this] { update_now(); });
    ui_.main->setFocus(Qt::OtherFocusReason);
}

void UpdateDialog::done(int result) {
    // Whatever closes the dialog ends it: a download still running is left to
    // finish on its own, and its result is ignored.
    ended_ = true;
    KestrovaDialog::done(result);
}

void UpdateDialog::skip() {
    // Skip is reported as an accepted dialog with action_ set; Remind later is a plain reject that
    // leaves action_ unchanged.
    action_ = "skip";
    accept();
}

void UpdateDialog::remind_later() { reject(); }

void UpdateDialog::set_buttons_enabled(bool on) {
    for (QPushButton* b : {ui_.skip, ui_.later, ui_.main}) b->setEnabled(on);
}

void UpdateDialog::update_now() {
    if (!can_install_) {
        try {
            // If opening the page throws, the error is shown and the dialog stays open; otherwise
            // the dialog closes as rejected.
            prompts_.open_download_page();
        } catch (const std::exception& e) {
            prompts_.error(QStringLiteral("Could not open the download page"),
                           QString::fromUtf8(e.what()));
            return;
        }
        reject();
        return;
    }
    set_buttons_enabled(false);
    ui_.progress->setVisible(true);
    // A 0..0 range shows the bar as busy until the first total arrives.
    ui_.progress->setRange(0, 0);
    ui_.status->setText(DOWNLOADING);
    action_ = "downloading";

    auto job = std::make_shared<DownloadJob>();
    // The thread keeps its own share of the job, so a dialog closed meanwhile
    // leaves it nothing dangling; it does not keep the program alive.
    std::thread(download_worker, job, release_, prompts_.download).detach();
    // The lambda keeps the job alive between polls; with `this` as the timer's context, the poll
    // is dropped if the dialog is destroyed.
    QTimer::singleShot(100, this, [this, job] { poll(job); });
}

void UpdateDialog::poll(const std::shared_ptr<DownloadJob>& job) {
    // After done has run, polling stops, so a late result neither installs nor reports.
    if (ended_) return;
    const bool finished = job->finished.load(std::memory_order_acquire);
    show_progress(job->done.load(std::memory_order_relaxed),
                  job->total.load(std::memory_order_relaxed));
    if (!finished) {
        QTimer::singleShot(100, this, [this, job] { poll(job); });
        return;
    }
    // An error takes precedence over a path; a finish with neither is reported as a failure.
    if (job->error) {
        failed(qs(*job->error));
    } else if (job->path) {
        start_install(*job->path);
    } else {
        failed(QStringLiteral("The download ended without an installer."));
    }
}

void UpdateDialog::show_progress(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t mb = 1000000;
    if (total != 0) {
        // The bar counts in ints: very large sizes are shown in coarser steps.
        std::uint64_t unit = 1;
        while (total / unit > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) unit *= 1024;
        // The unit grows by 1024 until the total fits in an int. Example: 5,000,000,000 bytes
        // exceeds 2,147,483,647, so the unit becomes 1024 and the range is 0..4,882,812.
        ui_.progress->setRange(0, static_cast<int>(total / unit));
        // done is capped at total, so the value never passes the bar's maximum.
        ui_.progress->setValue(static_cast<int>(std::min(done, total) / unit));
        // Megabytes are decimal and truncated: 12,345,678 of 48,000,000 bytes reads as 12 of 48
        // MB.
        ui_.status->setText(QStringLiteral("%1 %2 of %3 MB").arg(DOWNLOADING).arg(done / mb).arg(total / mb));
    } else {
        ui_.progress->setRange(0, 0);
        ui_.status->setText(QStringLiteral("%1 %2 MB").arg(DOWNLOADING).arg(done / mb));
    }
}

void UpdateDialog::failed(const QString& message) {
    if (ended_) return;
    // After a failure, action_ becomes later and the buttons come back, so the user can try again
    // or close the dialog.
    action_ = "later";
    ui_.progress->setVisible(false);
    // Leaves the busy mode while the bar is hidden.
    ui_.progress->setRange(0, 1);
    ui_.progress->setValue(0);
    ui_.status->clear();
    set_buttons_enabled(true);
    prompts_.error(QStringLiteral("Update failed"), message);
}

void UpdateDialog::start_install(const std::filesystem::path& installer) {
    if (ended_) return;
    ui_.status->setText(QStringLiteral("Starting the installer; the app will close and reopen\u2026"));
    try {
        // install runs before action_ changes. If it throws, failed reports the error and the
        // dialog stays open.
        prompts_.install(installer);
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
        return;
    }
    action_ = "installing";
    accept();
}

}  // namespace kestrova::gui
