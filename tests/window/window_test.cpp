/*
 * Tests of the main window driven through WindowFixture, with no user: adding and removing files,
 * running a check, filtering and sorting the results, stamping copies, checking the inputs of the
 * check card, keeping settings across windows, drag and drop, the check log, and keyboard and
 * screen-reader access. The CheckedWindow fixture checks the three files from write_three_files in
 * SetUp, and the tests built on it start from those results. The helpers `cell`, `shown_rows` and
 * `statuses` turn a file index and a shown-row index into model indexes of the flat table.
 * `button` finds a widget by the object name "<action>_button".
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include "core/settings/settings.hpp"
#include "gui/dialogs/printer_dialog.hpp"
#include "gui/style/theme.hpp"
#include "gui/widgets/date_entry.hpp"
#include "gui/widgets/threshold_field.hpp"
#include "gui/widgets/toast.hpp"
#include "gui/widgets/toggle_switch.hpp"
#include "gui/window/check_card.hpp"
#include "gui/window/files_card.hpp"
#include "gui/window/results_model.hpp"
#include "gui/window/results_table.hpp"
#include "gui/window/results_view.hpp"
#include "gui/window/window_actions.hpp"
#include "support/coc_fixture.hpp"
#include "support_gui/dialog_driver.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

using gui::ResultsModel;

// A cell of the table: file node `file`, or its shown row `row` (-1 for the
// file node itself), in the flat layout the view shows.
QModelIndex cell(const ResultsModel* model, int file, int row, int column) {
    // file_row gives the model row of the file node, and its shown rows follow it directly. So
    // shown row r is at file_row + 1 + r, and r = -1 lands on the node itself: if file 1's node is
    // at model row 5, r = 0 is row 6.
    return model->index(model->file_row(static_cast<std::size_t>(file)) + 1 + row, column);
}

int shown_rows(const ResultsModel* model, int file) {
    // Counts the rows the model shows now, after any filter, and not the full row list of the
    // check.
    return static_cast<int>(model->files()[static_cast<std::size_t>(file)].rows.size());
}

// Computed at compile time, so the tests name the Status and Days left headings without
// hard-coding their positions.
constexpr int STATUS_SECTION = ResultsModel::section_of(ResultColumn::status);
constexpr int DAYS_SECTION = ResultsModel::section_of(ResultColumn::days);

// The statuses of one file's shown rows, in shown order.
std::vector<std::string> statuses(gui::KestrovaApp& window, int file) {
    const ResultsModel* model = window.results_table()->model();
    std::vector<std::string> out;
    for (int r = 0; r < shown_rows(model, file); ++r) {
        // Reads the display text of the Status column, the same word the user sees.
        out.push_back(model->data(cell(model, file, r, STATUS_SECTION)).toString().toStdString());
    }
    return out;
}

QStringList names(std::initializer_list<std::filesystem::path> paths) {
    QStringList list;
    for (const auto& p : paths) list << QString::fromStdString(p.string());
    return list;
}

QPushButton* button(gui::KestrovaApp& w, const char* action) {
    // ADD_FAILURE marks the test failed without leaving it, and the null pointer is still returned
    // to the caller.
    auto* b = w.findChild<QPushButton*>(QString::fromLatin1(action) + QStringLiteral("_button"));
    if (b == nullptr) ADD_FAILURE() << "no button for " << action;
    return b;
}

// Shows the window and makes it the active one, so that its keys work.
void show_active(gui::KestrovaApp& w) {
    w.show();
    w.activateWindow();
    // ASSERT_TRUE inside a void helper leaves only this helper. The calling test carries on after
    // a failure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// A click on a heading of the results table.
void click_heading(gui::KestrovaApp& w, int section) {
    QHeaderView* header = w.results_table()->view()->header();
    // Aims at the middle of the section, in viewport coordinates, so the click lands on that
    // heading whatever the column widths are.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(files_card, adds_pdfs_and_folder_contents_in_name_order_and_warns_when_nothing_fits) {
    WindowFixture fx;
    auto& w = fx.window();
    const auto folder = fx.dir / "in";
    std::filesystem::create_directories(folder / "sub");
    // c.txt is no PDF, and sub/d.pdf lies in a subfolder. The count of 3 below shows that neither
    // is added.
    for (const char* name : {"b.pdf", "A.pdf", "c.txt", "sub/d.pdf"}) write_file(folder / name, "x");
    write_file(fx.dir / "upper.PDF", "x");
    write_file(fx.dir / "notes.txt", "x");

    // The folder gives A.pdf and b.pdf in name order, and upper.PDF is accepted despite its
    // upper-case extension.
    EXPECT_EQ(w.add_files(names({folder, fx.dir / "upper.PDF"})), 3);
    ASSERT_EQ(w.paths().size(), 3u);
    EXPECT_EQ(w.paths()[0], folder / "A.pdf");
    EXPECT_EQ(w.paths()[1], folder / "b.pdf");
    EXPECT_EQ(w.paths()[2], fx.dir / "upper.PDF");
    gui::FilesCard* card = w.files_card();
    EXPECT_EQ(card->count_label()->text(), "3 files selected");
    EXPECT_TRUE(card->drop_hint()->isHidden());
    // Every second row is striped.
    EXPECT_EQ(card->file_list()->topLevelItem(1)->data(1, Qt::UserRole).toString(), "stripe");
    EXPECT_TRUE(card->file_list()->topLevelItem(0)->data(1, Qt::UserRole).toString().isEmpty());
    // The remembered folder is the folder passed in, not the parent of upper.PDF, which came
    // second.
    EXPECT_EQ(load_settings(fx.settings_path()).last_dir, folder.string());

    // Already listed: nothing new, yet the folder is remembered again.
    EXPECT_EQ(w.add_files(names({fx.dir / "upper.PDF"})), 0);
    // This time the remembered folder is the parent of the single file given, even though the file
    // added nothing.
    EXPECT_EQ(load_settings(fx.settings_path()).last_dir, fx.dir.path().string());
    EXPECT_TRUE(fx.boxes.empty());

    // Nothing usable: the warning, and the settings stay as they were.
    EXPECT_EQ(w.add_files(names({fx.dir / "notes.txt", fx.dir / "empty-folder-missing"})), 0);
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "No PDF files");
    EXPECT_EQ(fx.boxes[0].text, "Only PDF files (or folders containing PDFs) can be added.");
    EXPECT_EQ(load_settings(fx.settings_path()).last_dir, fx.dir.path().string());
    // The second argument turns the warning off, so the box count stays at 1.
    EXPECT_EQ(w.add_files(names({fx.dir / "notes.txt"}), false), 0);
    EXPECT_EQ(fx.boxes.size(), 1u);

    // Delete in the list removes the selected files and re-stripes; Clear
    // empties the list and shows the hint.
    QSignalSpy changed(card, &gui::FilesCard::filesChanged);
    show_active(w);
    card->file_list()->setFocus();
    card->file_list()->topLevelItem(0)->setSelected(true);
    card->file_list()->topLevelItem(2)->setSelected(true);
    // Rows 0 and 2 are A.pdf and upper.PDF, so only b.pdf remains.
    press_key(card->file_list(), Qt::Key_Delete);
    ASSERT_EQ(w.paths().size(), 1u);
    EXPECT_EQ(w.paths()[0], folder / "b.pdf");
    EXPECT_EQ(card->count_label()->text(), "1 file selected");
    // Removing two files emits filesChanged once.
    EXPECT_EQ(changed.count(), 1);
    click(button(w, "remove_files"));  // nothing selected: nothing changes
    EXPECT_EQ(w.paths().size(), 1u);
    EXPECT_EQ(changed.count(), 1);
    click(button(w, "clear_files"));
    EXPECT_TRUE(w.paths().empty());
    EXPECT_EQ(card->count_label()->text(), "No files selected");
    EXPECT_FALSE(card->drop_hint()->isHidden());
    EXPECT_EQ(changed.count(), 2);
}

TEST(files_card, open_files_and_check_starts_nothing_without_new_pdfs) {
    WindowFixture fx;
    auto& w = fx.window();
    write_file(fx.dir / "a.txt", "x");
    w.open_files_and_check(names({fx.dir / "a.txt"}));
    // No PDF was added, so no check starts and the window is not busy.
    EXPECT_FALSE(w.busy());
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "No PDF files");
}

class CheckedWindow : public ::testing::Test {
  protected:
    // Busy right after the start shows that the check runs in the background. wait_until_idle
    // blocks until it ends, and the ASSERT stops the test if the window is still busy.
    void SetUp() override {
        files_ = write_three_files(fx_.dir / "cocs");
        fx_.window().open_files_and_check(names({files_.pass, files_.attention, files_.broken}));
        EXPECT_TRUE(fx_.window().busy());
        fx_.window().wait_until_idle();
        ASSERT_FALSE(fx_.window().busy());
    }
    WindowFixture fx_;
    ThreeFiles files_;
};

TEST_F(CheckedWindow, shows_every_file_with_its_rows_tags_and_the_verdict) {
    auto& w = fx_.window();
    const auto& checks = w.checks();
    ASSERT_EQ(checks.size(), 3u);
    // File nodes: the name, the error marker on the broken one.
    const ResultsModel* model = w.results_table()->model();
    EXPECT_EQ(model->data(cell(model, 0, -1, 0)).toString(), "pass.pdf");
    EXPECT_EQ(model->data(cell(model, 1, -1, 0)).toString(), "attention.pdf");
    // The broken file's name carries an error marker, and its DetailRole holds the error text
    // instead of a customer line.
    EXPECT_EQ(model->data(cell(model, 2, -1, 0)).toString(), "broken.pdf  (ERROR)");
    EXPECT_EQ(model->data(cell(model, 0, -1, 0), ResultsModel::DetailRole).toString().toStdString(),
              checks[0].customer_text());
    // Dereferences the error of the third check. The test relies on the broken file having one.
    EXPECT_EQ(model->data(cell(model, 2, -1, 0), ResultsModel::DetailRole).toString().toStdString(), *checks[2].error);
    EXPECT_FALSE(model->data(cell(model, 0, -1, 0), ResultsModel::ErrorRole).toBool());
    EXPECT_TRUE(model->data(cell(model, 2, -1, 0), ResultsModel::ErrorRole).toBool());
    EXPECT_TRUE(model->data(cell(model, 0, -1, 0), ResultsModel::IsFileRole).toBool());
    EXPECT_FALSE(model->data(cell(model, 0, 0, 0), ResultsModel::IsFileRole).toBool());
    EXPECT_TRUE(model->is_file_row(model->file_row(2)));
    // A file that could not be read has a node but no rows under it.
    EXPECT_EQ(shown_rows(model, 2), 0);
    EXPECT_EQ(shown_rows(model, 0), static_cast<int>(checks[0].rows.size()));
    EXPECT_EQ(model->path_of(cell(model, 1, -1, 0)), files_.attention);
    // Only file nodes map to a path. A row under a node gives an empty path.
    EXPECT_TRUE(model->path_of(cell(model, 1, 0, 0)).empty());

    // Rows carry their status; flagged rows take its colours, OK rows are
    // striped at odd positions.
    const QColor stripe = gui::stripe_color(gui::current_theme());
    for (int r = 0; r < shown_rows(model, 1); ++r) {
        const QString status = model->data(cell(model, 1, r, STATUS_SECTION)).toString();
        const auto role = static_cast<Status>(model->data(cell(model, 1, r, 0), ResultsModel::StatusRole).toInt());
        EXPECT_EQ(status.toStdString(), status_word(role)) << r;
        const QVariant background = model->data(cell(model, 1, r, 0), Qt::BackgroundRole);
        // Three cases: a flagged row takes its status background from the theme, an OK row at an
        // odd position takes the stripe colour, and an OK row at an even position has no
        // background at all.
        if (role != Status::ok) {
            EXPECT_EQ(background.value<QColor>(), gui::status_colors(role, gui::current_theme())->background) << r;
        } else if (r % 2 == 1) {
            EXPECT_EQ(background.value<QColor>(), stripe) << r;
        } else {
            EXPECT_FALSE(background.isValid()) << r;
        }
    }
    std::size_t rows = 0;
    for (const auto& c : checks) rows += c.rows.size();
    // The two flagged rows are the expired batch and the item four days from its date, both in
    // attention.pdf.
    EXPECT_EQ(w.results_table()->rows_label()->text(),
              QStringLiteral("%1 rows shown  \u00b7  2 flagged").arg(rows));

    // The verdict bar: the summary over the readable files, red for ATTENTION.
    EXPECT_EQ(w.verdict_bar()->text().toStdString(), summarize(checks).text());
    // The verdict bar's style word follows the summary: attention gives "danger", and idle
    // (checked at the end of this test) gives "secondary".
    EXPECT_EQ(gui::style_word(w.verdict_bar()), "danger");
    EXPECT_TRUE(button(w, "apply_stamp")->isEnabled());
    EXPECT_TRUE(button(w, "run_check")->isEnabled());
    EXPECT_TRUE(w.check_card()->progress()->isHidden());

    // One error box naming the broken file.
    ASSERT_EQ(fx_.boxes.size(), 1u);
    EXPECT_EQ(fx_.boxes[0].title, "Some files could not be checked");
    EXPECT_TRUE(fx_.boxes[0].text.startsWith("broken.pdf:\n")) << fx_.boxes[0].text.toStdString();

    // Flagged rows take the colours of the theme in use at once: Ctrl+D and
    // the Theme button switch it.
    const QModelIndex expired = cell(model, 1, 0, 0);
    // The expired batch is the first shown row of attention.pdf, so this index stays on that same
    // row while the theme switches.
    ASSERT_EQ(model->data(cell(model, 1, 0, STATUS_SECTION)).toString(), "EXPIRED");
    EXPECT_EQ(model->data(expired, Qt::BackgroundRole).value<QColor>().name(), "#f8d7da");
    show_active(w);
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier);
    // The same index reports the dark colour straight away, with no new check.
    EXPECT_EQ(model->data(expired, Qt::BackgroundRole).value<QColor>().name(), "#5c1e24");
    EXPECT_EQ(w.settings().theme_mode, "dark");
    click(button(w, "toggle_theme"));
    EXPECT_EQ(w.settings().theme_mode, "light");
    EXPECT_EQ(model->data(expired, Qt::BackgroundRole).value<QColor>().name(), "#f8d7da");

    // Any change of the file list returns the card and the bar to idle.
    click(button(w, "clear_files"));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(w.verdict_bar()->text(), gui::IDLE_TEXT);
    EXPECT_EQ(gui::style_word(w.verdict_bar()), "secondary");
    EXPECT_TRUE(w.results_table()->rows_label()->text().isEmpty());
    EXPECT_FALSE(button(w, "apply_stamp")->isEnabled());
}

TEST_F(CheckedWindow, filters_by_text_and_flagged_only_within_each_file) {
    auto& w = fx_.window();
    gui::ResultsTable* table = w.results_table();
    QLineEdit* filter = table->filter();
    EXPECT_EQ(filter->placeholderText(), QStringLiteral("item, serial, batch, vendor\u2026"));
    EXPECT_TRUE(filter->isClearButtonEnabled());
    QSignalSpy counts(table, &gui::ResultsTable::countsChanged);
    // Ctrl+F puts the keyboard in the filter; the rows follow each key.
    show_active(w);
    // Ctrl+F is sent to the window, not to the filter, so the test also proves that the shortcut
    // moves the focus.
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(filter->hasFocus());
    QTest::keyClicks(filter, "expired");
    // pass.pdf has no row that matches "expired", so it shows no rows while its node stays.
    EXPECT_EQ(statuses(w, 0), std::vector<std::string>{});
    EXPECT_EQ(statuses(w, 1), std::vector<std::string>{"EXPIRED"});
    EXPECT_EQ(table->model()->files().size(), 3u);  // file nodes stay
    EXPECT_EQ(table->rows_label()->text(), QStringLiteral("1 rows shown  \u00b7  1 flagged"));
    ASSERT_FALSE(counts.isEmpty());
    // countsChanged carries the shown and flagged counts as std::size_t, read back here from the
    // spy's last emission.
    EXPECT_EQ(counts.last().at(0).value<std::size_t>(), 1u);
    EXPECT_EQ(counts.last().at(1).value<std::size_t>(), 1u);

    filter->setText("below");
    EXPECT_EQ(statuses(w, 1), std::vector<std::string>{"BELOW_THRESHOLD"});

    // Blanks filter nothing.
    filter->setText("   ");
    EXPECT_EQ(statuses(w, 0).size(), w.checks()[0].rows.size());

    // Escape empties the filter.
    press_key(filter, Qt::Key_Escape);
    EXPECT_TRUE(filter->text().isEmpty());
    click(table->flagged_switch());
    EXPECT_TRUE(table->flagged_only());
    // With flagged only on, the all-OK pass.pdf keeps its node and no rows.
    EXPECT_EQ(statuses(w, 0), std::vector<std::string>{});  // all OK: the file node alone
    EXPECT_EQ(statuses(w, 1), (std::vector<std::string>{"EXPIRED", "BELOW_THRESHOLD"}));
}

TEST_F(CheckedWindow, sorts_every_column_both_ways_and_marks_the_heading) {
    auto& w = fx_.window();
    const ResultsModel* model = w.results_table()->model();
    // The window is sized and shown first, so the header sections have real positions to click.
    w.resize(w.px(1100), w.px(720));
    w.show();
    settle();
    click_heading(w, STATUS_SECTION);
    EXPECT_EQ(model->headerData(STATUS_SECTION, Qt::Horizontal).toString(), QStringLiteral("Status  \u25b2"));
    auto shown = statuses(w, 1);
    // The ascending marker is "▲". In that order, BELOW_THRESHOLD comes before the other statuses
    // of attention.pdf.
    EXPECT_EQ(shown.front(), "BELOW_THRESHOLD");
    click_heading(w, STATUS_SECTION);
    EXPECT_EQ(model->headerData(STATUS_SECTION, Qt::Horizontal).toString(), QStringLiteral("Status  \u25bc"));
    shown = statuses(w, 1);
    EXPECT_EQ(shown.back(), "BELOW_THRESHOLD");
    EXPECT_EQ(shown.front(), "OK");
    click_heading(w, DAYS_SECTION);
    EXPECT_EQ(model->headerData(DAYS_SECTION, Qt::Horizontal).toString(), QStringLiteral("Days left  \u25b2"));
    // Only the heading that sorts carries a marker. Status loses its marker once Days left is
    // clicked.
    EXPECT_EQ(model->headerData(STATUS_SECTION, Qt::Horizontal).toString(), "Status");
    // The expired batch comes first: it expired on 01/12/2026, which is 15 days before the check
    // date 16/12/2026, so it shows -15.
    EXPECT_EQ(model->data(cell(model, 1, 0, DAYS_SECTION)).toString(), "-15");
    // The "File" heading sorts nothing.
    click_heading(w, 0);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "File");
    // Clicking "File" leaves the last sort as it was.
    EXPECT_EQ(model->data(cell(model, 1, 0, DAYS_SECTION)).toString(), "-15");
}

// A file replaced between its check and Apply Stamp is not stamped with the
// verdict shown: the window says it changed and asks for the check again.
TEST_F(CheckedWindow, refuses_to_stamp_a_file_changed_since_its_check) {
    auto& w = fx_.window();
    click(button(w, "clear_files"));
    w.open_files_and_check(names({files_.pass}));
    w.wait_until_idle();
    const std::string checked = read_file(files_.pass);
    // The checked file is replaced by the attention certificate after its check, so what is on
    // disk no longer matches the verdict shown.
    write_file(files_.pass, read_file(files_.attention));
    const auto out = fx_.dir / "out";
    std::filesystem::create_directories(out);
    fx_.save_answer = QString::fromStdString((out / "chosen.pdf").string());
    action_named(&w, "apply_stamp")->trigger();
    ASSERT_FALSE(fx_.boxes.empty());
    EXPECT_EQ(fx_.boxes.back().title, "Stamping failed");
    EXPECT_EQ(fx_.boxes.back().text.toStdString(), std::string("pass.pdf: ") + CHANGED_SINCE_CHECK);
    // The refusal happens before anything is written to the chosen output.
    EXPECT_FALSE(std::filesystem::exists(out / "chosen.pdf"));
    write_file(files_.pass, checked);  // as it was for the other tests' eyes
}

TEST_F(CheckedWindow, stamps_one_file_through_the_save_dialog_and_remembers_the_folder) {
    auto& w = fx_.window();
    click(button(w, "clear_files"));
    w.open_files_and_check(names({files_.pass}));
    w.wait_until_idle();
    const auto out = fx_.dir / "out";
    std::filesystem::create_directories(out);
    fx_.save_answer = QString::fromStdString((out / "chosen.pdf").string());
    const std::size_t toasts_before = gui::open_toasts().size();
    w.check_card()->checked_by_field()->setText("  Ana  ");
    action_named(&w, "apply_stamp")->trigger();
    ASSERT_EQ(fx_.save_asked.size(), 1u);
    // The recorded save dialog fields are: the title, the input's own folder (no save folder has
    // been remembered yet), and a proposed name made of the input's stem plus " - CHECKED.pdf".
    EXPECT_EQ(fx_.save_asked[0], QString::fromStdString("Save stamped copy as|" + files_.pass.parent_path().string() +
                                                        "|pass - CHECKED.pdf"));
    EXPECT_TRUE(std::filesystem::exists(out / "chosen.pdf"));
    // Only a completed save updates last_save_dir.
    EXPECT_EQ(load_settings(fx_.settings_path()).last_save_dir, out.string());
    ASSERT_EQ(gui::open_toasts().size(), toasts_before + 1);
    EXPECT_EQ(gui::open_toasts().back()->title(), "Stamped 1 file");
    EXPECT_EQ(gui::open_toasts().back()->message(), "chosen.pdf");

    // The next save starts in the remembered folder; choosing the input itself
    // is refused and nothing is written.
    fx_.save_answer = QString::fromStdString(files_.pass.string());
    const auto before = read_file(files_.pass);
    action_named(&w, "apply_stamp")->trigger();
    // The second '|' field of the recorded dialog is its start folder, now the folder remembered
    // from the first save.
    EXPECT_EQ(fx_.save_asked.back().section('|', 1, 1).toStdString(), out.string());
    ASSERT_FALSE(fx_.boxes.empty());
    EXPECT_EQ(fx_.boxes.back().title, "Stamping failed");
    EXPECT_TRUE(fx_.boxes.back().text.startsWith("pass.pdf: ")) << fx_.boxes.back().text.toStdString();
    EXPECT_EQ(read_file(files_.pass), before);

    // Cancelling writes nothing and leaves the settings alone.
    fx_.save_answer.clear();
    // The settings file is removed so that any write would bring it back. An empty save answer
    // counts as a cancel.
    std::filesystem::remove(fx_.settings_path());
    action_named(&w, "apply_stamp")->trigger();
    EXPECT_FALSE(std::filesystem::exists(fx_.settings_path()));
}

TEST_F(CheckedWindow, stamps_several_files_into_a_folder_asking_before_each_overwrite) {
    auto& w = fx_.window();
    const auto out = fx_.dir / "stamped";
    std::filesystem::create_directories(out);
    fx_.folder_answer = QString::fromStdString(out.string());
    action_named(&w, "apply_stamp")->trigger();
    ASSERT_EQ(fx_.folder_asked.size(), 1u);
    // The broken file is not counted or stamped.
    EXPECT_TRUE(fx_.folder_asked[0].startsWith("Choose a folder for the 2 stamped copies|"));
    EXPECT_TRUE(std::filesystem::exists(out / "pass - CHECKED.pdf"));
    EXPECT_TRUE(std::filesystem::exists(out / "attention - CHECKED.pdf"));
    EXPECT_EQ(gui::open_toasts().back()->title(), "Stamped 2 files");

    // Again: both exist; No to the first keeps it, Yes to the second replaces it.
    const auto kept = read_file(out / "pass - CHECKED.pdf");
    // Truncated to 10 bytes, so a replacement shows up as a larger file.
    std::filesystem::resize_file(out / "attention - CHECKED.pdf", 10);
    // ask_yes_no consumes these in order: No for the first existing copy, Yes for the second.
    fx_.answers = {false, true};
    const std::size_t boxes_before = fx_.boxes.size();
    action_named(&w, "apply_stamp")->trigger();
    // Exactly one overwrite question per existing copy, and no other box.
    ASSERT_EQ(fx_.boxes.size(), boxes_before + 2);
    EXPECT_EQ(fx_.boxes[boxes_before].title, "Overwrite?");
    EXPECT_EQ(fx_.boxes[boxes_before].text, "pass - CHECKED.pdf already exists.\nOverwrite it?");
    EXPECT_EQ(read_file(out / "pass - CHECKED.pdf"), kept);
    EXPECT_GT(std::filesystem::file_size(out / "attention - CHECKED.pdf"), 10u);
    // Only the copy answered Yes was written, so the toast counts one file.
    EXPECT_EQ(gui::open_toasts().back()->title(), "Stamped 1 file");
}

TEST(check_card, refuses_to_start_without_files_or_with_a_bad_date_or_threshold) {
    WindowFixture fx;
    auto& w = fx.window();
    action_named(&w, "run_check")->trigger();
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "No files");
    EXPECT_EQ(fx.boxes[0].text, "Open one or more CoC PDF files first.");

    write_file(fx.dir / "a.pdf", "x");
    w.add_files(names({fx.dir / "a.pdf"}));
    // A date that does not exist in the calendar is rejected before any check starts.
    w.check_card()->check_date()->setText("31/02/2024");
    action_named(&w, "run_check")->trigger();
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(fx.boxes.back().title, "Invalid date");

    w.check_card()->check_date()->setText(CHECK_DATE_TEXT);
    // The threshold text is only read while the switch is on, so it must be on for "12a" to be
    // refused.
    w.check_card()->custom_threshold()->setChecked(true);
    w.check_card()->threshold()->setText("12a");
    action_named(&w, "run_check")->trigger();
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(fx.boxes.back().title, "Invalid threshold");
    EXPECT_EQ(fx.boxes.back().text, "Custom threshold must be a whole number of days >= 0.");
}

TEST(check_card, reads_the_threshold_field_as_typed) {
    WindowFixture fx;
    auto& w = fx.window();
    w.check_card()->threshold()->setText("12a");
    // With the switch off there is no override, even when the text is not a number.
    EXPECT_EQ(w.check_card()->threshold_override(), std::nullopt);  // switch off: no override
    w.check_card()->custom_threshold()->setChecked(true);
    EXPECT_TRUE(w.check_card()->threshold()->isEnabled());
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {{"12a", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt},
                          {" 30 ", 30},          {"5000", 5000},       {"0", 0}};
    for (const Case& c : cases) {
        w.check_card()->threshold()->setText(c.text);
        if (c.value) {
            EXPECT_EQ(w.check_card()->threshold_override(), c.value) << c.text;
        } else {
            EXPECT_THROW(w.check_card()->threshold_override(), std::invalid_argument) << c.text;
        }
    }
    // The arrows stay within 0..3650.
    w.check_card()->threshold()->setText("3650");
    // One step up from the top of the range keeps the field at 3650.
    w.check_card()->threshold()->step_by(1);
    EXPECT_EQ(w.check_card()->threshold()->text(), "3650");
}

TEST(check_card, a_check_with_the_switch_on_is_remembered_and_the_next_window_starts_off) {
    WindowFixture fx;
    const auto files = write_three_files(fx.dir / "cocs");
    {
        auto& w = fx.window();
        w.check_card()->custom_threshold()->setChecked(true);
        w.check_card()->threshold()->setText("45");
        w.open_files_and_check(names({files.attention}));
        // Busy: the commands that may not run meanwhile rest, with their
        // buttons and keys; a second start does nothing.
        for (const gui::ActionSpec& spec : gui::WINDOW_ACTIONS) {
            // While a check runs, each command's enabled state equals its while_busy flag in
            // WINDOW_ACTIONS.
            EXPECT_EQ(action_named(&w, spec.name)->isEnabled(), spec.while_busy) << spec.name;
        }
        // Printer stays enabled, as it was, yet opens nothing during a check.
        WhenShown<gui::PrinterDialog> printer([](gui::PrinterDialog& d) { d.close(); }, 300);
        action_named(&w, "printer")->trigger();
        EXPECT_FALSE(printer.happened());
        EXPECT_FALSE(button(w, "run_check")->isEnabled());
        EXPECT_FALSE(button(w, "open_files")->isEnabled());
        EXPECT_FALSE(button(w, "customers")->isEnabled());
        EXPECT_TRUE(button(w, "toggle_theme")->isEnabled());
        EXPECT_FALSE(w.check_card()->progress()->isHidden());
        EXPECT_EQ(w.check_card()->progress_text()->text(), "Checking 1 of 1: attention.pdf");
        // A second start while busy does nothing: after waiting there is still exactly one check.
        action_named(&w, "run_check")->trigger();
        w.wait_until_idle();
        ASSERT_EQ(w.checks().size(), 1u);
        // The check used the custom threshold of 45 instead of the customer's default.
        EXPECT_EQ(w.checks()[0].threshold_days(), 45);
        w.check_card()->checked_by_field()->setText(" Ana ");
        w.results_table()->set_flagged_only(true);
        show_active(w);
        // Closing through the Ctrl+Q shortcut is what writes the settings read back below.
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);  // closes, saving the settings
        EXPECT_FALSE(w.isVisible());
    }
    const Settings saved = load_settings(fx.settings_path());
    EXPECT_EQ(saved.custom_threshold_days, 45);
    // The name typed as " Ana " is saved trimmed.
    EXPECT_EQ(saved.checked_by, "Ana");
    EXPECT_TRUE(saved.flagged_only);
    EXPECT_FALSE(saved.geometry.empty());
    // The new window reads the saved settings. Its switch starts off, yet the field keeps 45,
    // ready to be turned on.
    fx.rebuild();
    EXPECT_FALSE(fx.window().check_card()->custom_threshold()->isChecked());
    EXPECT_EQ(fx.window().check_card()->threshold()->text(), "45");
    EXPECT_EQ(fx.window().check_card()->checked_by_field()->text(), "Ana");
    EXPECT_TRUE(fx.window().results_table()->flagged_only());
}

TEST(check_card, every_file_failing_leaves_file_nodes_and_no_readable_results) {
    WindowFixture fx;
    auto& w = fx.window();
    write_file(fx.dir / "x.pdf", "no");
    write_file(fx.dir / "y.pdf", "no");
    w.open_files_and_check(names({fx.dir / "x.pdf", fx.dir / "y.pdf"}));
    w.wait_until_idle();
    EXPECT_EQ(w.verdict_bar()->text(), "No readable results.");
    EXPECT_EQ(w.results_table()->rows_label()->text(), QStringLiteral("0 rows shown  \u00b7  0 flagged"));
    EXPECT_FALSE(button(w, "apply_stamp")->isEnabled());
    ASSERT_EQ(fx.boxes.size(), 1u);
    // A single blank-line separator means the box holds two messages, one for each file.
    EXPECT_EQ(fx.boxes[0].text.count("\n\n"), 1);
}

TEST(check_card, the_actions_move_below_when_the_card_is_too_narrow) {
    WindowFixture fx;
    auto& w = fx.window();
    w.show();
    w.resize(w.px(1100), w.px(700));
    settle();
    EXPECT_TRUE(w.check_card()->actions_wide());
    // The narrowest width the window allows moves the card's actions below, and widening brings
    // them back beside it.
    w.resize(w.minimumWidth(), w.px(700));
    settle();
    EXPECT_FALSE(w.check_card()->actions_wide());
    w.resize(w.px(1100), w.px(700));
    settle();
    EXPECT_TRUE(w.check_card()->actions_wide());
}

TEST(window, an_unreadable_customer_list_warns_once_and_uses_the_defaults) {
    WindowFixture fx;
    std::filesystem::create_directories(fx.customers_path().parent_path());
    // The file is not valid JSON, so the window falls back to the built-in customers.
    write_file(fx.customers_path(), "{ not json");
    fx.rebuild();
    settle();
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "Customer list unreadable");
    EXPECT_TRUE(fx.boxes[0].text.endsWith(
        "\n\nUsing the built-in default customers. Fix or delete the file, or edit the list via Customers."));
    EXPECT_EQ(fx.window().customers(), CustomerBook::defaults());
    // The status line starts with the version and then the customer list's state.
    EXPECT_TRUE(fx.window().status_line()->text().startsWith(QStringLiteral("v1.1.6  \u00b7  Customer list: ")));
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

TEST_F(CheckedWindow, double_click_or_return_opens_an_existing_file_node_only) {
    auto& w = fx_.window();
    gui::ResultsTable* table = w.results_table();
    const ResultsModel* model = table->model();
    QSignalSpy activated(table, &gui::ResultsTable::fileActivated);
    show_active(w);
    settle();
    auto double_click = [&](const QModelIndex& index) {
        table->view()->scrollTo(index);
        // A double-click reaches a widget as a click and then the second press.
        const QPoint at = table->view()->visualRect(index).center();
        QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(table->view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    // Column 4 of attention.pdf's file node: the double-click activates it.
    double_click(cell(model, 1, -1, 4));
    // Column 4 of that file's first row, so the activation count stays at 1.
    double_click(cell(model, 1, 0, 4));  // a row: nothing
    EXPECT_EQ(activated.count(), 1);
    // pass.pdf is removed before its node is activated. The signal still fires, but only
    // attention.pdf reaches the viewer.
    std::filesystem::remove(files_.pass);
    // Return on a file node opens it as well; a file gone is not opened.
    table->view()->setFocus();
    table->view()->setCurrentIndex(cell(model, 0, -1, 0));
    press_key(table->view(), Qt::Key_Return);
    EXPECT_EQ(activated.count(), 2);
    EXPECT_EQ(fx_.opened, std::vector<std::filesystem::path>{files_.attention});
}

TEST(files_card, dropped_files_and_folders_are_added_also_over_a_text_field) {
    WindowFixture fx;
    auto& w = fx.window();
    std::filesystem::create_directories(fx.dir / "drop");
    write_file(fx.dir / "drop" / "a.pdf", "x");
    write_file(fx.dir / "b c.pdf", "x");
    EXPECT_TRUE(w.dnd_available());
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QString::fromStdString((fx.dir / "drop").string())),
                  QUrl::fromLocalFile(QString::fromStdString((fx.dir / "b c.pdf").string()))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    // Delivered the way the toolkit hands a finished drag to the window.
    static_cast<QObject&>(w).event(&drop);
    // The dropped folder adds its PDF, and the name with a space comes through whole.
    EXPECT_EQ(w.paths(), (std::vector<std::filesystem::path>{fx.dir / "drop" / "a.pdf", fx.dir / "b c.pdf"}));
    // Dropped text in the list notation.
    write_file(fx.dir / "d e.pdf", "x");
    QMimeData text;
    // Braces around a path keep its space from splitting it into two names.
    text.setText(QString::fromStdString("{" + (fx.dir / "d e.pdf").string() + "}"));
    QDropEvent drop_text(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(w).event(&drop_text);
    EXPECT_EQ(w.paths().back(), fx.dir / "d e.pdf");

    // A file dropped on a text field is added, not pasted into the field.
    write_file(fx.dir / "f.pdf", "x");
    for (QLineEdit* field : {w.results_table()->filter(), w.check_card()->checked_by_field()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        const QString before = field->text();
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(QString::fromStdString((fx.dir / "f.pdf").string()))});
        // The drop also carries the file's URL as text, which a line edit would otherwise paste
        // into itself.
        file.setText(file.urls().front().toString());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        // The field accepts the drag, so the drop that follows reaches it.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent onto(QPointF(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &onto);
        EXPECT_EQ(field->text(), before);
        EXPECT_EQ(w.paths().back(), fx.dir / "f.pdf");
    }
    // Dropped once on each of the two fields, yet f.pdf is listed only once: the second drop finds
    // it already listed.
    EXPECT_EQ(std::count(w.paths().begin(), w.paths().end(), fx.dir / "f.pdf"), 1);
}

}  // namespace
}  // namespace kestrova::testing

#include "platform/process.hpp"

namespace kestrova::testing {
namespace {

TEST(window_mode, without_a_display_says_so_and_exits_1) {
    platform::Environment env = platform::current_environment();
    // With every display variable removed, the window has nowhere to show.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("QT_QPA_PLATFORM");
    // Runs the built program with a file argument, under a 60-second timeout.
    const auto result = platform::run_process(KESTROVA_BINARY, {"a.pdf"}, {env, std::chrono::seconds(60)});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("no display to open the window on"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kestrova::testing

#include <fstream>

#include "core/check_log/check_log.hpp"

namespace kestrova::testing {
namespace {

TEST(window_log, every_check_and_every_stamped_copy_leaves_one_line) {
    WindowFixture fx;
    auto& w = fx.window();
    const auto log = fx.dir / "log" / "checks.jsonl";
    // The log path is set before the check, so all three files are written to it.
    w.set_check_log(log);
    const auto files = write_three_files(fx.dir / "cocs");
    w.open_files_and_check(names({files.pass, files.attention, files.broken}));
    w.wait_until_idle();
    auto lines = [&log] {
        std::ifstream in(log);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    // One line for each checked file, the broken one included.
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_NE(lines()[0].find("\"mode\":\"window\",\"event\":\"check\""), std::string::npos) << lines()[0];
    // The third line is the broken file's, and it carries its read error.
    EXPECT_NE(lines()[2].find("\"error\":\"Could not read the file as a PDF"), std::string::npos) << lines()[2];
    fx.folder_answer = QString::fromStdString((fx.dir / "cocs").string());
    action_named(&w, "apply_stamp")->trigger();
    // Stamping the two readable files adds two lines, one for each copy.
    ASSERT_EQ(lines().size(), 5u);
    EXPECT_NE(lines()[3].find("\"event\":\"stamp\""), std::string::npos) << lines()[3];
    EXPECT_NE(lines()[3].find("pass - CHECKED.pdf"), std::string::npos) << lines()[3];
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// What a screen reader says a widget is called.
QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    // A widget with no accessible interface reads as an empty name.
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

TEST_F(CheckedWindow, tab_walks_every_control_in_reading_order_and_each_has_a_name) {
    auto& w = fx_.window();
    w.resize(w.px(1100), w.px(720));
    show_active(w);
    QWidget* first = button(w, "history");
    // The walk starts at the first control of the header.
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == first; }));
    std::vector<QWidget*> walked;
    // At most 40 steps. The walk ends when the focus comes back to the first widget, so each
    // control is recorded once.
    for (int i = 0; i < 40; ++i) {
        QWidget* at = QApplication::focusWidget();
        if (!walked.empty() && at == walked.front()) break;
        walked.push_back(at);
        press_key(at, Qt::Key_Tab);
    }
    QStringList names;
    for (QWidget* widget : walked) {
        const QString name = accessible_name(widget);
        EXPECT_FALSE(name.trimmed().isEmpty()) << widget->metaObject()->className() << " "
                                                << widget->objectName().toStdString();
        names << name;
    }
    // Header, Files, Check, Results, top to bottom and left to right.
    const QStringList expected = {"History", "Printer", "Customers", "Theme", "About",
                                  "Open CoC PDF", "Remove", "Clear", "Files to check",
                                  "Check date", "Checked by", "Custom threshold",
                                  "Run Check", "Apply Stamp and Save",
                                  "Filter rows", "Show flagged only", "Results"};
    EXPECT_EQ(names, expected) << names.join(" | ").toStdString();
    // Every command is a key or a button on that walk.
    for (const gui::ActionSpec& spec : gui::WINDOW_ACTIONS) {
        // A command passes if it has keys, or if its button's text was reached on the walk.
        const bool keyed = spec.keys != nullptr;
        const bool walked_to = names.contains(QString::fromUtf8(spec.text));
        EXPECT_TRUE(keyed || walked_to) << spec.name;
    }
}

TEST_F(CheckedWindow, the_results_read_to_a_screen_reader_as_a_table_of_named_cells) {
    auto& w = fx_.window();
    w.show();
    settle();
    gui::ResultsView* view = w.results_table()->view();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    // The view reports itself as a tree, yet it must still expose a table interface.
    EXPECT_EQ(table->role(), QAccessible::Tree);
    EXPECT_EQ(table->text(QAccessible::Name), "Results");
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->columnCount(), ResultsModel::COLUMN_COUNT);
    // The accessible row count includes the file nodes, like the model.
    EXPECT_EQ(cells->rowCount(), w.results_table()->model()->rowCount());
    // The file node says its name and its customer line; a row its cells.
    QAccessibleInterface* file = cells->cellAt(0, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text(QAccessible::Name), "pass.pdf");
    EXPECT_EQ(file->text(QAccessible::Description).toStdString(), w.checks()[0].customer_text());
    // Row 1 is the first row under pass.pdf, which passed, so its status reads OK.
    QAccessibleInterface* status = cells->cellAt(1, STATUS_SECTION);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), "OK");
    // A cell is announced with its column's heading.
    QAccessibleTableCellInterface* status_cell = status->tableCellInterface();
    ASSERT_NE(status_cell, nullptr);
    const auto headings = status_cell->columnHeaderCells();
    ASSERT_EQ(headings.size(), 1);
    // The heading's interface is made for the caller and belongs to it: handed
    // to the accessibility cache so that it can be deleted again.
    const QAccessible::Id heading = QAccessible::registerAccessibleInterface(headings.front());
    EXPECT_EQ(headings.front()->text(QAccessible::Name), "Status");
    QAccessible::deleteAccessibleInterface(heading);
}

}  // namespace
}  // namespace kestrova::testing
