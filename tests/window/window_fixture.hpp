#pragma once
// A main window driven without a user: its own customers and settings files in
// a scratch folder, every question answered from a script and every message
// box recorded.

#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/window.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

struct ShownBox {
    std::string kind;  // "warning", "error" or "question"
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
