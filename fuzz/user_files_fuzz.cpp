// Loading the per-user files from arbitrary bytes: the same bytes as a
// customers file and as a settings file, since both are JSON objects read
// from a path.
//
// CustomerBook::load promises a book, or std::invalid_argument
// "Customer list {path} is unreadable: {detail}" for any problem; only
// running out of memory may escape as well. A loaded book holds trimmed,
// non-empty numbers and names, thresholds >= 0, and finds each customer under
// its own number.
//
// load_settings never throws at all, and its theme_mode is "light" or "dark".

#include <string>
#include <string_view>

#include "core/customers/customers.hpp"
#include "core/settings/settings.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using kestrova::fuzz::contract_broken;

void check_book(const kestrova::CustomerBook& book) {
    for (const kestrova::Customer& c : book) {
        if (c.number.empty() || c.name.empty()) {
            contract_broken("a loaded customer has an empty number or name");
        }
        if (kestrova::text::trim(c.number) != c.number || kestrova::text::trim(c.name) != c.name) {
            contract_broken("a loaded customer's number or name is not trimmed", c.number);
        }
        if (!kestrova::fuzz::is_valid_utf8(c.number) || !kestrova::fuzz::is_valid_utf8(c.name)) {
            contract_broken("a loaded customer's number or name is not UTF-8");
        }
        if (c.threshold_days < 0) contract_broken("a loaded customer has a negative threshold");
        if (book.get(c.number) != c) {
            contract_broken("a loaded customer is not found under its own number", c.number);
        }
    }
}

void check_refusal(const std::filesystem::path& path, std::string_view message) {
    const std::u8string shown = path.u8string();
    const std::string prefix =
        "Customer list " + std::string(shown.begin(), shown.end()) + " is unreadable: ";
    if (!message.starts_with(prefix) || message.size() == prefix.size()) {
        contract_broken("a customers file refusal does not have the documented form", message);
    }
    if (!kestrova::fuzz::is_valid_utf8(message)) {
        contract_broken("a customers file refusal is not UTF-8", message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kestrova::fuzz::ScratchFile customers(kestrova::CUSTOMERS_FILE_NAME);
    static const kestrova::fuzz::ScratchFile settings(kestrova::SETTINGS_FILE_NAME);
    customers.write(data, size);
    settings.write(data, size);

    try {
        check_book(kestrova::CustomerBook::load(customers.path()));
    } catch (const std::invalid_argument& e) {
        check_refusal(customers.path(), e.what());
    } catch (const std::bad_alloc&) {
    } catch (...) {
        kestrova::fuzz::undocumented_exception("CustomerBook::load");
    }

    try {
        const kestrova::Settings loaded = kestrova::load_settings(settings.path());
        if (loaded.theme_mode != "light" && loaded.theme_mode != "dark") {
            contract_broken("load_settings gave a theme_mode other than light or dark",
                            loaded.theme_mode);
        }
    } catch (...) {
        kestrova::fuzz::undocumented_exception("load_settings");
    }
    return 0;
}
