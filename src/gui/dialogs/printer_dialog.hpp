#pragma once
// The printer settings dialog: whether the virtual printer is installed and
// the print agent runs (and starting the agent), the six settings of printed
// jobs, and a test that runs one chosen PDF through the print-job pipeline.
//
// The dialog changes the window's own Settings in place, and only on Save or
// Test; Cancel and Escape leave them as they were (a Test's values stay).
// Everything runs on the window thread, the test included.

#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "core/customers/customers.hpp"
#include "core/settings/settings.hpp"
#include "gui/dialogs/dialog.hpp"
#include "gui/outside_services.hpp"
#include "gui/prompts.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova::gui {

class ToggleSwitch;

class PrinterDialog : public KestrovaDialog {
    Q_OBJECT

  public:
    // A hidden dialog over `parent` for `settings` (saved to `settings_path`);
    // `customers` is used by the test. Both must outlive the dialog. Lists the
    // printers once, here.
    PrinterDialog(QWidget* parent, Settings& settings, std::filesystem::path settings_path,
                  const CustomerBook& customers, WindowPrompts prompts = {},
                  OutsideServices services = {});

    // The status text: the printer line, the agent line and the spool folder.
    // Also enables "Start print agent" only while no agent runs.
    void refresh_status();
    // Starts the agent; the status is looked at again 1500 ms later, by
    // when a new agent has taken its lock.
    void start_agent();
    void browse();
    // Applies the inputs, writes the settings file and closes.
    void save();
    // Asks for a PDF, applies and saves the inputs, and runs a copy of the PDF
    // (in a new "kestrova-print-" folder) through the print-job pipeline; the
    // outcome is shown in a box.
    void test();

    // Copies the six inputs into the settings (texts trimmed).
    void apply_to_settings();

    // The printers offered: every listed printer but the virtual one.
    const std::vector<std::string>& printers() const { return printers_; }

    struct Parts {
        QLabel* status;
        QPushButton* start_agent;
        QComboBox* printer;
        ToggleSwitch* print_stamped;
        ToggleSwitch* open_attention;
        ToggleSwitch* ocr;
        ToggleSwitch* downloads;
        QLineEdit* output_dir;
        QPushButton* browse;
        QPushButton* test;
        QPushButton* save;
        QPushButton* cancel;
    };
    const Parts& parts() const { return ui_; }

  private:
    Settings& settings_;
    std::filesystem::path settings_path_;
    const CustomerBook& customers_;
    WindowPrompts prompts_;
    OutsideServices services_;
    std::vector<std::string> printers_;
    bool printer_installed_ = false;
    Parts ui_{};
};

}  // namespace kestrova::gui
