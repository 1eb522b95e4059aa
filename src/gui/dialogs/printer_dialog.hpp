#pragma once
// The printer settings dialog: whether the virtual printer is installed and
// the print agent runs (and starting the agent), the six settings of printed
// jobs, and a test that runs one chosen PDF through the print-job pipeline.
//
// The dialog works on its own copy of the settings and hands it back: the
// inputs are applied to it on Save, and before a Test runs, each time with
// settingsApplied, so that the caller keeps and saves them at once (a Test's
// values stay even when the dialog is cancelled afterwards). Cancel and
// Escape apply nothing.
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
    // A hidden dialog over `parent` starting from `settings`; `customers` is
    // used by the test and must outlive the dialog. Lists the printers once,
    // here.
    PrinterDialog(QWidget* parent, Settings settings, const CustomerBook& customers,
                  WindowPrompts prompts = {}, OutsideServices services = {});

    // The settings with what Save or Test applied.
    const Settings& settings() const { return settings_; }
    // Whether Save or Test applied the inputs.
    bool changed() const { return changed_; }

    // The status text: the printer line, the agent line and the spool folder.
    // Also enables "Start print agent" only while no agent runs.
    void refresh_status();
    // Starts the agent; the status is looked at again 1500 ms later, by
    // when a new agent has taken its lock.
    void start_agent();
    void browse();
    // Applies the inputs and closes.
    void save();
    // Asks for a PDF, applies the inputs, and runs a copy of the PDF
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

  signals:
    // Save or Test applied the inputs; `settings` is the whole new value.
    void settingsApplied(const kestrova::Settings& settings);

  private:
    Settings settings_;
    bool changed_ = false;
    const CustomerBook& customers_;
    WindowPrompts prompts_;
    OutsideServices services_;
    std::vector<std::string> printers_;
    bool printer_installed_ = false;
    Parts ui_{};
};

}  // namespace kestrova::gui
