#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include "core/settings/settings.hpp"
#include "gui/date_entry.hpp"
#include "gui/results_model.hpp"
#include "gui/theme.hpp"
#include "gui/threshold_field.hpp"
#include "gui/toast.hpp"
#include "gui/toggle_switch.hpp"
#include "support/coc_fixture.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

using gui::ResultsModel;

// A cell of the table: file node `file`, or its shown row `row` (-1 for the
// file node itself), in the flat layout the view shows.
QModelIndex cell(const ResultsModel* model, int file, int row, int column) {
    return model->index(model->file_row(static_cast<std::size_t>(file)) + 1 + row, column);
}

int shown_rows(const ResultsModel* model, int file) {
    return static_cast<int>(model->files()[static_cast<std::size_t>(file)].rows.size());
}

// The statuses of one file's shown rows, in shown order.
std::vector<std::string> statuses(gui::KestrovaApp& window, int file) {
    const ResultsModel* model = window.parts().results_model;
    std::vector<std::string> out;
    for (int r = 0; r < shown_rows(model, file); ++r) {
        out.push_back(model->data(cell(model, file, r, 8)).toString().toStdString());
    }
    return out;
}

QStringList names(std::initializer_list<std::filesystem::path> paths) {
    QStringList list;
    for (const auto& p : paths) list << QString::fromStdString(p.string());
    return list;
}

TEST(files_card, adds_pdfs_and_folder_contents_in_name_order_and_warns_when_nothing_fits) {
    WindowFixture fx;
    auto& w = fx.window();
    const auto folder = fx.dir / "in";
    std::filesystem::create_directories(folder / "sub");
    for (const char* name : {"b.pdf", "A.pdf", "c.txt", "sub/d.pdf"}) write_file(folder / name, "x");
    write_file(fx.dir / "upper.PDF", "x");
    write_file(fx.dir / "notes.txt", "x");

    EXPECT_EQ(w.add_files(names({folder, fx.dir / "upper.PDF"})), 3);
    ASSERT_EQ(w.paths().size(), 3u);
    EXPECT_EQ(w.paths()[0], folder / "A.pdf");
    EXPECT_EQ(w.paths()[1], folder / "b.pdf");
    EXPECT_EQ(w.paths()[2], fx.dir / "upper.PDF");
    EXPECT_EQ(w.parts().files_count->text(), "3 files selected");
    EXPECT_TRUE(w.parts().drop_hint->isHidden());
    // Every second row is striped.
    EXPECT_EQ(w.parts().file_list->topLevelItem(1)->data(1, Qt::UserRole).toString(), "stripe");
    EXPECT_TRUE(w.parts().file_list->topLevelItem(0)->data(1, Qt::UserRole).toString().isEmpty());
    EXPECT_EQ(load_settings(fx.settings_path()).last_dir, folder.string());

    // Already listed: nothing new, yet the folder is remembered again.
    EXPECT_EQ(w.add_files(names({fx.dir / "upper.PDF"})), 0);
    EXPECT_EQ(load_settings(fx.settings_path()).last_dir, fx.dir.path().string());
    EXPECT_TRUE(fx.boxes.empty());

    // Nothing usable: the warning, and the settings stay as they were.
    EXPECT_EQ(w.add_files(names({fx.dir / "notes.txt", fx.dir / "empty-folder-missing"})), 0);
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "No PDF files");
    EXPECT_EQ(fx.boxes[0].text, "Only PDF files (or folders containing PDFs) can be added.");
    EXPECT_EQ(load_settings(fx.settings_path()).last_dir, fx.dir.path().string());
    EXPECT_EQ(w.add_files(names({fx.dir / "notes.txt"}), false), 0);
    EXPECT_EQ(fx.boxes.size(), 1u);

    // Removing two of three re-stripes; clearing empties and shows the hint.
    w.parts().file_list->topLevelItem(0)->setSelected(true);
    w.parts().file_list->topLevelItem(2)->setSelected(true);
    w.remove_selected_files();
    ASSERT_EQ(w.paths().size(), 1u);
    EXPECT_EQ(w.paths()[0], folder / "b.pdf");
    EXPECT_EQ(w.parts().files_count->text(), "1 file selected");
    w.remove_selected_files();  // nothing selected: nothing changes
    EXPECT_EQ(w.paths().size(), 1u);
    w.clear_files();
    EXPECT_TRUE(w.paths().empty());
    EXPECT_EQ(w.parts().files_count->text(), "No files selected");
    EXPECT_FALSE(w.parts().drop_hint->isHidden());
}

TEST(files_card, open_files_and_check_starts_nothing_without_new_pdfs) {
    WindowFixture fx;
    auto& w = fx.window();
    write_file(fx.dir / "a.txt", "x");
    w.open_files_and_check(names({fx.dir / "a.txt"}));
    EXPECT_FALSE(w.busy());
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "No PDF files");
}

class CheckedWindow : public ::testing::Test {
  protected:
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
    const ResultsModel* model = w.parts().results_model;
    EXPECT_EQ(model->data(cell(model, 0, -1, 0)).toString(), "pass.pdf");
    EXPECT_EQ(model->data(cell(model, 1, -1, 0)).toString(), "attention.pdf");
    EXPECT_EQ(model->data(cell(model, 2, -1, 0)).toString(), "broken.pdf  (ERROR)");
    EXPECT_EQ(model->data(cell(model, 0, -1, 3)).toString().toStdString(), checks[0].customer_text());
    EXPECT_EQ(model->data(cell(model, 2, -1, 3)).toString().toStdString(), *checks[2].error);
    EXPECT_EQ(model->data(cell(model, 0, -1, 0), ResultsModel::TagRole).toString(), "file");
    EXPECT_TRUE(model->is_file_row(model->file_row(2)));
    EXPECT_EQ(shown_rows(model, 2), 0);
    EXPECT_EQ(shown_rows(model, 0), static_cast<int>(checks[0].rows.size()));
    EXPECT_EQ(model->path_of(cell(model, 1, -1, 0)), files_.attention);
    EXPECT_TRUE(model->path_of(cell(model, 1, 0, 0)).empty());

    // Row tags: flagged rows by status, OK rows striped at odd positions.
    for (int r = 0; r < shown_rows(model, 1); ++r) {
        const QString status = model->data(cell(model, 1, r, 8)).toString();
        const QString tag = model->data(cell(model, 1, r, 0), ResultsModel::TagRole).toString();
        if (status != "OK") {
            EXPECT_EQ(tag, status) << r;
        } else {
            EXPECT_EQ(tag, r % 2 == 1 ? "stripe" : "") << r;
        }
    }
    std::size_t rows = 0;
    for (const auto& c : checks) rows += c.rows.size();
    EXPECT_EQ(w.parts().rows_label->text(),
              QStringLiteral("%1 rows shown  \u00b7  2 flagged").arg(rows));

    // The verdict bar: the summary over the readable files, red for ATTENTION.
    EXPECT_EQ(w.parts().verdict_bar->text().toStdString(), summarize(checks).text());
    EXPECT_EQ(gui::style_word(w.parts().verdict_bar), "danger");
    EXPECT_TRUE(w.parts().apply_stamp->isEnabled());
    EXPECT_TRUE(w.parts().run_check->isEnabled());
    EXPECT_TRUE(w.parts().progress->isHidden());

    // One error box naming the broken file.
    ASSERT_EQ(fx_.boxes.size(), 1u);
    EXPECT_EQ(fx_.boxes[0].title, "Some files could not be checked");
    EXPECT_TRUE(fx_.boxes[0].text.startsWith("broken.pdf:\n")) << fx_.boxes[0].text.toStdString();

    // Flagged rows take the colours of the theme in use at once.
    const QModelIndex expired = cell(model, 1, 0, 0);
    ASSERT_EQ(model->data(cell(model, 1, 0, 8)).toString(), "EXPIRED");
    EXPECT_EQ(model->data(expired, Qt::BackgroundRole).value<QColor>().name(), "#f8d7da");
    w.toggle_theme();
    EXPECT_EQ(model->data(expired, Qt::BackgroundRole).value<QColor>().name(), "#5c1e24");
    EXPECT_EQ(w.settings().theme_mode, "dark");
    w.toggle_theme();
    EXPECT_EQ(w.settings().theme_mode, "light");
    EXPECT_EQ(model->data(expired, Qt::BackgroundRole).value<QColor>().name(), "#f8d7da");

    // Any change of the file list returns the card and the bar to idle.
    w.clear_files();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(w.parts().verdict_bar->text(), gui::IDLE_TEXT);
    EXPECT_EQ(gui::style_word(w.parts().verdict_bar), "secondary");
    EXPECT_TRUE(w.parts().rows_label->text().isEmpty());
    EXPECT_FALSE(w.parts().apply_stamp->isEnabled());
}

TEST_F(CheckedWindow, filters_by_text_and_flagged_only_within_each_file) {
    auto& w = fx_.window();
    QLineEdit* filter = w.parts().filter;
    filter->setText("expired");
    EXPECT_EQ(statuses(w, 0), std::vector<std::string>{});
    EXPECT_EQ(statuses(w, 1), std::vector<std::string>{"EXPIRED"});
    EXPECT_EQ(w.parts().results_model->files().size(), 3u);  // file nodes stay
    EXPECT_EQ(w.parts().rows_label->text(), QStringLiteral("1 rows shown  \u00b7  1 flagged"));
    EXPECT_FALSE(w.parts().filter_clear->isHidden());
    EXPECT_TRUE(w.parts().filter_placeholder->isHidden());

    filter->setText("below");
    EXPECT_EQ(statuses(w, 1), std::vector<std::string>{"BELOW_THRESHOLD"});

    // Blanks filter nothing, yet count as text for the hint and the button.
    filter->setText("   ");
    EXPECT_EQ(statuses(w, 0).size(), w.checks()[0].rows.size());
    EXPECT_FALSE(w.parts().filter_clear->isHidden());
    EXPECT_TRUE(w.parts().filter_placeholder->isHidden());

    filter->clear();
    EXPECT_TRUE(w.parts().filter_clear->isHidden());
    w.parts().flagged_only->setChecked(true);
    EXPECT_EQ(statuses(w, 0), std::vector<std::string>{});  // all OK: the file node alone
    EXPECT_EQ(statuses(w, 1), (std::vector<std::string>{"EXPIRED", "BELOW_THRESHOLD"}));
}

TEST_F(CheckedWindow, sorts_every_column_both_ways_and_marks_the_heading) {
    auto& w = fx_.window();
    const ResultsModel* model = w.parts().results_model;
    w.sort_by("status");
    EXPECT_EQ(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Status  \u25b2"));
    auto shown = statuses(w, 1);
    EXPECT_EQ(shown.front(), "BELOW_THRESHOLD");
    w.sort_by("status");
    EXPECT_EQ(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Status  \u25bc"));
    shown = statuses(w, 1);
    EXPECT_EQ(shown.back(), "BELOW_THRESHOLD");
    EXPECT_EQ(shown.front(), "OK");
    w.sort_by("days");
    EXPECT_EQ(model->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Days left  \u25b2"));
    EXPECT_EQ(model->headerData(8, Qt::Horizontal).toString(), "Status");
    EXPECT_EQ(model->data(cell(model, 1, 0, 7)).toString(), "-15");
}

// A file replaced between its check and Apply Stamp is not stamped with the
// verdict shown: the window says it changed and asks for the check again.
TEST_F(CheckedWindow, refuses_to_stamp_a_file_changed_since_its_check) {
    auto& w = fx_.window();
    w.clear_files();
    w.open_files_and_check(names({files_.pass}));
    w.wait_until_idle();
    const std::string checked = read_file(files_.pass);
    write_file(files_.pass, read_file(files_.attention));
    const auto out = fx_.dir / "out";
    std::filesystem::create_directories(out);
    fx_.save_answer = QString::fromStdString((out / "chosen.pdf").string());
    w.apply_stamp();
    ASSERT_FALSE(fx_.boxes.empty());
    EXPECT_EQ(fx_.boxes.back().title, "Stamping failed");
    EXPECT_EQ(fx_.boxes.back().text.toStdString(), std::string("pass.pdf: ") + CHANGED_SINCE_CHECK);
    EXPECT_FALSE(std::filesystem::exists(out / "chosen.pdf"));
    write_file(files_.pass, checked);  // as it was for the other tests' eyes
}

TEST_F(CheckedWindow, stamps_one_file_through_the_save_dialog_and_remembers_the_folder) {
    auto& w = fx_.window();
    w.clear_files();
    w.open_files_and_check(names({files_.pass}));
    w.wait_until_idle();
    const auto out = fx_.dir / "out";
    std::filesystem::create_directories(out);
    fx_.save_answer = QString::fromStdString((out / "chosen.pdf").string());
    const std::size_t toasts_before = gui::open_toasts().size();
    w.parts().checked_by->setText("  Ana  ");
    w.apply_stamp();
    ASSERT_EQ(fx_.save_asked.size(), 1u);
    EXPECT_EQ(fx_.save_asked[0], QString::fromStdString("Save stamped copy as|" + files_.pass.parent_path().string() +
                                                        "|pass - CHECKED.pdf"));
    EXPECT_TRUE(std::filesystem::exists(out / "chosen.pdf"));
    EXPECT_EQ(load_settings(fx_.settings_path()).last_save_dir, out.string());
    ASSERT_EQ(gui::open_toasts().size(), toasts_before + 1);
    EXPECT_EQ(gui::open_toasts().back()->title(), "Stamped 1 file");
    EXPECT_EQ(gui::open_toasts().back()->message(), "chosen.pdf");

    // The next save starts in the remembered folder; choosing the input itself
    // is refused and nothing is written.
    fx_.save_answer = QString::fromStdString(files_.pass.string());
    const auto before = read_file(files_.pass);
    w.apply_stamp();
    EXPECT_EQ(fx_.save_asked.back().section('|', 1, 1).toStdString(), out.string());
    ASSERT_FALSE(fx_.boxes.empty());
    EXPECT_EQ(fx_.boxes.back().title, "Stamping failed");
    EXPECT_TRUE(fx_.boxes.back().text.startsWith("pass.pdf: ")) << fx_.boxes.back().text.toStdString();
    EXPECT_EQ(read_file(files_.pass), before);

    // Cancelling writes nothing and leaves the settings alone.
    fx_.save_answer.clear();
    std::filesystem::remove(fx_.settings_path());
    w.apply_stamp();
    EXPECT_FALSE(std::filesystem::exists(fx_.settings_path()));
}

TEST_F(CheckedWindow, stamps_several_files_into_a_folder_asking_before_each_overwrite) {
    auto& w = fx_.window();
    const auto out = fx_.dir / "stamped";
    std::filesystem::create_directories(out);
    fx_.folder_answer = QString::fromStdString(out.string());
    w.apply_stamp();
    ASSERT_EQ(fx_.folder_asked.size(), 1u);
    // The broken file is not counted or stamped.
    EXPECT_TRUE(fx_.folder_asked[0].startsWith("Choose a folder for the 2 stamped copies|"));
    EXPECT_TRUE(std::filesystem::exists(out / "pass - CHECKED.pdf"));
    EXPECT_TRUE(std::filesystem::exists(out / "attention - CHECKED.pdf"));
    EXPECT_EQ(gui::open_toasts().back()->title(), "Stamped 2 files");

    // Again: both exist; No to the first keeps it, Yes to the second replaces it.
    const auto kept = read_file(out / "pass - CHECKED.pdf");
    std::filesystem::resize_file(out / "attention - CHECKED.pdf", 10);
    fx_.answers = {false, true};
    const std::size_t boxes_before = fx_.boxes.size();
    w.apply_stamp();
    ASSERT_EQ(fx_.boxes.size(), boxes_before + 2);
    EXPECT_EQ(fx_.boxes[boxes_before].title, "Overwrite?");
    EXPECT_EQ(fx_.boxes[boxes_before].text, "pass - CHECKED.pdf already exists.\nOverwrite it?");
    EXPECT_EQ(read_file(out / "pass - CHECKED.pdf"), kept);
    EXPECT_GT(std::filesystem::file_size(out / "attention - CHECKED.pdf"), 10u);
    EXPECT_EQ(gui::open_toasts().back()->title(), "Stamped 1 file");
}

TEST(check_card, refuses_to_start_without_files_or_with_a_bad_date_or_threshold) {
    WindowFixture fx;
    auto& w = fx.window();
    w.run_check();
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "No files");
    EXPECT_EQ(fx.boxes[0].text, "Open one or more CoC PDF files first.");

    write_file(fx.dir / "a.pdf", "x");
    w.add_files(names({fx.dir / "a.pdf"}));
    w.parts().check_date->setText("31/02/2024");
    w.run_check();
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(fx.boxes.back().title, "Invalid date");

    w.parts().check_date->setText(CHECK_DATE_TEXT);
    w.parts().custom_threshold->setChecked(true);
    w.parts().threshold->setText("12a");
    w.run_check();
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(fx.boxes.back().title, "Invalid threshold");
    EXPECT_EQ(fx.boxes.back().text, "Custom threshold must be a whole number of days >= 0.");
}

TEST(check_card, reads_the_threshold_field_as_typed) {
    WindowFixture fx;
    auto& w = fx.window();
    w.parts().threshold->setText("12a");
    EXPECT_EQ(w.threshold_override(), std::nullopt);  // switch off: no override
    w.parts().custom_threshold->setChecked(true);
    EXPECT_TRUE(w.parts().threshold->isEnabled());
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {{"12a", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt},
                          {" 30 ", 30},          {"5000", 5000},       {"0", 0}};
    for (const Case& c : cases) {
        w.parts().threshold->setText(c.text);
        if (c.value) {
            EXPECT_EQ(w.threshold_override(), c.value) << c.text;
        } else {
            EXPECT_THROW(w.threshold_override(), std::invalid_argument) << c.text;
        }
    }
    // The arrows stay within 0..3650.
    w.parts().threshold->setText("3650");
    w.parts().threshold->step_by(1);
    EXPECT_EQ(w.parts().threshold->text(), "3650");
}

TEST(check_card, a_check_with_the_switch_on_is_remembered_and_the_next_window_starts_off) {
    WindowFixture fx;
    const auto files = write_three_files(fx.dir / "cocs");
    {
        auto& w = fx.window();
        w.parts().custom_threshold->setChecked(true);
        w.parts().threshold->setText("45");
        w.open_files_and_check(names({files.attention}));
        // Busy: the list buttons and a second start do nothing.
        EXPECT_FALSE(w.parts().run_check->isEnabled());
        EXPECT_FALSE(w.parts().open_button->isEnabled());
        EXPECT_FALSE(w.parts().customers_button->isEnabled());
        EXPECT_TRUE(w.parts().theme_button->isEnabled());
        EXPECT_FALSE(w.parts().progress->isHidden());
        EXPECT_EQ(w.parts().progress_text->text(), "Checking 1 of 1: attention.pdf");
        w.run_check();
        w.wait_until_idle();
        ASSERT_EQ(w.checks().size(), 1u);
        EXPECT_EQ(w.checks()[0].threshold_days(), 45);
        w.parts().checked_by->setText(" Ana ");
        w.parts().flagged_only->setChecked(true);
        w.close();
    }
    const Settings saved = load_settings(fx.settings_path());
    EXPECT_EQ(saved.custom_threshold_days, 45);
    EXPECT_EQ(saved.checked_by, "Ana");
    EXPECT_TRUE(saved.flagged_only);
    EXPECT_FALSE(saved.geometry.empty());
    fx.rebuild();
    EXPECT_FALSE(fx.window().parts().custom_threshold->isChecked());
    EXPECT_EQ(fx.window().parts().threshold->text(), "45");
    EXPECT_EQ(fx.window().parts().checked_by->text(), "Ana");
    EXPECT_TRUE(fx.window().parts().flagged_only->isChecked());
}

TEST(check_card, every_file_failing_leaves_file_nodes_and_no_readable_results) {
    WindowFixture fx;
    auto& w = fx.window();
    write_file(fx.dir / "x.pdf", "no");
    write_file(fx.dir / "y.pdf", "no");
    w.open_files_and_check(names({fx.dir / "x.pdf", fx.dir / "y.pdf"}));
    w.wait_until_idle();
    EXPECT_EQ(w.parts().verdict_bar->text(), "No readable results.");
    EXPECT_EQ(w.parts().rows_label->text(), QStringLiteral("0 rows shown  \u00b7  0 flagged"));
    EXPECT_FALSE(w.parts().apply_stamp->isEnabled());
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].text.count("\n\n"), 1);
}

TEST(check_card, the_actions_move_below_when_the_card_is_too_narrow) {
    WindowFixture fx;
    auto& w = fx.window();
    w.show();
    w.resize(w.px(1100), w.px(700));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(w.check_actions_wide());
    w.resize(w.minimumWidth(), w.px(700));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(w.check_actions_wide());
    w.resize(w.px(1100), w.px(700));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(w.check_actions_wide());
}

TEST(window, an_unreadable_customer_list_warns_once_and_uses_the_defaults) {
    WindowFixture fx;
    std::filesystem::create_directories(fx.customers_path().parent_path());
    write_file(fx.customers_path(), "{ not json");
    fx.rebuild();
    QApplication::processEvents();
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].title, "Customer list unreadable");
    EXPECT_TRUE(fx.boxes[0].text.endsWith(
        "\n\nUsing the built-in default customers. Fix or delete the file, or edit the list via Customers."));
    EXPECT_EQ(fx.window().customers(), CustomerBook::defaults());
    EXPECT_TRUE(fx.window().parts().status_line->text().startsWith(QStringLiteral("v1.1.6  \u00b7  Customer list: ")));
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

TEST_F(CheckedWindow, double_click_opens_an_existing_file_node_only) {
    auto& w = fx_.window();
    const ResultsModel* model = w.parts().results_model;
    emit w.parts().results->doubleClicked(cell(model, 1, -1, 4));
    emit w.parts().results->doubleClicked(cell(model, 1, 0, 4));  // a row: nothing
    std::filesystem::remove(files_.pass);
    emit w.parts().results->doubleClicked(cell(model, 0, -1, 0));  // gone: nothing
    EXPECT_EQ(fx_.opened, std::vector<std::filesystem::path>{files_.attention});
}

TEST(files_card, dropped_files_and_folders_are_added) {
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
    EXPECT_EQ(w.paths(), (std::vector<std::filesystem::path>{fx.dir / "drop" / "a.pdf", fx.dir / "b c.pdf"}));
    // Dropped text in the list notation.
    write_file(fx.dir / "d e.pdf", "x");
    QMimeData text;
    text.setText(QString::fromStdString("{" + (fx.dir / "d e.pdf").string() + "}"));
    QDropEvent drop_text(QPointF(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(w).event(&drop_text);
    EXPECT_EQ(w.paths().back(), fx.dir / "d e.pdf");
}

}  // namespace
}  // namespace kestrova::testing

#include "platform/process.hpp"

namespace kestrova::testing {
namespace {

TEST(window_mode, without_a_display_says_so_and_exits_1) {
    platform::Environment env = platform::current_environment();
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("QT_QPA_PLATFORM");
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
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_NE(lines()[0].find("\"mode\":\"window\",\"event\":\"check\""), std::string::npos) << lines()[0];
    EXPECT_NE(lines()[2].find("\"error\":\"Could not read the file as a PDF"), std::string::npos) << lines()[2];
    fx.folder_answer = QString::fromStdString((fx.dir / "cocs").string());
    w.apply_stamp();
    ASSERT_EQ(lines().size(), 5u);
    EXPECT_NE(lines()[3].find("\"event\":\"stamp\""), std::string::npos) << lines()[3];
    EXPECT_NE(lines()[3].find("pass - CHECKED.pdf"), std::string::npos) << lines()[3];
}

}  // namespace
}  // namespace kestrova::testing
