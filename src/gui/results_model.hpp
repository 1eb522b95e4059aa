#pragma once
// The results table's data: one node per checked file with its shown rows
// under it. The nodes are laid out as one flat list (each file node followed
// by its rows), since the file nodes are always open: a tree view would keep
// a persistent index per open node and per spanned row, which made a refill of
// thousands of rows cost hundreds of milliseconds. Filled whole in one step,
// so a refill costs one model reset. Colours and the bold file font come from
// the row tags, which the window sets per theme.

#include <QAbstractTableModel>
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

class ResultsModel : public QAbstractTableModel {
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
    // The file a file node's index stands for; empty for a row or an invalid index.
    std::filesystem::path path_of(const QModelIndex& index) const;
    // Whether the flat row is a file node, and the flat row of a file's node.
    bool is_file_row(int row) const;
    int file_row(std::size_t file) const;

    // Background and text colour of a tag; a tag without colours is dropped.
    void set_tag_colors(const QString& tag, const QColor& background, const QColor& text);
    void set_tag_font(const QString& tag, const QFont& font);
    void set_headings(const std::array<QString, RESULTS_COLUMN_COUNT + 1>& headings);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    const Node* node_at(const QModelIndex& index) const;

    std::vector<FileNode> files_;
    // One entry per flat row: the file's index, and the row's index within the
    // file or -1 for the file node itself.
    std::vector<std::pair<int, int>> flat_;
    struct TagLook {
        QColor background, text;
        std::optional<QFont> font;
    };
    std::map<QString, TagLook> tags_;
    std::array<QString, RESULTS_COLUMN_COUNT + 1> headings_;
};

}  // namespace kestrova::gui

#include <QTreeView>

namespace kestrova::gui {

// The results table's view: file nodes are drawn across the whole row (the
// file name in bold, then its customer line in grey, or its error in red),
// where a single column would cut them off; other rows are drawn as usual.
class ResultsView : public QTreeView {
    Q_OBJECT

  public:
    using QTreeView::QTreeView;

  protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
};

}  // namespace kestrova::gui
