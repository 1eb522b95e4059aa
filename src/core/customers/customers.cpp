#include "core/customers/customers.hpp"
#include "core/common/paths.hpp"
#include "core/version.hpp"
#include "platform/known_folders.hpp"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/storage/atomic_file.hpp"
#include "core/text/utf8.hpp"

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace kestrova {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* THRESHOLD_MESSAGE = "Threshold must be a whole number of days >= 0.";

// Trimmed, optionally signed decimal digits, read without the C locale (no
// thousands separators, no decimal point). Nothing for any other text and for
// values beyond long long.
std::optional<long long> parse_whole_number(std::string_view raw) {
    const std::string text = kestrova::text::trim(raw);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    unsigned long long magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

std::string checked_text(std::string_view raw, const char* empty_message) {
    std::string text = kestrova::text::trim(raw);
    if (text.empty()) throw std::invalid_argument(empty_message);
    return text;
}

// The deepest nesting of arrays and objects that value_text writes out. The
// JSON library writes nested values recursively, so a value nested a hundred
// thousand levels deep (a file of a few hundred kilobytes) would overflow the
// stack; no customer value of any use is nested at all.
constexpr std::size_t MAX_VALUE_DEPTH = 64;

// Whether arrays and objects in the value are nested deeper than
// MAX_VALUE_DEPTH, found without recursion.
bool nested_too_deeply(const Json& value) {
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) continue;
        if (depth == MAX_VALUE_DEPTH) return true;
        for (const Json& child : *current) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// A file value as the text that Customer::parse validates. Strings are taken as
// they are and numbers as their decimal text; null counts as empty, so it fails
// as a missing value would; true, false, arrays and objects are taken as their
// compact JSON text, which a threshold then refuses. A value nested too deeply
// to write out is refused by its key.
std::string value_text(const char* key, const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    if (nested_too_deeply(value)) {
        throw std::invalid_argument(std::string("'") + key + "' is nested more than " +
                                    std::to_string(MAX_VALUE_DEPTH) + " levels deep");
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A missing key is reported by its name in single quotes.
const Json& member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument(std::string("'") + key + "'");
    return *it;
}

// The JSON library prefixes its messages with an internal tag
// ("[json.exception.parse_error.101] "); the description after it is kept.
std::string json_description(const std::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (const auto close = text.find("] "); close != std::string_view::npos) {
            text.remove_prefix(close + 2);
        }
    }
    return kestrova::text::to_valid_utf8(text);
}

std::vector<Customer> read_customers(const fs::path& path) {
    const std::string bytes = storage::read_whole_file(path);
    const Json data = Json::parse(bytes);
    if (!data.is_object()) throw std::invalid_argument("the top level is not a JSON object");
    const Json& entries = member(data, "customers");
    if (!entries.is_array()) throw std::invalid_argument("'customers' is not a JSON array");
    std::vector<Customer> customers;
    customers.reserve(entries.size());
    for (const Json& entry : entries) {
        if (!entry.is_object())
            throw std::invalid_argument("a customer entry is not a JSON object");
        // Every key is looked up before anything is validated.
        const Json& number = member(entry, "number");
        const Json& name = member(entry, "name");
        const Json& threshold = member(entry, "threshold_days");
        // Made in this order, so that a problem with the number is told first.
        const std::string number_text = value_text("number", number);
        const std::string name_text = value_text("name", name);
        const std::string threshold_text = value_text("threshold_days", threshold);
        customers.push_back(Customer::parse(number_text, name_text, threshold_text));
    }
    return customers;
}

fs::path environment_path(const char* name) {
#ifdef _WIN32
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr || *value == L'\0') return {};
    return fs::path(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    return fs::path(value);
#endif
}

}  // namespace

const std::vector<Customer> DEFAULT_CUSTOMERS = {
    {"100001", "Halvorn", DEFAULT_THRESHOLD_DAYS},
    {"100004", "Halvorn", DEFAULT_THRESHOLD_DAYS},
    {"100063", "Quorin", DEFAULT_THRESHOLD_DAYS},
};

Customer Customer::parse(std::string_view number, std::string_view name, long long threshold_days) {
    Customer customer;
    customer.number = checked_text(number, "Customer number must not be empty.");
    customer.name = checked_text(name, "Customer name must not be empty.");
    if (threshold_days < 0 || threshold_days > INT_MAX)
        throw std::invalid_argument(THRESHOLD_MESSAGE);
    customer.threshold_days = static_cast<int>(threshold_days);
    return customer;
}

Customer Customer::parse(std::string_view number, std::string_view name,
                         std::string_view threshold_days) {
    // The order of the checks decides which message the user sees first.
    std::string checked_number = checked_text(number, "Customer number must not be empty.");
    std::string checked_name = checked_text(name, "Customer name must not be empty.");
    const std::optional<long long> days = parse_whole_number(threshold_days);
    if (!days) throw std::invalid_argument(THRESHOLD_MESSAGE);
    return parse(checked_number, checked_name, *days);
}

CustomerBook::CustomerBook(const std::vector<Customer>& customers) {
    for (const Customer& customer : customers) upsert(customer);
}

CustomerBook CustomerBook::defaults() { return CustomerBook(DEFAULT_CUSTOMERS); }

bool CustomerBook::contains(std::string_view number) const {
    return customers_.contains(kestrova::text::trim(number));
}

std::optional<Customer> CustomerBook::get(std::string_view number) const {
    const auto it = customers_.find(kestrova::text::trim(number));
    if (it == customers_.end()) return std::nullopt;
    return it->second;
}

std::optional<int> CustomerBook::threshold_for(std::string_view number) const {
    const auto it = customers_.find(kestrova::text::trim(number));
    if (it == customers_.end()) return std::nullopt;
    return it->second.threshold_days;
}

void CustomerBook::upsert(const Customer& customer) {
    customers_.insert_or_assign(customer.number, customer);
}

void CustomerBook::replace(std::string_view old_number, const Customer& customer) {
    if (old_number != customer.number) remove(old_number);
    upsert(customer);
}

void CustomerBook::remove(std::string_view number) { customers_.erase(std::string(number)); }

CustomerBook CustomerBook::load(const fs::path& path) {
    std::error_code ignored;
    // Only a path where nothing exists means "no list yet"; anything else there,
    // even something that cannot be examined, is read and judged below.
    // A link whose target is gone is reported rather than silently replaced by
    // the built-in customers.
    if (fs::symlink_status(path, ignored).type() == fs::file_type::not_found) return defaults();
    std::string detail;
    try {
        return CustomerBook(read_customers(path));
    } catch (const fs::filesystem_error& error) {
        detail = error.code().message();
    } catch (const nlohmann::json::exception& error) {
        detail = json_description(error);
    } catch (const std::invalid_argument& error) {
        detail = error.what();
    }
    throw std::invalid_argument("Customer list " + path_to_utf8(path) +
                                " is unreadable: " + detail);
}

void CustomerBook::save(const fs::path& path) const {
    Json entries = Json::array();
    for (const Customer& customer : *this) {
        Json entry = Json::object();
        entry["number"] = customer.number;
        entry["name"] = customer.name;
        entry["threshold_days"] = customer.threshold_days;
        entries.push_back(std::move(entry));
    }
    Json data = Json::object();
    data["customers"] = std::move(entries);
    // ensure_ascii writes non-ASCII as \u escapes with lower-case hex (surrogate
    // pairs beyond U+FFFF); bytes that are not UTF-8 become U+FFFD instead of
    // failing the whole save.
    storage::write_file_atomically(path,
                                   data.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
}

fs::path default_customers_path() {
    if (fs::path redirected = environment_path(CUSTOMERS_PATH_ENV); !redirected.empty())
        return redirected;
#ifdef _WIN32
    fs::path base = environment_path("APPDATA");
    if (base.empty()) base = platform::home_folder() / "AppData" / "Roaming";
#else
    fs::path base = environment_path("XDG_CONFIG_HOME");
    if (base.empty()) base = platform::home_folder() / ".config";
#endif
    return base / APP_DIR_NAME / CUSTOMERS_FILE_NAME;
}

}  // namespace kestrova
