// Pictures of the window for people to look at: three checked certificates
// (PASS, ATTENTION, an unreadable file) in the light and the dark theme. Runs
// only when KESTROVA_SCREENSHOT_DIR names the folder for the PNG files; the
// test suite runs it under a virtual X display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTreeView>
#include <QThread>

#include "gui/theme.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

TEST(screenshot, window_with_three_checked_files_in_both_themes) {
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "KESTROVA_SCREENSHOT_DIR is not set";
    std::filesystem::create_directories(dir.toStdString());

    WindowFixture fx;
    const auto files = write_three_files(fx.dir / "Incoming CoCs");
    auto& w = fx.window();
    w.resize(w.px(1100), w.px(720));
    w.show();
    settle();
    w.parts().checked_by->setText("A. Moreno");
    w.open_files_and_check({QString::fromStdString(files.pass.string()),
                            QString::fromStdString(files.attention.string()),
                            QString::fromStdString(files.broken.string())});
    w.wait_until_idle();
    settle();
    for (const char* mode : {"light", "dark"}) {
        if (w.settings().theme_mode != mode) w.toggle_theme();
        settle();
        const QString file = dir + QStringLiteral("/window-%1.png").arg(QLatin1String(mode));
        ASSERT_TRUE(w.grab().save(file)) << file.toStdString();
    }
    // The idle window, as it opens.
    w.clear_files();
    if (w.settings().theme_mode != "light") w.toggle_theme();
    settle();
    ASSERT_TRUE(w.grab().save(dir + QStringLiteral("/window-empty-light.png")));
}

}  // namespace
}  // namespace kestrova::testing
