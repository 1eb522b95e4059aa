#pragma once
// A main window driven without a user: its own customers and settings files in
// a scratch folder, every question answered from a script and every message
// box recorded.

#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/window.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

struct ShownBox {
    std::string kind;  // "information", "warning", "error" or "question"
    QString title;
    QString text;
};

class WindowFixture {
  public:
    WindowFixture();
    gui::KestrovaApp& window() { return *window_; }
    // Builds the window again, e.g. after the settings file was changed.
    void rebuild();

    std::vector<ShownBox> boxes;
    std::deque<bool> answers;         // yes/no answers, in order; yes when empty
    QStringList open_answer;          // what the open dialog returns
    QString save_answer;              // what the save dialog returns
    QString folder_answer;            // what the folder dialog returns
    std::vector<QString> save_asked;  // "title|folder|proposed name" of each save dialog
    std::vector<QString> folder_asked;  // "title|folder" of each folder dialog
    std::vector<std::filesystem::path> opened;  // files handed to the viewer
    QString open_file_answer;                   // what the one-file open dialog returns
    std::vector<QString> open_file_asked;       // "title|folder|filters" of each

    // The outside calls: recorded, and made to fail when asked to.
    int agent_starts = 0;
    bool agent_start_fails = false;  // throws std::system_error (ENOENT)
    std::vector<std::pair<std::filesystem::path, std::string>> printed;  // (pdf, printer)
    bool can_install_here = false;
    std::vector<std::filesystem::path> installed;  // installers started
    bool install_fails = false;                    // throws std::system_error (EACCES)
    int download_pages_opened = 0;

    // Called whenever a box is shown, after it is recorded (e.g. to look at
    // what else is on the screen at that moment).
    std::function<void(const ShownBox&)> on_box;

    // The window's prompts as this fixture answers them, and its outside
    // calls as it records them, for dialogs built directly in a test.
    gui::WindowPrompts prompts();
    gui::OutsideServices services();

    TempDir dir;
    std::filesystem::path customers_path() const { return dir / "config" / "customers.json"; }
    std::filesystem::path settings_path() const { return dir / "config" / "settings.json"; }

  private:
    std::unique_ptr<gui::KestrovaApp> window_;
};

// Three certificates of a built-in customer (90 days) in a folder: pass.pdf
// (all OK on 16/12/2026), attention.pdf (one batch expired, one item 4 days
// from its date) and broken.pdf (not a PDF).
struct ThreeFiles {
    std::filesystem::path pass, attention, broken;
};
ThreeFiles write_three_files(const std::filesystem::path& folder);

// The check date all window tests use, typed into the field.
inline constexpr const char* CHECK_DATE_TEXT = "16/12/2026";

}  // namespace kestrova::testing
