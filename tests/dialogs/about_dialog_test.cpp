// The About dialog, and the conventions every dialog of the window follows:
// a modal window of its own over the main window, centred on it, its fonts
// taken from it, closed by Escape.

#include <gtest/gtest.h>

#include "core/check_log/check_log.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "core/customers/customers.hpp"
#include "support_gui/dialog_driver.hpp"
#include "gui/dialogs/about_dialog.hpp"
#include "gui/dialogs/customers_dialog.hpp"
#include "gui/dialogs/printer_dialog.hpp"
#include "gui/dialogs/update_dialog.hpp"
#include "gui/window/window_actions.hpp"
#include "gui/window_support.hpp"
#include "support/feed_key.hpp"
#include "support/scoped_env.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using gui::AboutDialog;

// Collects the text of every QLabel under the dialog, in the order findChildren returns them. The
// checks below search this list with indexOf and then read the entry right after a match, so they
// rely on a key label coming just before its description label.
QStringList label_texts(const QWidget* dialog) {
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// Moving the customer list through the environment should move the settings with it: the dialog is
// expected to name settings.json in the same shared folder as list.json.
TEST(about_dialog, names_the_version_the_files_in_use_and_the_shortcuts) {
    WindowFixture fx;
    // The customer list moved by the environment takes the settings with it.
    ScopedEnv moved("KESTROVA_CUSTOMERS", (fx.dir / "shared" / "list.json").string());
    // The window is built only after KESTROVA_CUSTOMERS is set, so it starts with the customer
    // list in the fixture's shared folder.
    gui::KestrovaApp window(std::nullopt, std::nullopt, fx.prompts(), fx.services());
    window.show();
    // trigger() returns at once. shown() can then find the dialog, which would not happen if the
    // action ran a blocking exec.
    action_named(&window, "about")->trigger();
    // The QPointer becomes null when the dialog deletes itself, and the wait at the end relies on
    // that.
    QPointer<AboutDialog> about = shown<AboutDialog>();
    ASSERT_NE(about, nullptr);  // opened without waiting for it
    EXPECT_EQ(about->windowTitle(), "About Tarvik Kestrova");
    const QStringList texts = label_texts(about);
    EXPECT_TRUE(texts.contains("Version 1.1.6"));
    EXPECT_TRUE(texts.contains(QString::fromStdString("Customer list: " +
                                                      (fx.dir / "shared" / "list.json").string() +
                                                      "\nSettings: " +
                                                      (fx.dir / "shared" / "settings.json").string() +
                                                      "\nCheck log: " + check_log_path().string())))
        << texts.join(" | ").toStdString();
    // The window's keys in the order of its commands, each as the platform
    // writes it, in the bold font.
    int at = -1;
    // Each command that has an about text must appear after the previous key/description pair. For
    // example, a key found at index 5 with its text at 6 means the next key must be at 7 or later.
    // indexOf returns -1 for a missing key, which fails the first ASSERT_GT because at starts at
    // -1.
    int listed = 0;
    for (const gui::ActionSpec& spec : gui::WINDOW_ACTIONS) {
        if (spec.about == nullptr) continue;
        // NativeText turns the portable spec into the form the dialog shows on the current
        // platform.
        const QString keys = QKeySequence(QString::fromLatin1(spec.keys)).toString(QKeySequence::NativeText);
        const int key = static_cast<int>(texts.indexOf(keys));
        ASSERT_GT(key, at) << spec.keys;
        EXPECT_EQ(texts.value(key + 1), spec.about);
        at = key + 1;
        ++listed;
    }
    // Exactly nine commands carry an about text.
    EXPECT_EQ(listed, 9);
    // The licence, and the third-party components with theirs.
    EXPECT_EQ(about->parts().licence->text(), "Licence: AGPL-3.0-or-later");
    // The component names must come after the notices heading, and each licence text must directly
    // follow its component.
    const int notices = static_cast<int>(texts.indexOf("Third-party notices"));
    ASSERT_GE(notices, 0);
    for (const auto& [component, licence] : {std::pair{"MuPDF", "AGPL-3.0-or-later"}, std::pair{"Poppler", "GPL-2.0-or-later"},
                                             std::pair{"Qt 6", "LGPL-3.0-only"}, std::pair{"SQLite", "public domain"},
                                             std::pair{"Bootstrap Icons", "MIT"}}) {
        const int named = static_cast<int>(texts.indexOf(component));
        EXPECT_GT(named, notices) << component;
        EXPECT_EQ(texts.value(named + 1), licence) << component;
    }
    // The Ctrl+Q key label stands for all the key labels. Its QFont must equal the window's bold
    // font.
    const auto keys = about->findChildren<QLabel*>();
    const auto quit = std::find_if(keys.begin(), keys.end(), [](QLabel* l) { return l->text() == "Ctrl+Q"; });
    ASSERT_NE(quit, keys.end());
    EXPECT_EQ((*quit)->font(), window.font_bold());

    // Closing destroys the dialog instead of only hiding it, so the test waits for the QPointer to
    // become null.
    about->parts().close->click();
    ASSERT_TRUE(wait_until([&] { return about.isNull(); }));  // it deletes itself
}

TEST(about_dialog, check_for_updates_closes_it_before_the_answer_shows) {
    // A key of the test's own, so that the check asks the (closed) feed
    // address as a build with a key does.
    TestFeedKey key;
    WindowFixture fx;
    auto& w = fx.window();
    w.show();
    // Starts as true so the final check passes only if the box callback really ran and found no
    // About dialog showing.
    bool about_shown_with_box = true;
    fx.on_box = [&](const ShownBox&) { about_shown_with_box = shown<AboutDialog>() != nullptr; };
    // The About dialog is opened here through the header's button, found by its object name
    // "about_button".
    click(w.findChild<QPushButton*>("about_button"));
    AboutDialog* about = shown<AboutDialog>();
    ASSERT_NE(about, nullptr);
    about->parts().check_updates->click();
    // The click closes the dialog at once, before any answer to the update check arrives.
    EXPECT_EQ(shown<AboutDialog>(), nullptr);
    // The test's feed address is a closed port: no newer release.
    ASSERT_TRUE(wait_until([&] { return !fx.boxes.empty(); }));
    EXPECT_EQ(fx.boxes[0].title, "Up to date");
    EXPECT_FALSE(about_shown_with_box);
}

// Every dialog class is built fresh and presented over the same window. Each one must be modal,
// centred and closed by Escape without showing a message box.
TEST(dialog_conventions, every_dialog_is_modal_centred_on_the_window_and_closed_by_escape) {
    WindowFixture fx;
    auto& w = fx.window();
    // A fixed, non-zero origin and scaled size give the centring a known geometry to check
    // against.
    w.setGeometry(40, 60, w.px(720), w.px(480));
    w.show();
    ScopedEnv spool("KESTROVA_SPOOL", (fx.dir / "spool").string());
    ScopedEnv path("PATH", (fx.dir / "no-bin").string());  // no printers to ask
    // This release is only needed to build the update dialog.
    updater::Release release;
    release.version = "1.2.0";
    release.url = "https://127.0.0.1:1/setup.exe";

    // Each factory makes a new dialog parented to w. The unique_ptr destroys it at the end of its
    // iteration.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<gui::KestrovaDialog>()> make;
    };
    const Case cases[] = {
        {"customers", [&] { return std::make_unique<gui::CustomersDialog>(&w, w.customers(), fx.customers_path(), fx.prompts()); }},
        {"customer form", [&] { return std::make_unique<gui::CustomerForm>(&w, "Add customer", std::nullopt, fx.prompts()); }},
        {"printer", [&] { return std::make_unique<gui::PrinterDialog>(&w, w.settings(), w.customers(), fx.prompts(), fx.services()); }},
        {"update", [&] { return std::make_unique<gui::UpdateDialog>(&w, release, fx.prompts(), fx.services()); }},
        {"about", [&] { return std::make_unique<AboutDialog>(&w, fx.customers_path(), fx.settings_path()); }},
    };
    const QRect screen = w.screen()->geometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = c.make();
        EXPECT_FALSE(dialog->isVisible());  // built hidden
        // present() does not block. pump gives the show and the move time to be processed.
        dialog->present();
        pump(50);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isWindow());
        EXPECT_EQ(dialog->parentWidget(), &w);
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog.get());
        EXPECT_EQ(dialog->font_title(), w.font_title());
        EXPECT_EQ(dialog->font_bold(), w.font_bold());
        // The expected position is computed with the same helper from the window's screen origin
        // and size. The check therefore tests that present() centres on w using these inputs, not
        // the centring formula itself.
        const QPoint at = w.mapToGlobal(QPoint(0, 0));
        const auto [x, y] = gui::centered_position(at.x(), at.y(), w.width(), w.height(),
                                                   dialog->width(), dialog->height(),
                                                   screen.width(), screen.height());
        EXPECT_EQ(dialog->pos(), QPoint(x, y));
        press_key(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
    }
    // None of the five dialogs showed a message box while being built, shown or closed.
    EXPECT_TRUE(fx.boxes.empty());
}

// A dialog with no parent falls back to identity scaling (56 stays 56) and to the application's
// default font.
TEST(dialog_conventions, without_the_main_window_lengths_are_unscaled_and_fonts_default) {
    gui::AboutDialog about(nullptr, "/c/customers.json", "/c/settings.json");
    EXPECT_EQ(about.px(56), 56);
    EXPECT_EQ(about.font_title(), QApplication::font());
}

}  // namespace
}  // namespace kestrova::testing
