/*
 * Flattens the per-file result nodes into a table model where each file node is followed by its
 * rows, and answers the view's role queries from that list. set_files rebuilds files_ and the
 * flat_ index together inside one model reset. data looks a flat row up in flat_ and hands it to
 * file_data or row_data, which read colours and the file font from look_. set_look and
 * set_sort_mark change only presentation state and tell the view to repaint cells or headings.
 */
#include "gui/window/results_model.hpp"

namespace kestrova::gui {

// Left alignment is the fallback both for ColumnAlign::left and for any value the switch does not
// name; every result except center is also centred vertically.
Qt::Alignment qt_alignment(ColumnAlign align) {
    switch (align) {
        case ColumnAlign::center:
            return Qt::AlignCenter;
        case ColumnAlign::right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case ColumnAlign::left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

// files_ and flat_ are both rebuilt between beginResetModel and endResetModel, so a view never
// sees them out of step. Example: files with 2 and 0 rows give flat_ = (0,-1), (0,0), (0,1),
// (1,-1).
void ResultsModel::set_files(std::vector<FileNode> files) {
    beginResetModel();
    files_ = std::move(files);
    flat_.clear();
    for (std::size_t f = 0; f < files_.size(); ++f) {
        flat_.emplace_back(static_cast<int>(f), -1);
        for (std::size_t r = 0; r < files_[f].rows.size(); ++r) {
            flat_.emplace_back(static_cast<int>(f), static_cast<int>(r));
        }
    }
    endResetModel();
}

// Negative rows and rows past the end count as not a file row, so callers may pass any int.
bool ResultsModel::is_file_row(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < flat_.size() &&
           flat_[static_cast<std::size_t>(row)].second < 0;
}

// Adds one node row plus the row count for each earlier file; e.g. files with 2 and 3 rows put
// file 2's node at row 1+2+1+3 = 7. A file index past the end yields the total row count instead
// of failing.
int ResultsModel::file_row(std::size_t file) const {
    int row = 0;
    for (std::size_t f = 0; f < file && f < files_.size(); ++f) {
        row += 1 + static_cast<int>(files_[f].rows.size());
    }
    return row;
}

// Only file nodes carry a path; a row under a file gives an empty path, which the table treats as
// nothing to open.
std::filesystem::path ResultsModel::path_of(const QModelIndex& index) const {
    if (!index.isValid() || !is_file_row(index.row())) return {};
    return files_[static_cast<std::size_t>(flat_[static_cast<std::size_t>(index.row())].first)].path;
}

void ResultsModel::set_look(Look look) {
    look_ = std::move(look);
    // Reports every cell as changed so colours and fonts repaint without a reset; skipped when
    // empty, where rowCount() - 1 would be -1.
    if (!flat_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ResultsModel::set_sort_mark(std::optional<ResultColumn> column, bool descending) {
    sort_column_ = column;
    sort_descending_ = descending;
    // Only the heading text changes, so one headerDataChanged over all sections is enough; the
    // rows are reordered by whoever fills the model.
    emit headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

// Only the invisible root has children, so QTreeView finds no nested levels under any row.
int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(flat_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= flat_.size()) return {};
    const auto [file, row] = flat_[static_cast<std::size_t>(index.row())];
    const FileNode& node = files_[static_cast<std::size_t>(file)];
    // A negative row index marks the file node itself.
    if (row < 0) return file_data(node, index.column(), role);
    return row_data(node.rows[static_cast<std::size_t>(row)], index.column(), role);
}

QVariant ResultsModel::file_data(const FileNode& file, int column, int role) const {
    switch (role) {
        case Qt::DisplayRole:
            // The name lives only in column 0; other cells stay empty because ResultsView paints
            // the node across the whole row.
            return column == 0 ? file.name : QString();
        case Qt::ToolTipRole:
            // The row is drawn across the columns; its long texts may be cut.
            return column == 0 || file.detail.isEmpty() ? file.name : file.detail;
        case Qt::AccessibleTextRole:
            // A screen reader hears the whole node in its first cell.
            return column == 0 ? file.name : QString();
        case Qt::AccessibleDescriptionRole:
            return column == 0 ? file.detail : QString();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::FontRole:
            return look_.file_font;
        case IsFileRole:
            return true;
        case ErrorRole:
            // ErrorRole and DetailRole let ResultsView pick the danger colour and draw the detail
            // after the name.
            return file.error;
        case DetailRole:
            return file.detail;
        default:
            return {};
    }
}

QVariant ResultsModel::row_data(const Row& row, int column, int role) const {
    // Status is used as an index into the Look colour arrays; each lookup below checks the bound,
    // so a status past the arrays just gets default colours.
    const auto status = static_cast<std::size_t>(row.status);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // Column 0 is File and stays empty on rows; column c reads cells[c - 1], e.g. section
            // 3 reads cells[2].
            return column == 0 ? QString() : row.cells[static_cast<std::size_t>(column - 1)];
        case Qt::TextAlignmentRole:
            if (column == 0) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            return QVariant::fromValue(qt_alignment(RESULT_COLUMNS[static_cast<std::size_t>(column - 1)].align));
        case Qt::BackgroundRole:
            // A status colour wins over striping; only rows without one fall back to the stripe,
            // and an invalid stripe colour means no background at all.
            if (status < look_.status_background.size() && look_.status_background[status]) {
                return *look_.status_background[status];
            }
            return row.striped && look_.stripe.isValid() ? QVariant(look_.stripe) : QVariant();
        case Qt::ForegroundRole:
            if (status < look_.status_text.size() && look_.status_text[status]) return *look_.status_text[status];
            return {};
        case IsFileRole:
            return false;
        case StatusRole:
            return static_cast<int>(row.status);
        case ErrorRole:
            return false;
        default:
            return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
    // Section 0 has only its label; other sections map to RESULT_COLUMNS[section - 1], the same
    // offset section_of adds.
    if (section == 0) return role == Qt::DisplayRole ? QVariant(QStringLiteral("File")) : QVariant();
    const ResultColumnSpec& spec = RESULT_COLUMNS[static_cast<std::size_t>(section) - 1];
    if (role == Qt::DisplayRole) {
        QString heading = QString::fromUtf8(spec.heading);
        // The sorted column gets a down arrow when descending and an up arrow when ascending.
        if (sort_column_ == spec.column) {
            heading += sort_descending_ ? QStringLiteral("  \u25bc") : QStringLiteral("  \u25b2");
        }
        return heading;
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(qt_alignment(spec.align));
    return {};
}

}  // namespace kestrova::gui

