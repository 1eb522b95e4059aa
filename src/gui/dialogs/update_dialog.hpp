#pragma once
// The update dialog: offers a newer release. The user can skip that version,
// be reminded later, or update: where this copy can be replaced by an
// installer (can_install_here), the installer is downloaded and verified on a
// background thread with a progress bar and then started; elsewhere the
// download page opens in the browser.
//
// The main window reads `action` after the dialog has closed: "skip" and
// "installing" have effects there; "later" and "downloading" (closed during a
// download, whose result is then ignored) have none.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/updater/updater.hpp"
#include "gui/dialogs/dialog.hpp"
#include "gui/outside_services.hpp"
#include "gui/prompts.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrova::gui {

class UpdateDialog : public KestrovaDialog {
    Q_OBJECT

  public:
    UpdateDialog(QWidget* parent, updater::Release release, WindowPrompts prompts = {},
                  OutsideServices services = {});

    const updater::Release& release() const { return release_; }
    // "later", "skip", "downloading" or "installing".
    const std::string& action() const { return action_; }

    // The buttons' actions.
    void skip();
    void remind_later();
    // Downloads and starts the installer where that is possible; else opens
    // the download page and closes.
    void update_now();

    struct Parts {
        QLabel* heading;
        QLabel* versions;
        QLabel* whats_new;  // null without notes
        QLabel* notes;      // null without notes
        QLabel* status;
        QProgressBar* progress;
        QPushButton* skip;
        QPushButton* later;
        QPushButton* main;
    };
    const Parts& parts() const { return ui_; }

  protected:
    void done(int result) override;

  private:
    void show_progress(std::uint64_t done, std::uint64_t total);
    // Back to the first state, with the "Update failed" box.
    void failed(const QString& message);
    void start_install(const std::filesystem::path& installer);
    void set_buttons_enabled(bool on);

    updater::Release release_;
    WindowPrompts prompts_;
    OutsideServices services_;
    bool can_install_ = false;
    bool ended_ = false;
    std::string action_ = "later";
    Parts ui_{};
};

}  // namespace kestrova::gui
