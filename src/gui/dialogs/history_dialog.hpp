#pragma once
// The History dialog: one search field over batch, supplier batch, material,
// vendor and document number, a range of check days, the matching checked
// rows (newest first) and a summary per vendor. A double-click on a row opens
// its stamped copy, or the checked file when no copy was saved. The vendor
// summary reads every row of the days searched, so it is worked out only
// while its tab is shown.
//
// Searches run on a background thread (a site's server may be slow to
// answer); the dialog polls it and shows the answer, or the store's error in
// its status line. Nothing here writes the history.

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/history/history.hpp"
#include "gui/dialogs/dialog.hpp"
#include "gui/outside_services.hpp"
#include "gui/prompts.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace kestrova::gui {

class DateEntry;

class HistoryDialog : public KestrovaDialog {
    Q_OBJECT

  public:
    // The most rows one search shows, newest first.
    static constexpr std::size_t ROW_LIMIT = 5000;

    // A hidden dialog over `parent` on the history at `location`; the first
    // search (the last year's checks) starts at once.
    HistoryDialog(QWidget* parent, std::string location, WindowPrompts prompts = {},
                  OutsideServices services = {});

    // Starts a search with the field and the two dates; a date that cannot be
    // read is said in the status line and nothing is searched.
    void search();
    // True while a search runs.
    bool searching() const { return searching_; }
    // Opens the stamped copy of the table's row, else its checked file; tells
    // the user when neither is there any more.
    void open_row(int row);

    QSize sizeHint() const override;

    // The rows and vendors of the last answer.
    const std::vector<HistoryRow>& rows() const { return rows_; }
    const std::vector<VendorSummary>& vendors() const { return vendors_; }

    struct Parts {
        QLineEdit* search;
        DateEntry* from;
        DateEntry* to;
        QPushButton* search_button;
        QTabWidget* tabs;
        QTreeWidget* checks;
        QTreeWidget* vendors;
        QLabel* status;
        QPushButton* close;
    };
    const Parts& parts() const { return ui_; }

    // Columns of the checks table: what was judged comes first, so that the
    // status shows without scrolling on a laptop's screen.
    enum CheckColumn { TIME, USER, DOCUMENT, VERDICT, BATCH, SUPPLIER_BATCH, VENDOR, EXPIRY, STATUS,
                       MATERIAL, ITEM, CUSTOMER, STAMPED, CHECK_COLUMNS };

  private:
    // One search: what is asked, and what it found.
    struct Search {
        HistoryQuery query;
        bool rows_wanted = true;
        bool vendors_wanted = false;  // the summary over the query's days
    };
    struct Answer {
        std::vector<HistoryRow> rows;
        std::vector<VendorSummary> vendors;
    };
    // Runs the search on a background thread; its answer is shown when it
    // has ended.
    void start(Search search);
    // Sums up the vendors of the last search's days when their tab is shown
    // and they are not summed up yet.
    void sum_up_vendors();
    // The answer, or the store's error in the status line.
    void show_answer(const Search& search, const Answer* answer, const std::string& error);
    void show_rows(const std::vector<HistoryRow>& rows);
    void show_vendors(const std::vector<VendorSummary>& vendors);
    void show_counts();

    std::string location_;
    WindowPrompts prompts_;
    OutsideServices services_;
    bool searching_ = false;
    std::vector<HistoryRow> rows_;
    std::vector<VendorSummary> vendors_;
    HistoryQuery last_query_;
    bool vendors_stale_ = true;
    Parts ui_{};
};

}  // namespace kestrova::gui
