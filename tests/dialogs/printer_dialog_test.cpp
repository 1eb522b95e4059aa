// The printer settings dialog on the real widgets: the status lines and the
// printer list from a stand-in lpstat, the agent lock of a spool folder of the
// test's own, the six inputs applied only on Save or Test, and the test run
// through the real print-job pipeline with a recording print backend.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/print_agent/agent_lock.hpp"
#include "core/printer/job.hpp"
#include "core/printer/spool.hpp"
#include "support_gui/dialog_driver.hpp"
#include "gui/dialogs/printer_dialog.hpp"
#include "gui/widgets/toggle_switch.hpp"
#include "support/coc_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using gui::PrinterDialog;

QString native(const fs::path& path) { return QString::fromStdString(path.string()); }

class PrinterDialogTest : public ::testing::Test {
  protected:
    PrinterDialogTest()
        : spool_("KESTROVA_SPOOL", (fx_.dir / "spool").string()),
          path_("PATH", (fx_.dir / "bin").string() + ":/usr/bin:/bin") {
        set_printers("Office_Printer accepting requests\nTarvik_Kestrova accepting requests\n"
                     "Lab-Printer accepting requests\n");
        fx_.window().show();
    }

    // What the stand-in lpstat lists; null for an lpstat that fails, as it
    // does without a scheduler.
    void set_printers(const char* listing) {
        if (listing == nullptr) {
            write_script(fx_.dir / "bin", "lpstat", "echo 'lpstat: No destinations added.' >&2; exit 1");
            return;
        }
        write_file(fx_.dir / "printers.txt", listing);
        write_script(fx_.dir / "bin", "lpstat",
                     "[ \"$1\" = -a ] && cat '" + (fx_.dir / "printers.txt").string() + "'");
    }

    // The dialog over the window, starting from `settings` (the window's
    // by default), as the window opens it.
    std::unique_ptr<PrinterDialog> open(std::optional<Settings> settings = std::nullopt) {
        auto dialog = std::make_unique<PrinterDialog>(&fx_.window(), settings.value_or(fx_.window().settings()),
                                                      fx_.window().customers(), fx_.prompts(), fx_.services());
        dialog->present();
        return dialog;
    }

    std::vector<std::string> entries(const PrinterDialog& dialog) const {
        std::vector<std::string> items;
        for (int i = 0; i < dialog.parts().printer->count(); ++i) {
            items.push_back(dialog.parts().printer->itemText(i).toStdString());
        }
        return items;
    }

    WindowFixture fx_;
    ScopedEnv spool_;
    ScopedEnv path_;
};

TEST_F(PrinterDialogTest, status_lines_follow_the_printer_and_the_agent_lock) {
    const QString spool_line = "Spool folder: " + native(fx_.dir / "spool");
    {
        auto dialog = open();
        EXPECT_EQ(dialog->windowTitle(), "\"Tarvik Kestrova\" printer");
        EXPECT_EQ(dialog->parts().status->text(),
                  "Printer \"Tarvik_Kestrova\" is installed\nPrint agent is not running\n" + spool_line);
        EXPECT_TRUE(dialog->parts().start_agent->isEnabled());
        // The virtual printer is never offered; the empty entry comes first.
        EXPECT_EQ(entries(*dialog), (std::vector<std::string>{"", "Office_Printer", "Lab-Printer"}));
    }
    set_printers(nullptr);
    AgentLock agent(fx_.dir / "spool");
    ASSERT_TRUE(agent.acquire());
    auto dialog = open();
    EXPECT_EQ(dialog->parts().status->text(),
              "Printer not installed: run  sudo packaging/linux/install_printer.sh  from the project "
              "folder (see README)\nPrint agent is running\n" + spool_line);
    EXPECT_FALSE(dialog->parts().start_agent->isEnabled());
    EXPECT_EQ(entries(*dialog), (std::vector<std::string>{""}));
}

TEST_F(PrinterDialogTest, starting_the_agent_looks_at_the_status_again_later_or_says_why_not) {
    auto dialog = open();
    AgentLock agent(fx_.dir / "spool");
    dialog->parts().start_agent->click();
    EXPECT_EQ(fx_.agent_starts, 1);
    ASSERT_TRUE(agent.acquire());  // the new agent takes its lock
    EXPECT_TRUE(dialog->parts().status->text().contains("Print agent is not running"));
    EXPECT_TRUE(wait_until([&] { return !dialog->parts().start_agent->isEnabled(); }, 3000));
    EXPECT_TRUE(dialog->parts().status->text().contains("Print agent is running"));
    agent.release();

    fx_.agent_start_fails = true;
    dialog->refresh_status();
    dialog->start_agent();
    ASSERT_EQ(fx_.boxes.size(), 1u);
    EXPECT_EQ(fx_.boxes[0].kind, "error");
    EXPECT_EQ(fx_.boxes[0].title, "Could not start the print agent");
    EXPECT_TRUE(fx_.boxes[0].text.contains("cannot start kestrova"));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PrinterDialogTest, cancel_and_escape_leave_the_settings_untouched) {
    const Settings before = fx_.window().settings();
    for (const char* how : {"Cancel", "Escape"}) {
        SCOPED_TRACE(how);
        auto dialog = open();
        dialog->parts().printer->setEditText("Lab-Printer");
        dialog->parts().print_stamped->setChecked(false);
        dialog->parts().ocr->setChecked(false);
        dialog->parts().output_dir->setText("/somewhere/else");
        if (std::string(how) == "Cancel") {
            dialog->parts().cancel->click();
        } else {
            press_key(dialog->parts().output_dir, Qt::Key_Escape);
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->changed());
        EXPECT_EQ(dialog->settings(), before);
        EXPECT_FALSE(fs::exists(fx_.settings_path()));
    }
}

TEST_F(PrinterDialogTest, save_applies_all_six_inputs_trimmed_and_hands_them_back) {
    auto dialog = open();
    const auto& ui = dialog->parts();
    EXPECT_EQ(ui.printer->currentText(), "");
    EXPECT_TRUE(ui.print_stamped->isChecked());
    EXPECT_FALSE(ui.downloads->isChecked());
    EXPECT_TRUE(ui.downloads->text().startsWith("Also check new CoC PDFs saved to "));
    // A printer that is not installed is kept as typed, without the blanks.
    ui.printer->setEditText("  Not_Installed  ");
    ui.print_stamped->setChecked(false);
    ui.open_attention->setChecked(false);
    ui.ocr->setChecked(false);
    ui.downloads->setChecked(true);
    ui.output_dir->setText("  /data/stamped  ");
    ui.save->click();
    EXPECT_FALSE(dialog->isVisible());

    Settings expected;
    expected.print_target = "Not_Installed";
    expected.print_stamped = false;
    expected.print_open_attention = false;
    expected.ocr_fallback = false;
    expected.watch_downloads = true;
    expected.print_output_dir = "/data/stamped";
    EXPECT_TRUE(dialog->changed());
    EXPECT_EQ(dialog->settings(), expected);
    // The caller saves: the dialog writes no file of its own.
    EXPECT_FALSE(fs::exists(fx_.settings_path()));

    // Opened again from what it handed back, the dialog starts from it.
    auto again = open(dialog->settings());
    EXPECT_EQ(again->parts().printer->currentText(), "Not_Installed");
    EXPECT_FALSE(again->parts().ocr->isChecked());
    EXPECT_EQ(again->parts().output_dir->text(), "/data/stamped");
}

TEST_F(PrinterDialogTest, browse_starts_in_the_typed_or_the_default_folder) {
    auto dialog = open();
    fx_.folder_answer = "";
    dialog->parts().browse->click();  // cancelled: nothing changes
    EXPECT_EQ(dialog->parts().output_dir->text(), "");
    dialog->parts().output_dir->setText(" /typed/folder ");
    fx_.folder_answer = native(fx_.dir / "chosen");
    dialog->parts().browse->click();
    EXPECT_EQ(dialog->parts().output_dir->text(), native(fx_.dir / "chosen"));
    ASSERT_EQ(fx_.folder_asked.size(), 2u);
    EXPECT_EQ(fx_.folder_asked[0],
              "Folder for stamped copies|" + native(default_output_dir()));
    EXPECT_EQ(fx_.folder_asked[1], "Folder for stamped copies|/typed/folder");
}

TEST_F(PrinterDialogTest, a_test_runs_a_copy_through_the_pipeline_and_its_values_survive_cancel) {
    const fs::path original = fx_.dir / "incoming" / "CoC 3029895.pdf";
    CocFixture coc = sample_coc();
    coc.customer = "100063";
    // Good for years from today, whatever day the test runs.
    for (auto& item : coc.items) {
        item.exp_date = "31/12/2099";
        for (auto& material : item.materials) {
            for (auto& batch : material.batches) batch.expiry = "31/12/2099";
        }
    }
    fs::create_directories(original.parent_path());
    write_coc(coc, original);
    const std::string bytes = read_file(original);

    auto dialog = open();
    dialog->parts().printer->setEditText("Office_Printer");
    dialog->parts().output_dir->setText(native(fx_.dir / "out"));
    fx_.open_file_answer = "";
    dialog->parts().test->click();  // cancelled chooser: nothing applied
    EXPECT_FALSE(dialog->changed());
    EXPECT_TRUE(dialog->settings().print_target.empty());

    fx_.open_file_answer = native(original);
    dialog->parts().test->click();
    ASSERT_EQ(fx_.open_file_asked.size(), 2u);
    EXPECT_TRUE(fx_.open_file_asked[1].startsWith("PDF to run through the printer pipeline|"));
    EXPECT_TRUE(fx_.open_file_asked[1].endsWith("|PDF files (*.pdf *.Pdf *.PDF)"));

    ASSERT_EQ(fx_.boxes.size(), 1u);
    EXPECT_EQ(fx_.boxes[0].kind, "information") << fx_.boxes[0].text.toStdString();
    EXPECT_EQ(fx_.boxes[0].title, "Kestrova: PASS");
    const QStringList lines = fx_.boxes[0].text.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3], "Printed on: Office_Printer");
    // The stamped copy went to the printer and stays in the output folder.
    ASSERT_EQ(fx_.printed.size(), 1u);
    EXPECT_EQ(fx_.printed[0].first, fx_.dir / "out" / "CoC 3029895 - CHECKED.pdf");
    EXPECT_EQ(fx_.printed[0].second, "Office_Printer");
    EXPECT_TRUE(fs::exists(fx_.printed[0].first));
    EXPECT_EQ(lines[2], "Stamped copy: " + native(fx_.printed[0].first));
    // The user's file keeps its name, place and bytes; the copy that was
    // checked (and renamed) stays in its own temporary folder.
    EXPECT_EQ(read_file(original), bytes);
    EXPECT_EQ(fs::directory_iterator(original.parent_path())->path(), original);

    dialog->parts().cancel->click();
    EXPECT_TRUE(dialog->changed());
    EXPECT_EQ(dialog->settings().print_target, "Office_Printer");
    EXPECT_EQ(dialog->settings().print_output_dir, (fx_.dir / "out").string());
}

TEST_F(PrinterDialogTest, a_test_with_a_document_that_is_no_coc_warns) {
    const fs::path invoice = fx_.dir / "invoice.pdf";
    FixturePage page;
    for (int i = 0; i < 30; ++i) page.texts.push_back({40, 60.0 + 15 * i, "Invoice line " + std::to_string(i)});
    write_pages({page}, invoice);
    auto dialog = open();
    dialog->parts().output_dir->setText(native(fx_.dir / "out"));
    fx_.open_file_answer = native(invoice);
    dialog->test();
    ASSERT_EQ(fx_.boxes.size(), 1u);
    EXPECT_EQ(fx_.boxes[0].kind, "warning");
    EXPECT_EQ(fx_.boxes[0].title, "Printed document was not checked");
    EXPECT_TRUE(fx_.boxes[0].text.startsWith("invoice.pdf\nNot a Tarvik Certificate of Conformity"));
    EXPECT_TRUE(fx_.printed.empty());
    EXPECT_TRUE(fs::exists(invoice));

    // A file that cannot be copied (gone meanwhile) is reported, not thrown.
    fx_.boxes.clear();
    fx_.open_file_answer = native(fx_.dir / "gone.pdf");
    dialog->test();
    ASSERT_EQ(fx_.boxes.size(), 1u);
    EXPECT_EQ(fx_.boxes[0].title, "Printer test failed");
    EXPECT_TRUE(fx_.boxes[0].text.startsWith("gone.pdf\n"));
}

// The window's side: it opens the dialog with its settings (Ctrl+P), takes
// back what Save applied and writes the file; a cancelled dialog changes
// nothing.
TEST_F(PrinterDialogTest, the_window_keeps_and_saves_what_the_dialog_hands_back) {
    auto& w = fx_.window();
    w.show();
    auto press_ctrl_p = [&w] {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    };
    {
        WhenShown<PrinterDialog> act([](PrinterDialog& d) {
            d.parts().output_dir->setText("/elsewhere");
            d.parts().cancel->click();
        });
        press_ctrl_p();
        ASSERT_TRUE(act.happened());
    }
    EXPECT_TRUE(w.settings().print_output_dir.empty());
    EXPECT_FALSE(fs::exists(fx_.settings_path()));
    {
        WhenShown<PrinterDialog> act([this](PrinterDialog& d) {
            QSignalSpy applied(&d, &PrinterDialog::settingsApplied);
            d.parts().output_dir->setText("  /data/stamped ");
            d.parts().save->click();
            EXPECT_EQ(applied.count(), 1);
            // Written as Save is pressed, before the dialog has closed.
            EXPECT_EQ(load_settings(fx_.settings_path()).print_output_dir, "/data/stamped");
        });
        press_ctrl_p();
        ASSERT_TRUE(act.happened());
    }
    EXPECT_EQ(w.settings().print_output_dir, "/data/stamped");
    EXPECT_EQ(load_settings(fx_.settings_path()).print_output_dir, "/data/stamped");
}

}  // namespace
}  // namespace kestrova::testing
