/*
 * Picks and orders the rows of one file's results for the table. visible_rows drops rows by the
 * flagged switch and a text needle, then optionally sorts the survivors by the chosen column's
 * sort key, with sort_text supplying the lower-case key for text columns. The result holds indexes
 * into the input rows, so callers still read the original ResultRow.
 */
#include "gui/window/results_rows.hpp"

#include <algorithm>

#include "gui/to_qstring.hpp"

namespace kestrova::gui {

std::vector<std::size_t> visible_rows(const std::vector<ResultRow>& rows, const QString& filter,
                                      bool flagged_only, std::optional<ResultColumn> sort_column,
                                      bool descending) {
    // A filter of only blanks trims to empty and turns text matching off.
    const QString needle = filter.trimmed().toLower();
    std::vector<std::size_t> kept;
    kept.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = rows[i];
        // Flagged means any status other than ok.
        if (flagged_only && row.status == Status::ok) continue;
        if (!needle.isEmpty()) {
            const auto cells = row_cells(row);
            QString haystack;
            bool first = true;
            for (const ResultColumnSpec& spec : RESULT_COLUMNS) {
                if (!spec.searched) continue;
                // The blank between cells keeps the end of one cell and the start of the next from
                // forming a match unless the needle itself holds that blank.
                if (!first) haystack += QLatin1Char(' ');
                first = false;
                haystack += to_qstring(cells[column_index(spec.column)]);
            }
            if (!haystack.toLower().contains(needle)) continue;
        }
        kept.push_back(i);
    }
    if (!sort_column) return kept;

    const ResultColumn column = *sort_column;
    const SortKey key = column_spec(column).sort;
    // Ascending order with rows lacking a date or number last; descending
    // reverses that whole order, keeping equal rows in the pipeline's order.
    auto less = [&](std::size_t a, std::size_t b) {
        const ResultRow& x = rows[a];
        const ResultRow& y = rows[b];
        switch (key) {
            case SortKey::expiry_date:
                // When exactly one side has a date, that side sorts first; when both lack one, the
                // && below makes them equal.
                if (x.expiry_date.has_value() != y.expiry_date.has_value()) return x.expiry_date.has_value();
                return x.expiry_date && *x.expiry_date < *y.expiry_date;
            case SortKey::days_left:
                if (x.days_left.has_value() != y.days_left.has_value()) return x.days_left.has_value();
                return x.days_left && *x.days_left < *y.days_left;
            case SortKey::text:
                break;
        }
        return sort_text(x, column) < sort_text(y, column);
    };
    if (descending) {
        // Swapping the arguments reverses the order, missing values included, and stable_sort
        // keeps equal rows in input order in both directions.
        std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    } else {
        std::stable_sort(kept.begin(), kept.end(), less);
    }
    return kept;
}

QString sort_text(const ResultRow& row, ResultColumn column) {
    return to_qstring(row_cells(row)[column_index(column)]).toLower();
}

}  // namespace kestrova::gui
