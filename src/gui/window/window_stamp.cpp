// Stamping from the window: stamped copies of every readable file of the last
// check, into a chosen file or folder.
#include <QAction>
#include <system_error>

#include "core/check_log/check_log.hpp"
#include "core/history/history.hpp"
#include "core/common/paths.hpp"
#include "gui/to_qstring.hpp"
#include "gui/widgets/toast.hpp"
#include "gui/window/check_card.hpp"
#include "gui/window/window.hpp"

namespace kestrova::gui {

// Picks one output path per check and needs a non-empty list, since it reads the first check. It
// starts in the first file's folder, or in the remembered save folder if that is still a
// directory. One check gets a save dialog that proposes stamp_output_path's file name. Several
// checks get a folder dialog, and each copy keeps its own stamp_output_path file name inside that
// folder. An empty result means the user cancelled a dialog.
std::vector<std::pair<const FileCheck*, std::filesystem::path>> KestrovaApp::ask_stamp_targets(
    const std::vector<const FileCheck*>& checks) {
    std::error_code ec;
    std::filesystem::path start = checks.front()->path.parent_path();
    if (!settings_.last_save_dir.empty()) {
        const auto last = path_from_utf8(settings_.last_save_dir);
        // The error_code form means a remembered folder that cannot be read only falls back to the
        // file's folder; it never throws.
        if (std::filesystem::is_directory(last, ec)) start = last;
    }
    if (checks.size() == 1) {
        const QString chosen = prompts_.save_file(
            QStringLiteral("Save stamped copy as"), to_qstring(start),
            to_qstring(stamp_output_path(checks.front()->path).filename()),
            QStringLiteral("PDF files (*.pdf)"));
        if (chosen.isEmpty()) return {};
        return {{checks.front(), path_from_utf8(chosen.toStdString())}};
    }
    const QString folder = prompts_.choose_folder(
        QStringLiteral("Choose a folder for the %1 stamped copies").arg(checks.size()), to_qstring(start));
    if (folder.isEmpty()) return {};
    const std::filesystem::path into = path_from_utf8(folder.toStdString());
    std::vector<std::pair<const FileCheck*, std::filesystem::path>> targets;
    for (const FileCheck* check : checks) {
        targets.emplace_back(check, into / stamp_output_path(check->path).filename());
    }
    return targets;
}

void KestrovaApp::apply_stamp() {
    // This returns early while the stamp action is disabled, so a shortcut cannot stamp before a
    // check has produced a readable file.
    if (!action("apply_stamp")->isEnabled()) return;
    std::vector<const FileCheck*> readable;
    for (const FileCheck& check : checks()) {
        // Only checks whose ok() is true are stamped; the same test decides whether show_results
        // enables the stamp button.
        if (check.ok()) readable.push_back(&check);
    }
    if (readable.empty()) return;
    const auto targets = ask_stamp_targets(readable);
    if (targets.empty()) return;
    const std::string checked_by = check_->checked_by();

    // With one target the save dialog has already asked about replacing it.
    const bool ask = targets.size() > 1;
    // stamp_checked_copy receives this callback. With a single target it answers yes without
    // asking; with several it asks once per existing file.
    auto confirm = [this, ask](const std::filesystem::path& existing) {
        if (!ask) return true;
        return prompts_.ask_yes_no(
            QStringLiteral("Overwrite?"),
            QStringLiteral("%1 already exists.\nOverwrite it?").arg(to_qstring(existing.filename())));
    };
    QStringList saved;
    QStringList failed;
    for (const auto& [check, out] : targets) {
        try {
            // A copy is listed and logged only if stamp_checked_copy reports it as written; an
            // empty result adds it to neither list.
            if (const auto written = stamp_checked_copy(*check, checked_by, confirm, out)) {
                saved << to_qstring(written->filename());
                CheckLogContext context;
                context.mode = "window";
                context.event = "stamp";
                context.stamped = *written;
                // A log or history failure goes to report_log_failure, which shows only the first
                // one per window; stamping of the remaining targets goes on.
                if (const auto failure = append_check_log(*check, context, check_log_)) {
                    report_log_failure(*failure);
                }
                if (const auto failure = record_check_history(*check, context, history_)) {
                    report_log_failure(*failure);
                }
            }
        } catch (const std::exception& e) {
            // An exception for one file records its name and message, and the loop moves on to the
            // next target.
            failed << to_qstring(check->path.filename()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }
    // The remembered folder is the first target's folder, even when every copy failed or was
    // declined.
    settings_.last_save_dir = path_to_utf8(targets.front().second.parent_path());
    save_settings_now();

    if (!saved.isEmpty()) {
        show_toast(saved.size() == 1 ? QStringLiteral("Stamped 1 file")
                                     : QStringLiteral("Stamped %1 files").arg(saved.size()),
                   saved.join(QLatin1Char('\n')), "success", "check-circle-fill", 6000);
    }
    if (!failed.isEmpty()) {
        // All failures are shown together in one dialog after the loop, separated by blank lines.
        prompts_.error(QStringLiteral("Stamping failed"), failed.join(QStringLiteral("\n\n")));
    }
}

}  // namespace kestrova::gui
