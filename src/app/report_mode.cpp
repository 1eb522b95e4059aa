/*
 * Turns the command-line arguments of the report mode into a list of PDF files and an optional
 * check date, runs the checks, and writes one report on standard output, as JSON by default or as
 * CSV. json_report and csv_report only read the finished FileCheck list, so their output depends
 * on nothing but the results. The exit status is success only when every check has a result, and
 * the report is printed whatever the status.
 */
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/cli.hpp"
#include "app/modes.hpp"
#include "core/common/paths.hpp"
#include "core/controller/controller.hpp"
#include "core/customers/customers.hpp"
#include "core/settings/settings.hpp"

namespace kestrova::app {
namespace {

using json = nlohmann::ordered_json;

// Printed alone or after a specific message on every argument error, always followed by
// EXIT_USAGE.
constexpr const char* USAGE = "usage: --report [--json | --csv] [--date DD/MM/YYYY] FILE...\n";

// One CSV field as RFC 4180 wants it: quoted when it holds a comma, a quote or
// a line end, with quotes doubled.
std::string csv_field(const std::string& text) {
    // A field holding none of the four characters is returned as it is, e.g. 12/03/2026.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // Each quote is doubled inside the surrounding quotes: say "hi" becomes "say ""hi""".
    for (const char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace

// Gives one object per check, in input order, holding the file path and either an error alone or
// the document's fields, counts and rows.
std::string json_report(const std::vector<FileCheck>& checks) {
    json files = json::array();
    for (const FileCheck& check : checks) {
        json file;
        file["file"] = path_to_utf8(check.path);
        if (!check.ok()) {
            file["error"] = *check.error;
            files.push_back(std::move(file));
            continue;
        }
        const CheckResult& r = *check.result;
        file["document_no"] = r.doc_no;
        file["verdict"] = std::string(verdict_word(r.verdict));
        file["customer"] = check.customer_text();
        file["check_date"] = format_date(r.check_date);
        file["threshold_days"] = r.threshold_days ? json(*r.threshold_days) : json(nullptr);
        // A status missing from the result's counts map is reported as 0, so all three counts are
        // always present.
        auto count = [&r](Status s) {
            const auto it = r.counts.find(s);
            return it == r.counts.end() ? std::size_t{0} : it->second;
        };
        file["counts"] = json{{"batches", r.batch_statuses.size()},
                              {"expired", count(Status::expired)},
                              {"below_threshold", count(Status::below_threshold)},
                              {"ok", count(Status::ok)},
                              {"flagged_items", r.flagged_items.size()}};
        file["source"] = std::string(source_word(r.source));
        json rows = json::array();
        for (const ResultRow& row : check.rows) {
            const auto cells = row_cells(row);
            json entry;
            // Days left as a number and a missing date as null; the rest as shown.
            for (const ResultColumnSpec& spec : RESULT_COLUMNS) {
                json& field = entry[spec.report_key];
                if (spec.column == ResultColumn::days) {
                    field = row.days_left ? json(*row.days_left) : json(nullptr);
                } else if (spec.column == ResultColumn::expiry && !row.expiry_date) {
                    field = nullptr;
                } else {
                    field = cells[column_index(spec.column)];
                }
            }
            rows.push_back(std::move(entry));
        }
        file["rows"] = std::move(rows);
        files.push_back(std::move(file));
    }
    // Indents by two spaces, keeps non-ASCII text unescaped and replaces invalid UTF-8 instead of
    // throwing.
    return files.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string csv_report(const std::vector<FileCheck>& checks) {
    // RFC 4180: comma-separated, CRLF line ends, a heading line.
    std::string out = "file,document_no";
    // The header is file, document_no, one key per RESULT_COLUMNS entry, then error.
    for (const ResultColumnSpec& spec : RESULT_COLUMNS) out += std::string(",") + spec.report_key;
    out += ",error\r\n";
    for (const FileCheck& check : checks) {
        const std::string file = csv_field(path_to_utf8(check.path));
        if (!check.ok()) {
            // A failed file fills document_no and every column with empty fields, so its error
            // lands in the last field. With three columns the header has five commas, and so does
            // this row: one plus four.
            out += file + "," + std::string(RESULT_COLUMN_COUNT + 1, ',') + csv_field(*check.error) + "\r\n";
            continue;
        }
        const std::string doc = csv_field(check.result->doc_no);
        for (const ResultRow& row : check.rows) {
            out += file + "," + doc;
            // The trailing comma leaves the error field empty on every data row.
            for (const std::string& cell : row_cells(row)) out += "," + csv_field(cell);
            out += ",\r\n";
        }
    }
    return out;
}

int report_mode(const std::vector<std::string>& args) {
    bool csv = false;
    std::optional<Date> date;
    std::vector<std::filesystem::path> files;
    // Options may come in any order among the files; if both --json and --csv are given, the last
    // one wins.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            csv = false;
        } else if (arg == "--csv") {
            csv = true;
        } else if (arg == "--date") {
            if (i + 1 >= args.size()) {
                std::cerr << USAGE;
                return EXIT_USAGE;
            }
            try {
                // The pre-increment uses up the date's argument so that the loop does not read it
                // as a file.
                date = parse_check_date(args[++i]);
            } catch (const std::invalid_argument& e) {
                std::cerr << e.what() << '\n' << USAGE;
                return EXIT_USAGE;
            }
        } else if (arg.starts_with("--")) {
            std::cerr << "unknown option " << arg << '\n' << USAGE;
            return EXIT_USAGE;
        } else {
            files.push_back(path_from_utf8(arg));
        }
    }
    if (files.empty()) {
        std::cerr << USAGE;
        return EXIT_USAGE;
    }
    const CustomerBook customers = CustomerBook::load(default_customers_path());
    const Settings settings = load_settings(default_settings_path());
    // Without --date the check runs against today; OCR is used automatically only when the
    // settings allow the fallback.
    const std::vector<FileCheck> checks =
        run_checks(files, date ? *date : today(), customers, std::nullopt,
                   settings.ocr_fallback ? OcrMode::automatic : OcrMode::never);
    std::cout << (csv ? csv_report(checks) : json_report(checks));
    std::cout.flush();
    // A single unreadable file turns the run into EXIT_FAILED even though the report covers every
    // file.
    const bool all_read = std::all_of(checks.begin(), checks.end(), [](const FileCheck& c) { return c.ok(); });
    return all_read ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kestrova::app
