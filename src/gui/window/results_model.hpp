#pragma once
// The results table's data: one node per checked file with its shown rows
// under it. The nodes are laid out as one flat list (each file node followed
// by its rows), since the file nodes are always open: a tree view would keep
// a persistent index per open node and per spanned row, which made a refill of
// thousands of rows cost hundreds of milliseconds. Filled whole in one step,
// so a refill costs one model reset.
//
// Columns: "File" (section 0), then one section per ResultColumn. What a node
// is comes through its roles (IsFileRole, StatusRole, ErrorRole, DetailRole);
// colours and the bold file font come from the look the table sets per theme.

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/controller/controller.hpp"

namespace kestrova::gui {

// The alignment of a column's cells and heading.
Qt::Alignment qt_alignment(ColumnAlign align);

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Role {
        IsFileRole = Qt::UserRole + 1,  // bool: a file node, drawn across the row
        StatusRole,                     // int (Status) of a row; absent on file nodes
        ErrorRole,                      // bool: a file node whose file could not be checked
        DetailRole,                     // a file node's customer line or error text
    };
    static constexpr int COLUMN_COUNT = static_cast<int>(RESULT_COLUMN_COUNT) + 1;
    // The section that shows a result column (section 0 is "File").
    static constexpr int section_of(ResultColumn column) { return static_cast<int>(column_index(column)) + 1; }

    struct Row {
        std::array<QString, RESULT_COLUMN_COUNT> cells;
        Status status = Status::ok;
        bool striped = false;  // an OK row at an odd position within its file
    };
    struct FileNode {
        std::filesystem::path path;
        QString name;    // the file name, with "  (ERROR)" when it failed
        QString detail;  // the customer line, or the error text
        bool error = false;
        std::vector<Row> rows;
    };
    // How rows look in the theme in use.
    struct Look {
        std::array<std::optional<QColor>, 3> status_background, status_text;  // by Status
        QColor stripe;
        QFont file_font;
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

    void set_look(Look look);
    // The sorted column and its direction, shown as an arrow in its heading.
    void set_sort_mark(std::optional<ResultColumn> column, bool descending);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    QVariant file_data(const FileNode& file, int column, int role) const;
    QVariant row_data(const Row& row, int column, int role) const;

    std::vector<FileNode> files_;
    // One entry per flat row: the file's index, and the row's index within the
    // file or -1 for the file node itself.
    std::vector<std::pair<int, int>> flat_;
    Look look_;
    std::optional<ResultColumn> sort_column_;
    bool sort_descending_ = false;
};

}  // namespace kestrova::gui
