// The History dialog on the real widgets over a main window whose checks and
// stamps went into a history of its own: a recalled batch found by the one
// search field, its stamped copy opened by a double-click, the vendor
// summary, a day that cannot be read and a store that cannot be opened.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QShortcut>
#include <QTreeWidget>

#include "support_gui/dialog_driver.hpp"
#include "gui/widgets/date_entry.hpp"
#include "gui/dialogs/history_dialog.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using gui::HistoryDialog;

// Returns the text of column c for each top-level row, from top to bottom.
std::vector<std::string> column(const QTreeWidget* table, int c) {
    std::vector<std::string> cells;
    for (int i = 0; i < table->topLevelItemCount(); ++i) cells.push_back(table->topLevelItem(i)->text(c).toStdString());
    return cells;
}

class HistoryDialogTest : public ::testing::Test {
  protected:
    // The history is set before the check so that the three files' checks are recorded. The
    // stamped folder is created before the stamp so the stamped copies can be written there.
    HistoryDialogTest() {
        auto& w = fx_.window();
        w.set_history((fx_.dir / "history" / "history.sqlite").string());
        files_ = write_three_files(fx_.dir / "cocs");
        w.show();
        w.open_files_and_check({QString::fromStdString(files_.pass.string()),
                                QString::fromStdString(files_.attention.string()),
                                QString::fromStdString(files_.broken.string())});
        w.wait_until_idle();
        // The path returned when the stamp asks for a folder.
        fx_.folder_answer = QString::fromStdString((fx_.dir / "stamped").string());
        fs::create_directories(fx_.dir / "stamped");
        action_named(&w, "apply_stamp")->trigger();
    }
    WindowFixture fx_;
    ThreeFiles files_;
};

TEST_F(HistoryDialogTest, a_recalled_batch_is_found_and_its_stamped_copy_opened_from_the_window) {
    std::vector<std::string> batches, verdicts, stamped;
    std::size_t vendor_rows = 0;
    WhenShown<HistoryDialog> act([&](HistoryDialog& d) {
        // Searching runs asynchronously, so each step waits until it has finished before reading
        // the tables.
        ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
        EXPECT_EQ(d.parts().status->text(), "28 rows");  // two readable certificates of 14 rows
        d.parts().search->setText(QStringLiteral("NB-88341"));  // the supplier's batch number
        press_key(d.parts().search, Qt::Key_Return);
        ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
        batches = column(d.parts().checks, HistoryDialog::BATCH);
        verdicts = column(d.parts().checks, HistoryDialog::VERDICT);
        stamped = column(d.parts().checks, HistoryDialog::STAMPED);
        EXPECT_EQ(d.parts().vendors->topLevelItemCount(), 0);  // summed up only when looked at
        // Switching to the second tab starts the vendor summary, which is waited for like a
        // search.
        d.parts().tabs->setCurrentIndex(1);
        ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
        vendor_rows = static_cast<std::size_t>(d.parts().vendors->topLevelItemCount());
        EXPECT_EQ(d.parts().status->text(), QString::fromUtf8("4 rows  \u00b7  3 vendors"));
        // Opens the first row's stamped copy, which the fixture records in fx_.opened.
        d.open_row(0);
        d.parts().close->click();
    });
    // Opened with its key, as a user would.
    auto& w = fx_.window();
    // The window must be active for the Ctrl+H key click to reach its shortcut.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(act.happened());
    // 5527104 is listed under both items of both certificates.
    EXPECT_EQ(batches, (std::vector<std::string>(4, "5527104")));
    EXPECT_EQ(verdicts, (std::vector<std::string>{"ATTENTION", "ATTENTION", "PASS", "PASS"}));
    EXPECT_EQ(stamped[0], "attention - CHECKED.pdf");
    EXPECT_EQ(vendor_rows, 3u);
    ASSERT_EQ(fx_.opened.size(), 1u);
    EXPECT_EQ(fx_.opened[0], fs::absolute(fx_.dir / "stamped" / "attention - CHECKED.pdf"));
}

TEST_F(HistoryDialogTest, vendors_sum_up_the_days_searched_and_a_gone_file_is_said) {
    // Built directly on the window's history, without the header key.
    HistoryDialog d(&fx_.window(), *fx_.window().history(), fx_.prompts(), fx_.services());
    d.present();
    ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
    d.parts().tabs->setCurrentIndex(1);
    ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
    const QTreeWidget* vendors = d.parts().vendors;
    ASSERT_EQ(vendors->topLevelItemCount(), 3);
    EXPECT_EQ(column(vendors, 0),
              (std::vector<std::string>{"Aluminios del Norte S.L.", "Fijaciones Levante S.A.", "Sealtech Components"}));
    // Two checks per vendor, one of them ATTENTION.
    EXPECT_EQ(column(vendors, 1), (std::vector<std::string>{"2", "2", "2"}));
    EXPECT_EQ(column(vendors, 5), (std::vector<std::string>{"1", "1", "1"}));  // ATTENTION certificates

    // An end date of 01/01/2000 falls before every check, so both tables come out empty.
    d.parts().to->setText(QStringLiteral("01/01/2000"));
    d.search();
    ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
    EXPECT_EQ(d.parts().checks->topLevelItemCount(), 0);
    EXPECT_EQ(d.parts().vendors->topLevelItemCount(), 0);
    EXPECT_EQ(d.parts().status->text(), QString::fromUtf8("No checked batch matches.  \u00b7  0 vendors"));
    d.parts().tabs->setCurrentIndex(0);

    // 31/02/2026 is not a real date. The search is refused at once with a status message and no
    // search is started.
    d.parts().to->setText(QStringLiteral("31/02/2026"));
    d.search();
    EXPECT_FALSE(d.searching());
    EXPECT_EQ(d.parts().status->text(), "Invalid check date '31/02/2026' \u2014 expected DD/MM/YYYY");

    d.parts().to->setText(QString());
    d.parts().search->setText(QStringLiteral("88812"));
    d.search();
    ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
    ASSERT_EQ(d.rows().size(), 2u);
    fs::remove(fx_.dir / "stamped" / "pass - CHECKED.pdf");
    fs::remove(files_.pass);
    // The two matching rows are not assumed to be in any order, so the pass row is picked by its
    // batch number and verdict.
    const int pass_row = d.rows()[0].row.batch_no == "88812" && d.rows()[0].verdict == Verdict::pass ? 0 : 1;
    const std::size_t boxes = fx_.boxes.size();  // the check's own box about broken.pdf
    // Both the stamped copy and the checked file have been removed, so opening the row shows "File
    // not found" and opens nothing.
    d.open_row(pass_row);
    ASSERT_EQ(fx_.boxes.size(), boxes + 1);
    EXPECT_EQ(fx_.boxes.back().title, "File not found");
    EXPECT_TRUE(fx_.opened.empty());
}

TEST(history_dialog, a_store_that_cannot_be_opened_is_said_in_the_status_line) {
    WindowFixture fx;
    testing::write_file(fx.dir / "file", "in the way");
    // The store's folder would have to be inside a regular file, so the history cannot be created.
    const std::string location = (fx.dir / "file" / "history.sqlite").string();
    HistoryDialog d(&fx.window(), location, fx.prompts(), fx.services());
    d.present();
    ASSERT_TRUE(wait_until([&] { return !d.searching(); }));
    EXPECT_TRUE(d.parts().status->text().startsWith(
        QString::fromStdString("the check history " + location + " cannot be created")))
        << d.parts().status->text().toStdString();
    // The failure is reported only in the status line, and the checks table stays empty.
    EXPECT_EQ(d.parts().checks->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace kestrova::testing
