// Pictures of the window's dialogs for people to look at, each in the light
// and the dark theme. Runs only when KESTROVA_SCREENSHOT_DIR names the folder
// for the PNG files; the test suite runs it under a virtual X display.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "support_gui/dialog_driver.hpp"
#include "gui/dialogs/about_dialog.hpp"
#include "gui/dialogs/customers_dialog.hpp"
#include "gui/dialogs/history_dialog.hpp"
#include "gui/dialogs/printer_dialog.hpp"
#include "gui/style/theme.hpp"
#include "gui/dialogs/update_dialog.hpp"
#include "support/https_server.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;

// Skipped unless the variable names a folder; each shot is saved as dialog-<name>-<mode>.png, so a
// second run overwrites the files of the first.
TEST(dialog_screenshots, each_dialog_in_both_themes) {
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "KESTROVA_SCREENSHOT_DIR is not set";
    fs::create_directories(dir.toStdString());

    WindowFixture fx;
    auto& w = fx.window();
    w.resize(w.px(1100), w.px(720));
    w.show();
    ScopedEnv spool("KESTROVA_SPOOL", (fx.dir / "spool").string());
    fs::create_directories(fx.dir / "tmp");
    ScopedEnv tmp("TMPDIR", (fx.dir / "tmp").string());
    write_script(fx.dir / "bin", "lpstat",
                 "[ \"$1\" = -a ] && printf 'Office_Printer accepting\\nTarvik_Kestrova accepting\\n'");
    ScopedEnv path("PATH", (fx.dir / "bin").string() + ":/usr/bin:/bin");
    CustomerBook& book = w.customers();
    // Two customers give the customers dialog rows to show; the second row is selected further
    // down, and 200010 is the one opened in the edit form.
    book.upsert({"200010", "Nordal Fluids", 120});
    book.upsert({"300001", "Kell Aero Components", 180});

    // A download held half-way, for the dialog's downloading state.
    HttpsServer server;
    // The large body is cut off mid-way and the connection held, so the download never ends and
    // its progress can be pictured; the server's certificate is added as an extra CA so the
    // updater accepts it.
    server.serve("/setup.exe", {.body = std::string(61'500'000, 'x'), .stall = Response::Stall::mid_body});
    updater::detail::set_extra_ca_file(server.certificate());

    updater::Release release;
    release.version = "1.2.0";
    release.url = server.url("/setup.exe");
    release.sha256 = std::string(64, '0');
    release.published = "2 November 2026";
    release.notes = {"Reads browser prints of multi-page CoCs faster",
                     "The stamp names the threshold that was applied",
                     "Printer settings remember the last output folder"};

    // A history with two certificates, one of them stamped.
    const std::string history = (fx.dir / "history" / "history.sqlite").string();
    const ThreeFiles files = write_three_files(fx.dir / "cocs");
    // The pass and attention files are checked on a fixed date and written to the history
    // database, the first as an agent check and the second as a window check with a stamped copy;
    // each record is expected to return nullopt.
    for (const auto& file : {files.pass, files.attention}) {
        const auto check = run_checks({file}, Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}},
                                      book, std::nullopt, OcrMode::never)
                               .front();
        CheckLogContext context;
        context.mode = file == files.pass ? "agent" : "window";
        if (file == files.attention) context.stamped = fx.dir / "cocs" / "attention - CHECKED.pdf";
        EXPECT_EQ(record_check_history(check, context, history), std::nullopt);
    }

    // Events are pumped for 150 ms first so the widget has painted before it is grabbed into its
    // PNG.
    auto save = [&](QWidget& widget, const char* name, const char* mode) {
        pump(150);
        const QString file = dir + QStringLiteral("/dialog-%1-%2.png").arg(QLatin1String(name), QLatin1String(mode));
        EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
    };

    for (const char* mode : {"light", "dark"}) {
        // The theme is toggled only when it differs from the pass's mode, so both passes work
        // whatever theme the window starts in.
        if (w.settings().theme_mode != mode) action_named(&w, "toggle_theme")->trigger();
        {
            gui::CustomersDialog d(&w, book, fx.customers_path(), fx.prompts());
            d.present();
            d.parts().table->topLevelItem(1)->setSelected(true);
            save(d, "customers", mode);
            gui::CustomerForm form(&d, "Edit customer", book.get("200010"), fx.prompts());
            form.present();
            save(form, "customer-form", mode);
        }
        {
            gui::PrinterDialog d(&w, w.settings(), book, fx.prompts(), fx.services());
            d.present();
            save(d, "printer", mode);
        }
        {
            gui::UpdateDialog d(&w, release, fx.prompts(), fx.services());
            d.present();
            save(d, "update", mode);
            // With installing allowed the main button starts a download instead of opening the
            // page; the wait for " of " catches the size-known progress text, and the flag is
            // reset so later dialogs start as before.
            fx.can_install_here = true;
            gui::UpdateDialog busy(&w, release, fx.prompts(), fx.services());
            busy.present();
            busy.parts().main->click();
            wait_until([&] { return busy.parts().status->text().contains(" of "); });
            save(busy, "update-downloading", mode);
            busy.close();
            fx.can_install_here = false;
        }
        {
            gui::HistoryDialog d(&w, history, fx.prompts(), fx.services());
            d.present();
            // Rows are selected only after the search ends; tab 1 is grabbed as the vendors
            // picture after its own search.
            wait_until([&] { return !d.searching(); });
            d.parts().checks->topLevelItem(2)->setSelected(true);
            save(d, "history", mode);
            d.parts().tabs->setCurrentIndex(1);
            wait_until([&] { return !d.searching(); });
            save(d, "history-vendors", mode);
        }
        {
            // Opened as the About button does, with the window's keys.
            action_named(&w, "about")->trigger();
            // The QPointer turns null once the closed dialog is deleted, so the next pass does not
            // find this About dialog still open.
            QPointer<gui::AboutDialog> d = shown<gui::AboutDialog>();
            ASSERT_NE(d, nullptr);
            save(*d, "about", mode);
            d->close();
            wait_until([&] { return d.isNull(); });
        }
    }
    // Resets the extra CA so no later test inherits this server's certificate.
    updater::detail::set_extra_ca_file(std::nullopt);
}

}  // namespace
}  // namespace kestrova::testing
