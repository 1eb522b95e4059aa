/*
 * Table model for the results view. Each file becomes one row followed by one row for each of its
 * entries, and flat_ maps every table row to a (file, entry) pair, with entry -1 for the file row
 * itself. Column 0 holds the file and columns 1 onward follow RESULTS_COLUMNS. Cell texts come
 * from each node, while colours and fonts come from a look kept per tag that the view sets.
 * ResultsView draws file rows itself, as a bold name and a detail text spanning the full width,
 * and leaves every other row to QTreeView.
 */
#include "gui/results_model.hpp"

namespace kestrova::gui {

// Entry i describes model column i + 1: its heading and its alignment are read by that index, so
// the order of the entries is the column order.
const std::array<ResultsColumn, RESULTS_COLUMN_COUNT> RESULTS_COLUMNS = {{
    {"item", "Item", 60, Qt::AlignLeft | Qt::AlignVCenter, false},
    {"serial", "Serial", 85, Qt::AlignLeft | Qt::AlignVCenter, false},
    {"material", "Material", 120, Qt::AlignLeft | Qt::AlignVCenter, true},
    {"batch", "Batch", 60, Qt::AlignLeft | Qt::AlignVCenter, false},
    {"vendor", "Vendor", 90, Qt::AlignLeft | Qt::AlignVCenter, true},
    {"expiry", "Expiry", 80, Qt::AlignCenter, false},
    {"days", "Days left", 62, Qt::AlignRight | Qt::AlignVCenter, false},
    {"status", "Status", 145, Qt::AlignCenter, false},
}};

// Column 0 is headed "File"; the rest take their headings from RESULTS_COLUMNS.
ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {
    headings_[0] = QStringLiteral("File");
    for (std::size_t i = 0; i < RESULTS_COLUMN_COUNT; ++i) {
        headings_[i + 1] = QString::fromUtf8(RESULTS_COLUMNS[i].heading);
    }
}

// Files with 2 and 0 entries give flat_ = (0,-1), (0,0), (0,1), (1,-1): four rows. The reset tells
// attached views that every index is invalid.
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

// Rows out of range are not file rows.
bool ResultsModel::is_file_row(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < flat_.size() &&
           flat_[static_cast<std::size_t>(row)].second < 0;
}

// Adds one row per earlier file plus that file's entries; in the example above, file 1 starts at
// row 3. A file index past the end gives the total row count.
int ResultsModel::file_row(std::size_t file) const {
    int row = 0;
    for (std::size_t f = 0; f < file && f < files_.size(); ++f) {
        row += 1 + static_cast<int>(files_[f].rows.size());
    }
    return row;
}

std::filesystem::path ResultsModel::path_of(const QModelIndex& index) const {
    // Entry rows and invalid indexes give an empty path.
    if (!index.isValid() || !is_file_row(index.row())) return {};
    return files_[static_cast<std::size_t>(flat_[static_cast<std::size_t>(index.row())].first)].path;
}

void ResultsModel::set_tag_colors(const QString& tag, const QColor& background, const QColor& text) {
    // An unknown tag gets a new entry here.
    tags_[tag].background = background;
    tags_[tag].text = text;
    if (!flat_.empty()) {
        // Every cell is reported as changed, so views fetch the new colours; with no rows there is
        // nothing to report.
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

// No change is signalled here; the font shows when the view next reads the data.
void ResultsModel::set_tag_font(const QString& tag, const QFont& font) { tags_[tag].font = font; }

void ResultsModel::set_headings(const std::array<QString, RESULTS_COLUMN_COUNT + 1>& headings) {
    headings_ = headings;
    // Sections 0 to RESULTS_COLUMN_COUNT cover every column, the file column included.
    emit headerDataChanged(Qt::Horizontal, 0, RESULTS_COLUMN_COUNT);
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(flat_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RESULTS_COLUMN_COUNT + 1;
}

// Gives null for invalid or out-of-range indexes, which data() turns into an empty value.
const ResultsModel::Node* ResultsModel::node_at(const QModelIndex& index) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= flat_.size()) return nullptr;
    const auto [file, row] = flat_[static_cast<std::size_t>(index.row())];
    const FileNode& node = files_[static_cast<std::size_t>(file)];
    // A negative entry index stands for the file's own node.
    return row < 0 ? &node.node : &node.rows[static_cast<std::size_t>(row)];
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    const Node* node = node_at(index);
    if (node == nullptr) return {};
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return node->cells[column];
        case Qt::ToolTipRole:
            // File nodes carry long texts (the customer line or an error).
            if (is_file_row(index.row()) && !node->cells[column].isEmpty()) {
                return node->cells[column];
            }
            return {};
        case Qt::TextAlignmentRole:
            if (column == 0) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            // A file node's wide texts read from the left whatever the column.
            if (is_file_row(index.row())) {
                return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            }
            // The minus one skips the file column, which has no entry in RESULTS_COLUMNS.
            return QVariant::fromValue(RESULTS_COLUMNS[column - 1].alignment);
        case TagRole:
            return node->tag;
        case Qt::BackgroundRole:
        case Qt::ForegroundRole:
        case Qt::FontRole: {
            // An empty tag, a tag with no look, a look without a font or an invalid colour all
            // leave the view's default in place.
            if (node->tag.isEmpty()) return {};
            const auto look = tags_.find(node->tag);
            if (look == tags_.end()) return {};
            if (role == Qt::FontRole) return look->second.font ? QVariant(*look->second.font) : QVariant();
            const QColor& color = role == Qt::BackgroundRole ? look->second.background : look->second.text;
            return color.isValid() ? QVariant(color) : QVariant();
        }
        default:
            return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers within the columns answer.
    if (orientation != Qt::Horizontal || section < 0 || section > RESULTS_COLUMN_COUNT) return {};
    if (role == Qt::DisplayRole) return headings_[static_cast<std::size_t>(section)];
    // The file column's heading keeps the default alignment.
    if (role == Qt::TextAlignmentRole && section > 0) {
        return QVariant::fromValue(RESULTS_COLUMNS[static_cast<std::size_t>(section) - 1].alignment);
    }
    return {};
}

}  // namespace kestrova::gui

#include <QApplication>
#include <QPainter>

#include "gui/theme.hpp"

namespace kestrova::gui {

// File rows are painted across the full viewport width with no column borders: the file name in
// bold, then the text of model column 3. All other rows, and any model that is not a ResultsModel,
// use the normal painting.
void ResultsView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const auto* results = qobject_cast<const ResultsModel*>(model());
    if (results == nullptr || !results->is_file_row(index.row())) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    const QModelIndex first = index.sibling(index.row(), 0);
    const QString name = first.data().toString();
    const QString detail = index.sibling(index.row(), 3).data().toString();
    // A file row whose name ends in "(ERROR)" is drawn in the danger colour.
    const bool error = name.endsWith(QStringLiteral("(ERROR)"));
    const bool selected = selectionModel() != nullptr && selectionModel()->isRowSelected(index.row(), {});
    const ThemeMode mode = current_theme();
    // The rectangle starts at x 0 and spans the viewport, so the text ignores the column layout.
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    painter->save();
    if (selected) painter->fillRect(row, palette().color(QPalette::Highlight));
    // Inset 6 px on each side and shifted by the horizontal scroll, so the text moves with the
    // columns.
    QRect text = row.adjusted(6 - horizontalOffset(), 0, -6, 0);
    // The tag's font for column 0 is used when there is one, else the option's font; either way it
    // is made bold.
    QFont bold = first.data(Qt::FontRole).canConvert<QFont>() ? first.data(Qt::FontRole).value<QFont>()
                                                               : option.font;
    bold.setBold(true);
    painter->setFont(bold);
    const QColor detail_color = error ? style_color("danger", mode) : theme_colors(mode).muted;
    const QColor highlighted = palette().color(QPalette::HighlightedText);
    // A selected row uses the highlighted-text colour; otherwise an error name uses the danger
    // colour and any other name the input foreground.
    painter->setPen(selected ? highlighted : (error ? detail_color : theme_colors(mode).input_fg));
    const QFontMetrics bold_metrics(bold);
    // A long name loses its middle so that both ends stay visible.
    const QString shown_name = bold_metrics.elidedText(name, Qt::ElideMiddle, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown_name);
    // The detail starts 16 px after the name. With 400 px of room and a 150 px name it begins at
    // 166 and gets 234 px, cut at the right; it is left out when nothing is left.
    const int used = bold_metrics.horizontalAdvance(shown_name) + 16;
    if (!detail.isEmpty() && used < text.width()) {
        QFont plain = option.font;
        plain.setBold(false);
        painter->setFont(plain);
        painter->setPen(selected ? highlighted : detail_color);
        const QRect rest = text.adjusted(used, 0, 0, 0);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(plain).elidedText(detail, Qt::ElideRight, rest.width()));
    }
    // Restores the font and pen saved above, so later rows paint with the painter's earlier state.
    painter->restore();
}

}  // namespace kestrova::gui
