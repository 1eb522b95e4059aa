#pragma once
// The columns of a file's result rows, in the order every view of results
// shows them. The one table below is what the window's results table reads
// (heading, starting width, alignment, which columns share spare width, which
// the filter searches and how each sorts) and what the reports read (field
// names). A new column is added here and to row_cells.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrova {

enum class ResultColumn { item, serial, material, batch, vendor, expiry, days, status };
inline constexpr std::size_t RESULT_COLUMN_COUNT = 8;

enum class ColumnAlign { left, center, right };

// How a column orders rows: by its lower-case text, or by the row's expiry
// date or days left, rows lacking one last.
enum class SortKey { text, expiry_date, days_left };

struct ResultColumnSpec {
    ResultColumn column;
    const char* key;         // the window's name for the column
    const char* report_key;  // its field in the JSON and CSV reports
    const char* heading;     // the window's heading
    int width;               // the window's starting width, in logical pixels
    ColumnAlign align;
    bool stretch;   // shares the table's spare width instead of fitting its texts
    bool searched;  // the window's filter looks for its text here
    SortKey sort;
};

inline constexpr std::array<ResultColumnSpec, RESULT_COLUMN_COUNT> RESULT_COLUMNS = {{
    {ResultColumn::item, "item", "item", "Item", 60, ColumnAlign::left, false, true, SortKey::text},
    {ResultColumn::serial, "serial", "serial", "Serial", 85, ColumnAlign::left, false, true, SortKey::text},
    {ResultColumn::material, "material", "material", "Material", 120, ColumnAlign::left, true, true,
     SortKey::text},
    {ResultColumn::batch, "batch", "batch", "Batch", 60, ColumnAlign::left, false, true, SortKey::text},
    {ResultColumn::vendor, "vendor", "vendor", "Vendor", 90, ColumnAlign::left, true, true, SortKey::text},
    {ResultColumn::expiry, "expiry", "expiry", "Expiry", 80, ColumnAlign::center, false, false,
     SortKey::expiry_date},
    {ResultColumn::days, "days", "days_left", "Days left", 62, ColumnAlign::right, false, false,
     SortKey::days_left},
    {ResultColumn::status, "status", "status", "Status", 145, ColumnAlign::center, false, true,
     SortKey::text},
}};

constexpr std::size_t column_index(ResultColumn column) { return static_cast<std::size_t>(column); }
constexpr const ResultColumnSpec& column_spec(ResultColumn column) {
    return RESULT_COLUMNS[column_index(column)];
}

// The column with this key ("item" ... "status"); absent for any other text.
constexpr std::optional<ResultColumn> result_column_named(std::string_view key) {
    for (const ResultColumnSpec& spec : RESULT_COLUMNS) {
        if (key == spec.key) return spec.column;
    }
    return std::nullopt;
}

// The table lists the columns in their enum order: column_spec relies on it.
static_assert([] {
    for (std::size_t i = 0; i < RESULT_COLUMN_COUNT; ++i) {
        if (column_index(RESULT_COLUMNS[i].column) != i) return false;
    }
    return true;
}());

}  // namespace kestrova
