#pragma once
// The results table's data: one node per checked file with its shown rows
// under it. Filled whole in one step, so a refill of thousands of rows costs
// one model reset, not a repaint per row. Colours and the bold file font come
// from the row tags, which the window sets per theme.

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace kestrova::gui {

// Column keys after the tree column "File", and their headings.
struct ResultsColumn {
    const char* key;
    const char* heading;
    int width;  // logical pixels
    Qt::Alignment alignment;
    bool stretch;
};
inline constexpr int RESULTS_COLUMN_COUNT = 8;
extern const std::array<ResultsColumn, RESULTS_COLUMN_COUNT> RESULTS_COLUMNS;

class ResultsModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    // The tag of a node (Qt::UserRole + 1): "file", "EXPIRED",
    // "BELOW_THRESHOLD", "stripe" or empty.
    static constexpr int TagRole = Qt::UserRole + 1;

    struct Node {
        std::array<QString, RESULTS_COLUMN_COUNT + 1> cells;  // "File" first
        QString tag;
    };
    struct FileNode {
        Node node;
        std::filesystem::path path;
        std::vector<Node> rows;
    };

    explicit ResultsModel(QObject* parent = nullptr);

    // Replaces every node at once.
    void set_files(std::vector<FileNode> files);
    const std::vector<FileNode>& files() const { return files_; }
    // The file a top-level index stands for; empty for a row or an invalid index.
    std::filesystem::path path_of(const QModelIndex& index) const;

    // Background and text colour of a tag; a tag without colours is dropped.
    void set_tag_colors(const QString& tag, const QColor& background, const QColor& text);
    void set_tag_font(const QString& tag, const QFont& font);
    void set_headings(const std::array<QString, RESULTS_COLUMN_COUNT + 1>& headings);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    const Node* node_at(const QModelIndex& index) const;

    std::vector<FileNode> files_;
    struct TagLook {
        QColor background, text;
        std::optional<QFont> font;
    };
    std::map<QString, TagLook> tags_;
    std::array<QString, RESULTS_COLUMN_COUNT + 1> headings_;
};

}  // namespace kestrova::gui

#include <QStyledItemDelegate>

namespace kestrova::gui {

// Draws a file node across the whole row: the file name in bold, then its
// customer line in grey, or its error in red, where a single column would cut
// them off. Row nodes are drawn as usual.
class FileNodeDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace kestrova::gui
