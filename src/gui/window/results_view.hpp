#pragma once
// The results table's view: file nodes (IsFileRole) are drawn across the whole
// row (the file name in bold, then its customer line in grey, or its error in
// red), where a single column would cut them off; other rows are drawn as
// usual.

#include <QTreeView>

namespace kestrova::gui {

class ResultsView : public QTreeView {
    Q_OBJECT

  public:
    using QTreeView::QTreeView;

  protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
};

}  // namespace kestrova::gui
