#pragma once
// Every command of the main window, once: its object name, text, icon,
// default key, tip and whether it may run while a check runs. The window's
// buttons, shortcuts and tooltips, its busy state and the About dialog's list
// of keys all come from this table; tests find an action by its object name
// and trigger it as a key press or a click would.

#include <QObject>
#include <QString>
#include <vector>

#include "gui/dialogs/about_dialog.hpp"

class QAction;
class QPushButton;
class QWidget;

namespace kestrova::gui {

struct ActionSpec {
    const char* name;   // the QAction's object name
    const char* text;   // the button's text
    const char* icon;   // named icon, or nullptr
    const char* keys;   // the default key in portable text, or nullptr
    const char* tip;    // what it does, without the key; "%1" is the program's name
    bool while_busy;    // stays enabled while a check runs
    const char* about;  // the About dialog's wording for the key, or nullptr
};

// In the order the About dialog lists the keys.
inline constexpr ActionSpec WINDOW_ACTIONS[] = {
    {"open_files", "Open CoC PDF", "folder2-open", "Ctrl+O", "Select one or more CoC PDF files", false,
     "Open CoC PDFs"},
    {"run_check", "Run Check", "play-fill", "F5", "Parse the files and check every expiry date", false,
     "Run Check"},
    {"apply_stamp", "Apply Stamp and Save", "patch-check", "Ctrl+S",
     "Save stamped '<name> - CHECKED.pdf' copies; you choose where", false, "Apply Stamp and Save"},
    {"customers", "Customers", "people", "Ctrl+K", "Customer numbers and expiry thresholds", false,
     "Customers and thresholds"},
    {"history", "History", "clock-history", "Ctrl+H", "Search the checked batches and vendors", true,
     "Check history"},
    // The printer button stays enabled during a check and does nothing then.
    {"printer", "Printer", "printer", "Ctrl+P", "Settings for the \"%1\" printer", true, "Printer settings"},
    {"search", "Search results", nullptr, "Ctrl+F", nullptr, true, "Search results"},
    {"toggle_theme", "Theme", "circle-half", "Ctrl+D", "Switch between light and dark mode", true,
     "Toggle dark mode"},
    {"quit", "Quit", nullptr, "Ctrl+Q", nullptr, true, "Quit"},
    {"about", "About", "info-circle", nullptr, nullptr, true, nullptr},
    {"remove_files", "Remove", "dash-circle", nullptr, nullptr, false, nullptr},
    {"clear_files", "Clear", "trash", nullptr, nullptr, false, nullptr},
};

// The window's actions made from WINDOW_ACTIONS, owned by the window and
// added to it, so that their keys work anywhere in it. An action is enabled
// when it is available (set_available; all are at first) and either no check
// runs or it may run during one.
class WindowActions : public QObject {
    Q_OBJECT

  public:
    explicit WindowActions(QWidget* window);

    // The action of that object name; null for an unknown name.
    QAction* get(const char* name) const;
    void set_busy(bool busy);
    void set_available(const char* name, bool available);
    std::vector<KeyHint> key_hints() const;

  private:
    void update_enabled();

    struct Entry {
        const ActionSpec* spec;
        QAction* action;
        bool available = true;
    };
    std::vector<Entry> entries_;
    bool busy_ = false;
};

// The action's tooltip: its tip, then its key in the platform's notation in
// brackets ("Select one or more CoC PDF files (Ctrl+O)"); empty without a tip.
QString action_tooltip(const QAction* action);

// A push button in the given style word that shows the action (text, icon,
// tooltip, enabled state, kept in step) and triggers it when clicked.
QPushButton* action_button(QAction* action, const char* style_word, QWidget* parent);

}  // namespace kestrova::gui
