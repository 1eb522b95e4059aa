#pragma once
// The Files card: the PDFs the next check reads, with the Open, Remove and
// Clear commands (the window's actions) above the list and a drop hint inside
// it while it is empty. It knows no settings and shows no boxes: the window
// warns and remembers folders from what add() reports.

#include <QGroupBox>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

#include "gui/style/theme.hpp"

class QAction;
class QLabel;
class QTreeWidget;

namespace kestrova::gui {

class FilesCard : public QGroupBox {
    Q_OBJECT

  public:
    FilesCard(QAction* open, QAction* remove, QAction* clear, QWidget* parent = nullptr);

    // What add() did: how many files were new, and the folder of the first
    // usable name (absent when no name was a PDF or a folder holding PDFs).
    struct Added {
        int added = 0;
        std::optional<std::filesystem::path> folder;
    };
    // Adds the PDFs named, and the PDFs directly inside named folders in name
    // order, that are not listed yet. Paths compare as the platform compares
    // them (without regard to case on Windows), neither resolved nor made
    // absolute. Emits filesChanged when something usable was named.
    Added add(const QStringList& names);
    // Removes the selected files; emits filesChanged when any was selected.
    void remove_selected();
    // Removes every file; emits filesChanged when there was one.
    void clear();
    const std::vector<std::filesystem::path>& paths() const { return paths_; }

    // The hint turns to the accent colour while files are dragged over the window.
    void set_drop_highlight(bool on);

    // The parts, for the window's tab order and for tests.
    QTreeWidget* file_list() const { return list_; }
    QLabel* count_label() const { return count_; }
    QLabel* drop_hint() const { return hint_; }

  signals:
    void filesChanged();
    // A listed file was double-clicked or Return was pressed on it.
    void fileActivated(const std::filesystem::path& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void place_hint();
    void restyle(ThemeMode mode);

    std::vector<std::filesystem::path> paths_;
    QTreeWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace kestrova::gui
