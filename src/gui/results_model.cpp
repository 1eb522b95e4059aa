#include "gui/results_model.hpp"

namespace kestrova::gui {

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

namespace {
// A row node's internal id is its file's index + 1; file nodes carry 0.
constexpr quintptr FILE_NODE = 0;
}  // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractItemModel(parent) {
    headings_[0] = QStringLiteral("File");
    for (int i = 0; i < RESULTS_COLUMN_COUNT; ++i) {
        headings_[static_cast<std::size_t>(i) + 1] = QString::fromUtf8(RESULTS_COLUMNS[static_cast<std::size_t>(i)].heading);
    }
}

void ResultsModel::set_files(std::vector<FileNode> files) {
    beginResetModel();
    files_ = std::move(files);
    endResetModel();
}

std::filesystem::path ResultsModel::path_of(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() != FILE_NODE) return {};
    const auto row = static_cast<std::size_t>(index.row());
    return row < files_.size() ? files_[row].path : std::filesystem::path{};
}

void ResultsModel::set_tag_colors(const QString& tag, const QColor& background, const QColor& text) {
    tags_[tag].background = background;
    tags_[tag].text = text;
    if (!files_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void ResultsModel::set_tag_font(const QString& tag, const QFont& font) { tags_[tag].font = font; }

void ResultsModel::set_headings(const std::array<QString, RESULTS_COLUMN_COUNT + 1>& headings) {
    headings_ = headings;
    emit headerDataChanged(Qt::Horizontal, 0, RESULTS_COLUMN_COUNT);
}

QModelIndex ResultsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column > RESULTS_COLUMN_COUNT) return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= files_.size()) return {};
        return createIndex(row, column, FILE_NODE);
    }
    if (parent.internalId() != FILE_NODE) return {};
    const auto file = static_cast<std::size_t>(parent.row());
    if (file >= files_.size() || static_cast<std::size_t>(row) >= files_[file].rows.size()) return {};
    return createIndex(row, column, static_cast<quintptr>(file + 1));
}

QModelIndex ResultsModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == FILE_NODE) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, FILE_NODE);
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(files_.size());
    if (parent.internalId() != FILE_NODE || parent.column() != 0) return 0;
    return static_cast<int>(files_[static_cast<std::size_t>(parent.row())].rows.size());
}

int ResultsModel::columnCount(const QModelIndex&) const { return RESULTS_COLUMN_COUNT + 1; }

const ResultsModel::Node* ResultsModel::node_at(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    if (index.internalId() == FILE_NODE) {
        return &files_[static_cast<std::size_t>(index.row())].node;
    }
    return &files_[index.internalId() - 1].rows[static_cast<std::size_t>(index.row())];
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
            if (index.internalId() == FILE_NODE && !node->cells[column].isEmpty()) {
                return node->cells[column];
            }
            return {};
        case Qt::TextAlignmentRole:
            if (column == 0) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            // A file node's wide texts read from the left whatever the column.
            if (index.internalId() == FILE_NODE) {
                return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            }
            return QVariant::fromValue(RESULTS_COLUMNS[column - 1].alignment);
        case TagRole:
            return node->tag;
        case Qt::BackgroundRole:
        case Qt::ForegroundRole:
        case Qt::FontRole: {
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
    if (orientation != Qt::Horizontal || section < 0 || section > RESULTS_COLUMN_COUNT) return {};
    if (role == Qt::DisplayRole) return headings_[static_cast<std::size_t>(section)];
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

void FileNodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.parent().isValid() || index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The background and selection as the style draws them, without text.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const QString name = base.text;
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const QString detail = index.sibling(index.row(), 3).data().toString();
    const bool error = name.endsWith(QStringLiteral("(ERROR)"));
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const ThemeMode mode = current_theme();
    QRect text = option.rect.adjusted(4, 0, -4, 0);
    painter->save();
    QFont bold = index.data(Qt::FontRole).canConvert<QFont>() ? index.data(Qt::FontRole).value<QFont>()
                                                               : option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : (error ? style_color("danger", mode) : theme_colors(mode).input_fg));
    const QFontMetrics bold_metrics(bold);
    const QString shown_name = bold_metrics.elidedText(name, Qt::ElideMiddle, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown_name);
    const int used = bold_metrics.horizontalAdvance(shown_name) + 16;
    if (!detail.isEmpty() && used < text.width()) {
        QFont plain = option.font;
        plain.setBold(false);
        painter->setFont(plain);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : (error ? style_color("danger", mode) : theme_colors(mode).muted));
        const QRect rest = text.adjusted(used, 0, 0, 0);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(plain).elidedText(detail, Qt::ElideRight, rest.width()));
    }
    painter->restore();
}

}  // namespace kestrova::gui
