/*
 * Paints file-node rows of the results table as one band across the viewport: the bold file name,
 * elided in the middle, then the detail text in a muted or danger colour, elided at the right.
 * Everything is read from the model's roles on column 0 of the row; every other row is left to
 * QTreeView's own drawing.
 */
#include "gui/window/results_view.hpp"

#include <QPainter>

#include "gui/style/theme.hpp"
#include "gui/window/results_model.hpp"

namespace kestrova::gui {

void ResultsView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    if (!index.data(ResultsModel::IsFileRole).toBool()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    const QModelIndex first = index.sibling(index.row(), 0);
    const QString name = first.data().toString();
    const QString detail = first.data(ResultsModel::DetailRole).toString();
    const bool error = first.data(ResultsModel::ErrorRole).toBool();
    // Selection is checked for the whole row, in line with the row-wise selection the table sets.
    const bool selected = selectionModel() != nullptr && selectionModel()->isRowSelected(index.row(), {});
    const ThemeMode mode = current_theme();
    // The band spans the viewport rather than the cells, and the text is shifted left by the
    // horizontal scroll offset so it scrolls with the columns.
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    painter->save();
    if (selected) painter->fillRect(row, palette().color(QPalette::Highlight));
    QRect text = row.adjusted(6 - horizontalOffset(), 0, -6, 0);
    QFont bold = first.data(Qt::FontRole).canConvert<QFont>() ? first.data(Qt::FontRole).value<QFont>()
                                                               : option.font;
    bold.setBold(true);
    painter->setFont(bold);
    const QColor detail_color = error ? style_color("danger", mode) : theme_colors(mode).muted;
    const QColor highlighted = palette().color(QPalette::HighlightedText);
    painter->setPen(selected ? highlighted : (error ? detail_color : theme_colors(mode).input_fg));
    const QFontMetrics bold_metrics(bold);
    const QString shown_name = bold_metrics.elidedText(name, Qt::ElideMiddle, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown_name);
    // The detail starts 16 pixels after the drawn name and is drawn only if some width is left
    // after it.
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
    painter->restore();
}

}  // namespace kestrova::gui
