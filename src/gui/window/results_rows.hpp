#pragma once
// Which rows of one file's results the table shows, and in which order.

#include <QString>
#include <optional>
#include <vector>

#include "core/controller/controller.hpp"

namespace kestrova::gui {

// The indexes of the rows shown: with `flagged_only` no "OK" rows; with a
// filter (trimmed, compared in lower case) only rows whose searched columns
// (see RESULT_COLUMNS), joined by single blanks, contain it. With a sort
// column the kept rows are sorted stably by that column's sort key: dates and
// days numerically with rows lacking them last, the other columns by their
// lower-case text; descending reverses the whole order.
std::vector<std::size_t> visible_rows(const std::vector<ResultRow>& rows, const QString& filter,
                                      bool flagged_only, std::optional<ResultColumn> sort_column,
                                      bool descending);

// The lower-case text a row sorts by in a text column.
QString sort_text(const ResultRow& row, ResultColumn column);

}  // namespace kestrova::gui
