/*
 * Offers a newer release and lets the user skip it, be reminded later, or update. When this
 * install can update itself, "Update now" downloads on a background thread, shows progress polled
 * every 100 ms, hands the installer to the install service and closes; otherwise the button opens
 * the download page. action_ records the choice for the caller: "skip", "downloading" while the
 * download runs, "later" after a failure, "installing" after a started install. ended_, set when
 * the dialog closes, makes every late callback do nothing.
 */
#include "gui/dialogs/update_dialog.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <limits>
#include <atomic>
#include <memory>

#include "core/version.hpp"
#include "gui/style/branding.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"
#include "gui/background.hpp"
#include "gui/to_qstring.hpp"

namespace kestrova::gui {
namespace {

// Both the first status line and every progress line start with this text.
const QString DOWNLOADING = QStringLiteral("Downloading the installer\u2026");

}  // namespace

UpdateDialog::UpdateDialog(QWidget* parent, updater::Release release, WindowPrompts prompts,
                           OutsideServices services)
    : KestrovaDialog(parent),
      release_(std::move(release)),
      prompts_(complete_prompts(std::move(prompts), this)),
      services_(complete_services(std::move(services))) {
    setWindowTitle(QStringLiteral("Update available"));
    // Asked once; it picks the main button's label and which path update_now() takes.
    can_install_ = services_.can_install_here();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    add_icon_header(grid, 48);

    ui_.heading = new QLabel(QStringLiteral("%1 %2 is available")
                                 .arg(QString::fromUtf8(APP_NAME), to_qstring(release_.version)),
                             this);
    // The version, the date and the notes come from the update site: plain
    // text, never markup (the other labels are made plain by wrapped_label).
    ui_.heading->setTextFormat(Qt::PlainText);
    ui_.heading->setFont(font_title());
    grid->addWidget(ui_.heading, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    // The published date is added only when the release has one.
    QString versions = QStringLiteral("You have version %1.").arg(QString::fromUtf8(VERSION));
    if (!release_.published.empty()) {
        versions += QStringLiteral("  Published %1.").arg(to_qstring(release_.published));
    }
    ui_.versions = muted_label(versions);
    grid->addWidget(ui_.versions, 1, 1, Qt::AlignLeft | Qt::AlignTop);

    // The "What's new" heading and the notes are created only when there are notes.
    if (!release_.notes.empty()) {
        ui_.whats_new = new QLabel(QStringLiteral("What's new"), this);
        ui_.whats_new->setFont(font_bold());
        ui_.whats_new->setContentsMargins(0, 14, 0, 2);
        grid->addWidget(ui_.whats_new, 2, 0, 1, 2);
        ui_.notes = wrapped_label(to_qstring(release_.notes_text()), 440);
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
    // Keeping its size while hidden reserves the bar's row, so showing it does not resize the
    // fixed-size dialog.
    keep.setRetainSizeWhenHidden(true);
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
    // The main button gets the keyboard focus, so Enter or Space triggers it first.
    ui_.main->setFocus(Qt::OtherFocusReason);
}

// ended_ is set before the base class closes, so any callback that arrives after this point sees
// it.
void UpdateDialog::done(int result) {
    // Whatever closes the dialog ends it: a download still running is left to
    // finish on its own, and its result is ignored.
    ended_ = true;
    KestrovaDialog::done(result);
}

void UpdateDialog::skip() {
    // Skipping accepts with "skip"; remind_later() rejects and leaves action_ as it was.
    action_ = "skip";
    accept();
}

void UpdateDialog::remind_later() { reject(); }

void UpdateDialog::set_buttons_enabled(bool on) {
    for (QPushButton* b : {ui_.skip, ui_.later, ui_.main}) b->setEnabled(on);
}

void UpdateDialog::update_now() {
    // If the download page cannot be opened, the dialog stays open with its buttons usable.
    if (!can_install_) {
        try {
            services_.open_download_page();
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
    // A range of 0 to 0 shows a busy bar until a size is known.
    ui_.progress->setRange(0, 0);
    ui_.status->setText(DOWNLOADING);
    action_ = "downloading";

    // Progress as the download publishes it: bytes done, and the size when known.
    auto done = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The counters are shared: the download thread writes them and the dialog's timer reads them,
    // and shared ownership keeps them alive if the download outlives the dialog. Relaxed order
    // suffices for two separate counts, though a tick may pair a new size with older bytes.
    auto total = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The worker captures copies of the download function and the release, so it never touches the
    // dialog's members.
    auto work = [download = services_.download, release = release_, done, total] {
        return download(release, [done, total](std::uint64_t now, std::uint64_t size) {
            total->store(size, std::memory_order_relaxed);
            done->store(now, std::memory_order_relaxed);
        });
    };
    // Used as the 100 ms poll and once more when the download ends, so the last byte count is
    // shown before the result is handled.
    auto tick = [this, done, total] {
        if (!ended_) show_progress(done->load(std::memory_order_relaxed), total->load(std::memory_order_relaxed));
    };
    // The dialog's timer: a dialog closed meanwhile hears nothing more.
    run_in_background(
        this, PollTimes{100, 100}, std::move(work),
        [this, tick](Outcome<std::filesystem::path> outcome) {
            if (ended_) return;
            tick();
            if (outcome.error) {
                // An empty error text is replaced, so the error box never shows a blank message.
                failed(outcome.error->empty() ? QStringLiteral("The download failed for an unknown reason.")
                                              : to_qstring(*outcome.error));
            } else if (outcome.value) {
                start_install(*outcome.value);
            } else {
                failed(QStringLiteral("The download ended without an installer."));
            }
        },
        tick);
}

// Sizes in MB are decimal and rounded down: 2,500,000 bytes shows as 2 MB.
void UpdateDialog::show_progress(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t mb = 1000000;
    if (total != 0) {
        // The bar counts in ints: very large sizes are shown in coarser steps.
        std::uint64_t unit = 1;
        while (total / unit > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) unit *= 1024;
        // E.g. a total of 3,000,000,000 bytes exceeds the int limit 2,147,483,647, so the unit
        // becomes 1024 and the range 0 to 2,929,687; bytes done are capped at the total first.
        ui_.progress->setRange(0, static_cast<int>(total / unit));
        ui_.progress->setValue(static_cast<int>(std::min(done, total) / unit));
        ui_.status->setText(QStringLiteral("%1 %2 of %3 MB").arg(DOWNLOADING).arg(done / mb).arg(total / mb));
    } else {
        // With no known size the bar stays busy and only the bytes done are shown.
        ui_.progress->setRange(0, 0);
        ui_.status->setText(QStringLiteral("%1 %2 MB").arg(DOWNLOADING).arg(done / mb));
    }
}

void UpdateDialog::failed(const QString& message) {
    if (ended_) return;
    // The bar goes back to a hidden, empty 0 to 1 range and the buttons are enabled again, so the
    // user can try again or close.
    action_ = "later";
    ui_.progress->setVisible(false);
    ui_.progress->setRange(0, 1);
    ui_.progress->setValue(0);
    ui_.status->clear();
    set_buttons_enabled(true);
    prompts_.error(QStringLiteral("Update failed"), message);
}

// action_ becomes "installing" and the dialog accepts only when the install service returned
// without throwing; a throw goes through failed() like a download error.
void UpdateDialog::start_install(const std::filesystem::path& installer) {
    if (ended_) return;
    ui_.status->setText(QStringLiteral("Starting the installer; the app will close and reopen\u2026"));
    try {
        services_.install(installer);
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
        return;
    }
    action_ = "installing";
    accept();
}

}  // namespace kestrova::gui
