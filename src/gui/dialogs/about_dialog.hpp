#pragma once
// The About dialog: name and version, what the program does, where the
// customer list and the settings are stored, the keyboard shortcuts, the
// licence with the third-party notices, and a manual update check.

#include <QString>
#include <filesystem>
#include <vector>

#include "gui/dialogs/dialog.hpp"

class QLabel;
class QPushButton;

namespace kestrova::gui {

// A key and what it does, as the About dialog lists them.
struct KeyHint {
    QString keys;  // in the platform's own notation
    QString wording;
};

class AboutDialog : public KestrovaDialog {
    Q_OBJECT

  public:
    // A hidden dialog over `parent` naming the two files in use and listing
    // the keys given, in their order.
    AboutDialog(QWidget* parent, const std::filesystem::path& customers_path,
                const std::filesystem::path& settings_path, std::vector<KeyHint> keys = {});

    // Asks for a manual update check (updateCheckRequested) and closes.
    void check_updates();

    struct Parts {
        QPushButton* check_updates;
        QPushButton* close;
        QLabel* licence;
    };
    const Parts& parts() const { return ui_; }

  signals:
    // "Check for updates" was pressed; the dialog closes right after.
    void updateCheckRequested();

  private:
    Parts ui_{};
};

}  // namespace kestrova::gui
