// The window's side of updating: the check on a background thread, unasked
// after start-up or asked for from the About dialog, and what a found release
// leads to.
#include <QTimer>
#include <thread>

#include "core/version.hpp"
#include "gui/update_dialog.hpp"
#include "gui/window.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

void check_worker(std::shared_ptr<UpdateCheckJob> job, std::function<updater::FeedCheck()> check) {
    const BackgroundThreadMark mark;
    try {
        job->result = check();
    } catch (...) {
        // A failed check is no newer release.
        job->result = {};
    }
    job->done.store(true, std::memory_order_release);
}

}  // namespace

void KestrovaApp::check_for_updates(bool manual) {
    auto job = std::make_shared<UpdateCheckJob>();
    std::thread(check_worker, job, prompts_.check_for_update).detach();
    // The timer belongs to the window: a window that is gone polls no more.
    QTimer::singleShot(100, this, [this, job, manual] { poll_update_check(job, manual); });
}

void KestrovaApp::poll_update_check(const std::shared_ptr<UpdateCheckJob>& job, bool manual) {
    if (!job->done.load(std::memory_order_acquire)) {
        QTimer::singleShot(100, this, [this, job, manual] { poll_update_check(job, manual); });
        return;
    }
    on_update_result(job->result, manual);
}

void KestrovaApp::on_update_result(const updater::FeedCheck& result, bool manual) {
    const auto& release = result.release;
    if (!release) {
        // A feed that arrived but was not believed is worth a word to a user
        // who asked; an unreachable site stays "up to date" as before.
        if (manual && result.refusal != updater::FeedRefusal::none) {
            prompts_.warning(QStringLiteral("Update not trusted"),
                             QString::fromUtf8(updater::refusal_message(result.refusal)));
        } else if (manual) {
            prompts_.information(QStringLiteral("Up to date"),
                                 QStringLiteral("You have the latest version (%1).")
                                     .arg(QString::fromUtf8(VERSION)));
        }
        return;
    }
    if (!manual && release->version == settings_.update_skip_version) return;
    UpdateDialog dialog(this, *release, prompts_);
    dialog.exec();
    if (dialog.action() == "skip") {
        settings_.update_skip_version = release->version;
        save_settings_now();
    } else if (dialog.action() == "installing") {
        // The installer closes a running copy anyway; closing saves the
        // window's settings first.
        close();
    }
}

}  // namespace kestrova::gui
