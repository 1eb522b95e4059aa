// The window's side of updating: the check on a background thread, unasked
// after start-up or asked for from the About dialog, and what a found release
// leads to.
#include <QTimer>
#include <thread>

#include "core/version.hpp"
#include "gui/dialogs/update_dialog.hpp"
#include "gui/window/window.hpp"
#include "gui/background.hpp"

namespace kestrova::gui {

void KestrovaApp::check_for_updates(bool manual) {
    // The timer belongs to the window: a window that is gone polls no more.
    run_in_background(this, PollTimes{100, 100}, services_.check_for_update,
                      [this, manual](Outcome<updater::FeedCheck> outcome) {
                          // A failed check is no newer release.
                          on_update_result(outcome.value ? *outcome.value : updater::FeedCheck{}, manual);
                      });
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
    UpdateDialog dialog(this, *release, prompts_, services_);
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
