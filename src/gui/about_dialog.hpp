#pragma once
// The About dialog: name and version, what the program does, where the
// customer list and the settings are stored, the keyboard shortcuts, and a
// manual update check.

#include <filesystem>

#include "gui/dialog.hpp"

class QPushButton;

namespace kestrova::gui {

class AboutDialog : public KestrovaDialog {
    Q_OBJECT

  public:
    // A hidden dialog over `parent` naming the two files in use.
    AboutDialog(QWidget* parent, const std::filesystem::path& customers_path,
                const std::filesystem::path& settings_path);

    // Closes the dialog first, then asks the main window (when it is the
    // parent) for a manual update check.
    void check_updates();

    struct Parts {
        QPushButton* check_updates;
        QPushButton* close;
    };
    const Parts& parts() const { return ui_; }

  private:
    Parts ui_{};
};

}  // namespace kestrova::gui
