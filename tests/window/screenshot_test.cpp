// Pictures of the window for people to look at: three checked certificates
// (PASS, ATTENTION, an unreadable file) in the light and the dark theme. Runs
// only when KESTROVA_SCREENSHOT_DIR names the folder for the PNG files; the
// test suite runs it under a virtual X display.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include "gui/style/theme.hpp"
#include "gui/window/check_card.hpp"
#include "support_gui/dialog_driver.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

TEST(screenshot, window_with_three_checked_files_in_both_themes) {
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "KESTROVA_SCREENSHOT_DIR is not set";
    std::filesystem::create_directories(dir.toStdString());

    WindowFixture fx;
    const auto files = write_three_files(fx.dir / "Incoming CoCs");
    auto& w = fx.window();
    w.resize(w.px(1100), w.px(720));
    w.show();
    pump(200);
    w.check_card()->checked_by_field()->setText("A. Moreno");
    w.open_files_and_check({QString::fromStdString(files.pass.string()),
                            QString::fromStdString(files.attention.string()),
                            QString::fromStdString(files.broken.string())});
    w.wait_until_idle();
    pump(200);
    for (const char* mode : {"light", "dark"}) {
        if (w.settings().theme_mode != mode) action_named(&w, "toggle_theme")->trigger();
        pump(200);
        const QString file = dir + QStringLiteral("/window-%1.png").arg(QLatin1String(mode));
        ASSERT_TRUE(w.grab().save(file)) << file.toStdString();
    }
    // Where the keyboard is: the focus ring on a button and on the table.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (const char* mode : {"light", "dark"}) {
        if (w.settings().theme_mode != mode) action_named(&w, "toggle_theme")->trigger();
        for (const char* name : {"run_check_button", "results"}) {
            w.findChild<QWidget*>(QString::fromLatin1(name))->setFocus(Qt::TabFocusReason);
            pump(100);
            const QString file = dir + QStringLiteral("/window-focus-%1-%2.png").arg(QLatin1String(name), QLatin1String(mode));
            ASSERT_TRUE(w.grab().save(file)) << file.toStdString();
        }
    }
    // The idle window, as it opens.
    action_named(&w, "clear_files")->trigger();
    if (w.settings().theme_mode != "light") action_named(&w, "toggle_theme")->trigger();
    pump(200);
    ASSERT_TRUE(w.grab().save(dir + QStringLiteral("/window-empty-light.png")));
}

}  // namespace
}  // namespace kestrova::testing
