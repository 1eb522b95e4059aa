#include "core/settings/settings.hpp"

#include <climits>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "core/customers/customers.hpp"
#include "core/storage/atomic_file.hpp"

namespace kestrova {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Each take() keeps the file's value only when it has the field's kind; a
// missing key or a value of another kind leaves the default in place.
void take(const Json& data, const char* key, std::string& field) {
    const auto it = data.find(key);
    if (it != data.end() && it->is_string()) field = it->get<std::string>();
}

void take(const Json& data, const char* key, bool& field) {
    const auto it = data.find(key);
    if (it != data.end() && it->is_boolean()) field = it->get<bool>();
}

// JSON integers only (30.0 is not one); values beyond int count as the wrong kind.
void take(const Json& data, const char* key, int& field) {
    const auto it = data.find(key);
    if (it == data.end()) return;
    if (it->is_number_unsigned()) {
        const auto value = it->get<Json::number_unsigned_t>();
        if (value <= static_cast<Json::number_unsigned_t>(INT_MAX)) field = static_cast<int>(value);
    } else if (it->is_number_integer()) {
        const auto value = it->get<Json::number_integer_t>();
        if (value >= INT_MIN && value <= INT_MAX) field = static_cast<int>(value);
    }
}

// Folder paths are text: elements of any other kind are skipped, the rest kept.
void take(const Json& data, const char* key, std::vector<std::string>& field) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_array()) return;
    field.clear();
    for (const Json& element : *it) {
        if (element.is_string()) field.push_back(element.get<std::string>());
    }
}

Settings read_settings(const fs::path& path) {
    const Json data = Json::parse(storage::read_whole_file(path));
    Settings settings;
    if (!data.is_object()) return settings;
    take(data, "theme_mode", settings.theme_mode);
    take(data, "geometry", settings.geometry);
    take(data, "checked_by", settings.checked_by);
    take(data, "flagged_only", settings.flagged_only);
    take(data, "last_dir", settings.last_dir);
    take(data, "last_save_dir", settings.last_save_dir);
    take(data, "custom_threshold_days", settings.custom_threshold_days);
    take(data, "print_target", settings.print_target);
    take(data, "print_stamped", settings.print_stamped);
    take(data, "print_open_attention", settings.print_open_attention);
    take(data, "print_output_dir", settings.print_output_dir);
    take(data, "watch_downloads", settings.watch_downloads);
    take(data, "watch_folders", settings.watch_folders);
    take(data, "ocr_fallback", settings.ocr_fallback);
    take(data, "update_check", settings.update_check);
    take(data, "update_skip_version", settings.update_skip_version);
    take(data, "history_database", settings.history_database);
    if (settings.theme_mode != "light" && settings.theme_mode != "dark")
        settings.theme_mode = "light";
    return settings;
}

}  // namespace

fs::path default_settings_path() {
    return default_customers_path().parent_path() / SETTINGS_FILE_NAME;
}

Settings load_settings(const fs::path& path) {
    try {
        return read_settings(path);
    } catch (const std::exception&) {
        return Settings{};
    }
}

void save_settings(const Settings& settings, const fs::path& path) {
    try {
        Json data = Json::object();
        data["theme_mode"] = settings.theme_mode;
        data["geometry"] = settings.geometry;
        data["checked_by"] = settings.checked_by;
        data["flagged_only"] = settings.flagged_only;
        data["last_dir"] = settings.last_dir;
        data["last_save_dir"] = settings.last_save_dir;
        data["custom_threshold_days"] = settings.custom_threshold_days;
        data["print_target"] = settings.print_target;
        data["print_stamped"] = settings.print_stamped;
        data["print_open_attention"] = settings.print_open_attention;
        data["print_output_dir"] = settings.print_output_dir;
        data["watch_downloads"] = settings.watch_downloads;
        data["watch_folders"] = settings.watch_folders;
        data["ocr_fallback"] = settings.ocr_fallback;
        data["update_check"] = settings.update_check;
        data["update_skip_version"] = settings.update_skip_version;
        data["history_database"] = settings.history_database;
        // Bytes that are not UTF-8 (a folder name from the file system) become
        // U+FFFD rather than costing every other setting its save.
        storage::write_file_atomically(
            path, data.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
    } catch (const std::exception&) {
        // Best effort by contract: the settings in memory stay, the next save retries.
    }
}

}  // namespace kestrova
