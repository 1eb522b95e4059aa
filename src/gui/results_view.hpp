#pragma once
// Which rows of one file's results the table shows, and in which order.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/controller/controller.hpp"

namespace kestrova::gui {

// The indexes of the rows shown: with `flagged_only` no "OK" rows; with a
// filter (trimmed, compared in lower case) only rows whose item, serial,
// material, batch, vendor and status, joined by single blanks, contain it.
// With a sort column ("item" ... "status") the kept rows are sorted stably by
// that column: dates and days numerically with rows lacking them last, the
// other columns by their lower-case text; descending reverses the whole order.
std::vector<std::size_t> visible_rows(const std::vector<ResultRow>& rows, const QString& filter,
                                      bool flagged_only,
                                      const std::optional<std::string>& sort_column,
                                      bool descending);

// The lower-case text a row sorts by in a text column.
QString sort_text(const ResultRow& row, const std::string& key);

}  // namespace kestrova::gui
