/*
 * Serves the "--history" mode. parse_args reads the switches into a HistoryArgs, then the store
 * named by the settings is opened. The store is then rebuilt from the check log, summarised per
 * vendor, or searched for rows. Results go to standard output as an aligned table, a JSON array or
 * CSV, chosen by the one Format value that write_rows and write_vendors share. Usage errors are
 * thrown by parse_args as std::invalid_argument and become EXIT_USAGE with the usage text. Any
 * failure after parsing becomes EXIT_FAILED.
 */
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/cli.hpp"
#include "app/modes.hpp"
#include "core/common/paths.hpp"
#include "core/controller/controller.hpp"
#include "core/customers/customers.hpp"
#include "core/history/history.hpp"
#include "core/settings/settings.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::app {
namespace {

using json = nlohmann::ordered_json;

// Printed on the error stream after every usage error message.
constexpr const char* USAGE =
    "usage: --history [--batch B] [--material M] [--vendor V] [--document D]\n"
    "                 [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--json | --csv]\n"
    "       --history --vendors [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--json | --csv]\n"
    "       --history --rebuild\n";

enum class Format { table, json_array, csv };

// The parsed switches. The query fields stay unset unless their switch was given, and the table
// format is the default.
struct HistoryArgs {
    HistoryQuery query;
    Format format = Format::table;
    bool vendors = false;
    bool rebuild = false;
};

// Reads the arguments; throws std::invalid_argument with the message for the
// user.
HistoryArgs parse_args(const std::vector<std::string>& args) {
    HistoryArgs out;
    // Switches are read left to right. A repeated switch overwrites the earlier value, so "--json
    // --csv" gives CSV.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value, whatever it looks like, and moves i past it, so
        // "--batch --json" sets the batch to "--json". A switch in last place throws "<switch>
        // needs a value".
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--batch") {
            out.query.batch = value();
        } else if (arg == "--material") {
            out.query.material = value();
        } else if (arg == "--vendor") {
            out.query.vendor = value();
        } else if (arg == "--document") {
            out.query.document = value();
        } else if (arg == "--from") {
            // A date that parse_check_date rejects surfaces through its own exception.
            // history_mode turns only std::invalid_argument into a usage error; any other
            // exception goes on to dispatch.
            out.query.from = parse_check_date(value());
        } else if (arg == "--to") {
            out.query.to = parse_check_date(value());
        } else if (arg == "--json") {
            out.format = Format::json_array;
        } else if (arg == "--csv") {
            out.format = Format::csv;
        } else if (arg == "--vendors") {
            out.vendors = true;
        } else if (arg == "--rebuild") {
            out.rebuild = true;
        } else {
            throw std::invalid_argument("unknown argument " + quoted_form(arg));
        }
    }
    // The cross-checks run after every switch is read, so the order of the switches does not
    // matter to them.
    const bool search = out.query.batch || out.query.material || out.query.vendor || out.query.document;
    if (out.vendors && (search || out.rebuild)) {
        throw std::invalid_argument("--vendors takes only --from, --to and a format");
    }
    // Together with the check above, this refuses every combination with --rebuild, including
    // "--rebuild --json" and "--vendors --rebuild".
    if (out.rebuild && (search || out.query.from || out.query.to || out.format != Format::table)) {
        throw std::invalid_argument("--rebuild takes no other argument");
    }
    return out;
}

std::string csv_field(const std::string& text) {
    // A field without a comma, quote, CR or LF passes unquoted. Any other field is wrapped in
    // quotes with its inner quotes doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string material_text(const HistoryBatchRow& row) {
    return text::trim(row.material_code + " " + row.material_description);
}

// An absent date gives an empty cell in the table and the CSV alike.
std::string date_text(const std::optional<Date>& date) { return date ? format_date(*date) : ""; }

// Columns padded to their widest cell (counted in code points), two blanks apart.
void write_table(std::ostream& out, const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::size_t> widths;
    auto width_of = [](const std::string& text) {
        std::size_t n = 0;
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", stored in
        // two bytes, counts as one.
        for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        return n;
    };
    for (const auto& line : lines) {
        // widths grows to the length of the longest line, so lines with fewer cells still line up.
        widths.resize(std::max(widths.size(), line.size()));
        for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], width_of(line[i]));
    }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            // The last cell gets no padding, so lines carry no trailing blanks. With a column
            // width of 5, the cell "ab" is followed by 5 - 2 + 2 = 5 blanks.
            if (i + 1 < line.size()) text += std::string(widths[i] - width_of(line[i]) + 2, ' ');
        }
        out << text << '\n';
    }
}

// The headings of the table and the CSV. Their order must match the cells from row_cells, twelve
// each.
const std::vector<std::string> ROW_HEADINGS = {"time",     "user",   "document", "customer", "verdict",
                                               "item",     "material", "batch",  "vendor",   "expiry",
                                               "status",   "stamped_copy"};

std::vector<std::string> row_cells(const HistoryRow& r) {
    return {r.time,
            r.user,
            r.document_no.value_or(""),
            r.customer_text(),
            r.verdict ? std::string(verdict_word(*r.verdict)) : "",
            r.row.item_code,
            material_text(r.row),
            r.row.batch_no,
            r.row.vendor,
            date_text(r.row.expiry),
            std::string(status_word(r.row.status)),
            r.stamped_copy.value_or("")};
}

// Absent optional text becomes JSON null rather than an empty string.
json optional_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

int write_rows(const std::vector<HistoryRow>& rows, Format format) {
    if (format == Format::json_array) {
        // The JSON carries more fields than the table and the CSV: host, mode, file, customer
        // number, serial, work order, supplier batch and days left.
        json out = json::array();
        for (const HistoryRow& r : rows) {
            out.push_back(json{{"time", r.time},
                               {"user", r.user},
                               {"host", r.host},
                               {"mode", r.mode},
                               {"file", r.file},
                               {"document_no", optional_json(r.document_no)},
                               {"customer_no", optional_json(r.customer_no)},
                               {"customer", r.customer_text()},
                               {"verdict", r.verdict ? json(std::string(verdict_word(*r.verdict))) : json(nullptr)},
                               {"item", r.row.item_code},
                               {"serial", r.row.serial},
                               {"work_order", r.row.work_order},
                               {"material", material_text(r.row)},
                               {"batch", r.row.batch_no},
                               {"supplier_batch", r.row.supplier_batch_no},
                               {"vendor", r.row.vendor},
                               {"expiry", r.row.expiry ? json(format_date(*r.row.expiry)) : json(nullptr)},
                               {"days_left", r.row.days_left ? json(*r.row.days_left) : json(nullptr)},
                               {"status", std::string(status_word(r.row.status))},
                               {"stamped_copy", optional_json(r.stamped_copy)}});
        }
        // Indented by two, with non-ASCII text written as is. Invalid UTF-8 is replaced rather
        // than making dump throw.
        std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    } else if (format == Format::csv) {
        std::string text;
        // Headings are written unquoted and each line ends in CRLF. With no rows, the CSV is the
        // heading line alone and the JSON is an empty array.
        for (std::size_t i = 0; i < ROW_HEADINGS.size(); ++i) text += (i ? "," : "") + ROW_HEADINGS[i];
        text += "\r\n";
        for (const HistoryRow& r : rows) {
            const auto cells = row_cells(r);
            for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + csv_field(cells[i]);
            text += "\r\n";
        }
        std::cout << text;
    } else if (rows.empty()) {
        // Only the table format reports an empty result in words.
        std::cout << "No checked batch matches.\n";
    } else {
        std::vector<std::vector<std::string>> lines = {ROW_HEADINGS};
        for (const HistoryRow& r : rows) lines.push_back(row_cells(r));
        write_table(std::cout, lines);
    }
    return EXIT_OK;
}

std::string median_text(const std::optional<double>& median) {
    if (!median) return "";
    char text[32];
    // Gives one decimal, so 7.46 becomes "7.5".
    std::snprintf(text, sizeof text, "%.1f", *median);
    return text;
}

int write_vendors(const std::vector<VendorSummary>& vendors, Format format) {
    const std::vector<std::string> headings = {"vendor",  "certificates",           "batches",
                                               "expired", "below_threshold",        "attention_certificates",
                                               "median_days_left"};
    // The cells for the table and the CSV, in the order of the headings.
    auto cells = [](const VendorSummary& v) {
        return std::vector<std::string>{v.vendor,
                                        std::to_string(v.certificates),
                                        std::to_string(v.batches),
                                        std::to_string(v.expired),
                                        std::to_string(v.below_threshold),
                                        std::to_string(v.attention_certificates),
                                        median_text(v.median_days_left)};
    };
    if (format == Format::json_array) {
        json out = json::array();
        // The JSON keeps the counts as numbers and the median as a number or null.
        for (const VendorSummary& v : vendors) {
            out.push_back(json{{"vendor", v.vendor},
                               {"certificates", v.certificates},
                               {"batches", v.batches},
                               {"expired", v.expired},
                               {"below_threshold", v.below_threshold},
                               {"attention_certificates", v.attention_certificates},
                               {"median_days_left", v.median_days_left ? json(*v.median_days_left) : json(nullptr)}});
        }
        std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    } else if (format == Format::csv) {
        std::string text;
        for (std::size_t i = 0; i < headings.size(); ++i) text += (i ? "," : "") + headings[i];
        text += "\r\n";
        for (const VendorSummary& v : vendors) {
            const auto row = cells(v);
            for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + csv_field(row[i]);
            text += "\r\n";
        }
        std::cout << text;
    } else if (vendors.empty()) {
        std::cout << "No vendor in the checks of these days.\n";
    } else {
        std::vector<std::vector<std::string>> lines = {headings};
        for (const VendorSummary& v : vendors) lines.push_back(cells(v));
        write_table(std::cout, lines);
    }
    return EXIT_OK;
}

}  // namespace

int history_mode(const std::vector<std::string>& args) {
    HistoryArgs parsed;
    try {
        // Parsing comes before any file is opened, so a usage error touches neither the settings
        // nor the store.
        parsed = parse_args(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << "kestrova: " << e.what() << '\n' << USAGE;
        return EXIT_USAGE;
    }
    try {
        const Settings settings = load_settings(default_settings_path());
        HistoryStore store = HistoryStore::open(history_location(settings));
        // The store's notice, if any, goes to the error stream first, so standard output carries
        // only the result.
        if (store.notice()) std::cerr << "kestrova: " << *store.notice() << '\n';
        if (parsed.rebuild) {
            const CustomerBook customers = CustomerBook::load(default_customers_path());
            // The OCR mode follows the settings' ocr_fallback: automatic when it is set, never
            // otherwise.
            const RebuildOutcome outcome = rebuild_history(
                store, customers, settings.ocr_fallback ? OcrMode::automatic : OcrMode::never);
            std::cout << "Rebuilt the check history " << store.description() << " from "
                      << path_to_utf8(check_log_path()) << ": " << outcome.checks << " checks";
            // The counts of checks without rows and of damaged log lines are added only when they
            // are not zero.
            if (outcome.without_rows > 0) {
                std::cout << ", " << outcome.without_rows << " without rows (the file is gone or has changed)";
            }
            if (outcome.damaged_lines > 0) {
                std::cout << ", " << outcome.damaged_lines << " damaged log lines skipped";
            }
            std::cout << '\n';
            return EXIT_OK;
        }
        // For --vendors only the query's date range can be set, which parse_args ensures.
        if (parsed.vendors) return write_vendors(store.vendors(parsed.query), parsed.format);
        return write_rows(store.search(parsed.query), parsed.format);
    } catch (const std::exception& e) {
        // Failures in loading the settings or customers, opening the store, or any of the work end
        // here with EXIT_FAILED.
        std::cerr << "kestrova: " << e.what() << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace kestrova::app
