#pragma once
// The user's preferences, stored in settings.json beside customers.json.
// Reading never fails (whatever is wrong with the file, defaults take its place,
// so no mode refuses to start over its settings) and saving is best effort.
// Only the desktop window and its dialogs write the file; the print agent and
// the command-line modes only read it, each time into a fresh record.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";

// The fields in this order are also the keys of the file, in the same order.
struct Settings {
    std::string theme_mode = "light";  // "light" or "dark"
    std::string geometry;              // "{w}x{h}+{x}+{y}"; empty when nothing is saved
    std::string checked_by;            // inspector's name printed on stamps
    bool flagged_only = false;         // results filter
    std::string last_dir;              // folder of the last PDFs added
    std::string last_save_dir;         // folder of the last stamped copies saved
    int custom_threshold_days = 90;    // the last manual threshold (not range-checked)
    std::string print_target;          // real printer for print jobs; empty: chosen automatically
    bool print_stamped = true;         // print the stamped copy after a print job
    bool print_open_attention = true;  // open an "ATTENTION" print job in the window
    std::string print_output_dir;      // stamped copies of print jobs; empty: default folder
    bool watch_downloads = false;      // also watch the Downloads folder
    std::vector<std::string> watch_folders;  // further watched folders (edited in the file only)
    bool ocr_fallback = true;                // OCR policy "auto" when set, "never" otherwise
    bool update_check = true;                // check for updates automatically
    std::string update_skip_version;         // the release the user chose to skip
    // The site's check history: a postgresql:// address without a password
    // (libpq takes it from ~/.pgpass or the service file); empty for the
    // per-user SQLite file. Edited in the file only.
    std::string history_database;

    bool operator==(const Settings&) const = default;
};

// settings.json in the folder of default_customers_path(), so it follows the
// customers file when KESTROVA_CUSTOMERS redirects it.
std::filesystem::path default_settings_path();

// The settings in the file. Never throws: a missing, unreadable or non-JSON file
// or a top level that is not an object gives all defaults. Otherwise each field
// whose key is present keeps the file's value only when it has the field's kind
// (a string, true/false, an integer that fits, an array; of the array only the
// strings are taken), else its default; unknown keys are ignored. A theme_mode
// other than "light" or "dark" becomes "light". No other range is checked.
Settings load_settings(const std::filesystem::path& path);

// Writes every field in order as pretty-printed JSON (the layout of
// customers.json) with one newline at the end, creating missing folders. The
// write is atomic like the customers file's, so an interrupted save leaves the
// previous settings intact. Never throws: a failed save is silently dropped,
// and the next save tries again.
void save_settings(const Settings& settings, const std::filesystem::path& path);

}  // namespace kestrova
