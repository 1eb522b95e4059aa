#pragma once
// The Results card's contents: the filter bar (filter box, "Show flagged
// only" switch, rows label) over the two-level table of the last check's
// files and rows. It keeps the results it shows; the window hands it a
// check's results whole and asks for them back when stamping.

#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/controller/controller.hpp"
#include "gui/style/theme.hpp"

class QLabel;
class QLineEdit;

namespace kestrova::gui {

class ResultsModel;
class ResultsView;
class ToggleSwitch;

class ResultsTable : public QWidget {
    Q_OBJECT

  public:
    explicit ResultsTable(QWidget* parent = nullptr);

    // Shows these results, the fixed columns grown to fit their texts.
    void show_checks(std::vector<FileCheck> checks);
    // Shows no results.
    void clear();
    const std::vector<FileCheck>& checks() const { return checks_; }

    bool flagged_only() const;
    void set_flagged_only(bool on);
    // Sorts by the column, ascending; the column sorted already is reversed.
    void sort_by(ResultColumn column);
    // Puts the keyboard focus in the filter box with its text selected.
    void focus_filter();

    // The parts, for the window's tab order and for tests.
    QLineEdit* filter() const { return filter_; }
    ToggleSwitch* flagged_switch() const { return flagged_; }
    ResultsView* view() const { return view_; }
    ResultsModel* model() const { return model_; }
    QLabel* rows_label() const { return rows_label_; }

  signals:
    // A file node was activated (double-click, or Return on it).
    void fileActivated(const std::filesystem::path& path);
    // The rows shown and the flagged among them changed.
    void countsChanged(std::size_t shown, std::size_t flagged);

  private:
    void refill(bool fit_columns);
    void fit_columns();
    void restyle(ThemeMode mode);

    std::vector<FileCheck> checks_;
    std::optional<ResultColumn> sort_column_;
    bool sort_descending_ = false;

    QLabel* funnel_ = nullptr;
    QLineEdit* filter_ = nullptr;
    ToggleSwitch* flagged_ = nullptr;
    QLabel* rows_label_ = nullptr;
    ResultsModel* model_ = nullptr;
    ResultsView* view_ = nullptr;
};

}  // namespace kestrova::gui
