// The update dialog and the window's update check against a real HTTPS server
// on this machine (its certificate trusted for the test): the dialog's rows,
// the download with its progress, a corrupt installer, a failed installer
// start, and what the window does with the answer of an unasked and an asked
// check. Only the installer's start and the browser are recorded instead of
// run; the fixture stands in for a Windows installation where asked.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTextDocument>
#include <QPushButton>

#include "core/updater/updater.hpp"
#include "support_gui/dialog_driver.hpp"
#include "gui/dialogs/update_dialog.hpp"
#include "feed_signing.hpp"
#include "support/feed_key.hpp"
#include "support/https_server.hpp"
#include "support/scoped_env.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using gui::UpdateDialog;

// Trimmed so padding around a button's label does not affect the comparisons.
std::string text_of(const QPushButton* button) { return button->text().trimmed().toStdString(); }

// Three megabytes that are not all alike.
std::string installer_bytes() {
    // Byte i is (i*131 + i/7) & 0xff, for example 0, 131, 6 for i = 0, 1, 2, and 150 for i = 7, so
    // a body that comes back shifted or cut short no longer matches its sha256.
    std::string bytes(3'000'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

// server_ is declared before fx_ and the ScopedEnv members, so the server exists when feed_ is
// built from its URL; bytes_ comes last and is set before the constructor body serves it.
class UpdateTest : public ::testing::Test {
  protected:
    // The update check is switched off in a saved settings file and the window is rebuilt from
    // that file, so no unasked check starts before a test asks for one.
    UpdateTest()
        : feed_("KESTROVA_UPDATE_URL", server_.url("/latest.json")),
          tmp_("TMPDIR", (fx_.dir / "tmp").string()),
          bytes_(installer_bytes()) {
        fs::create_directories(fx_.dir / "tmp");
        updater::detail::set_extra_ca_file(server_.certificate());
        // No unasked check unless a test wants one.
        Settings settings;
        settings.update_check = false;
        save_settings(settings, fx_.settings_path());
        fx_.rebuild();
        fx_.window().show();
        server_.serve("/setup.exe", {.body = bytes_});
    }
    // Clears the extra CA set in the constructor so other tests see only the default trust.
    ~UpdateTest() override { updater::detail::set_extra_ca_file(std::nullopt); }

    // The hash matches bytes_, so a download of /setup.exe verifies unless a test changes sha256
    // or the URL.
    updater::Release release(const std::string& version = "9.9.0") const {
        updater::Release r;
        r.version = version;
        r.url = server_.url("/setup.exe");
        r.sha256 = sha256_hex(bytes_);
        return r;
    }

    // For feed("9.9.0") this gives {"version": "9.9.0", "url": "…/setup.exe", "sha256": "<hash>"};
    // `extra` goes straight before the closing brace, so it must begin with a comma.
    std::string feed(const std::string& version, const std::string& extra = "") const {
        return R"({"version": ")" + version + R"(", "url": ")" + server_.url("/setup.exe") +
               R"(", "sha256": ")" + sha256_hex(bytes_) + R"(")" + extra + "}";
    }

    // The feed for `version`, signed with the key the updater trusts.
    void serve_feed(const std::string& version, const std::string& extra = "") {
        key_.serve_signed(server_, "/latest.json", feed(version, extra));
    }

    // Counts exact matches only, so requests for /latest.json and /latest.json.sig are kept apart.
    int requests(const std::string& target) const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.target == target ? 1 : 0;
        return n;
    }

    // Each download makes one folder named kestrova-update-… under the test's TMPDIR; these are
    // the only folders it counts.
    std::vector<fs::path> update_folders() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(fx_.dir / "tmp")) {
            if (e.path().filename().string().starts_with("kestrova-update-")) found.push_back(e.path());
        }
        return found;
    }

    std::unique_ptr<UpdateDialog> open(const updater::Release& r) {
        auto dialog = std::make_unique<UpdateDialog>(&fx_.window(), r, fx_.prompts(), fx_.services());
        dialog->present();
        return dialog;
    }

    HttpsServer server_;
    TestFeedKey key_;
    WindowFixture fx_;
    ScopedEnv feed_;
    ScopedEnv tmp_;
    std::string bytes_;
};

TEST_F(UpdateTest, shows_the_rows_the_release_has) {
    struct Case {
        const char* name;
        std::string published;
        std::vector<std::string> notes;
        bool can_install;
        const char* versions;
        const char* main;
    };
    const Case cases[] = {
        {"notes, date, installable", "2 November 2026", {"Faster OCR", "Clearer stamp"}, true,
         "You have version 1.1.6.  Published 2 November 2026.", "Update now"},
        {"bare release elsewhere", "", {}, false, "You have version 1.1.6.", "Open download page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx_.can_install_here = c.can_install;
        updater::Release r = release("1.2.0");
        r.published = c.published;
        r.notes = c.notes;
        auto dialog = open(r);
        const auto& ui = dialog->parts();
        EXPECT_EQ(dialog->windowTitle(), "Update available");
        EXPECT_EQ(ui.heading->text(), "Tarvik Kestrova 1.2.0 is available");
        EXPECT_EQ(ui.heading->font(), fx_.window().font_title());
        EXPECT_EQ(ui.versions->text(), c.versions);
        // Without notes the two labels are null pointers, not empty labels.
        if (c.notes.empty()) {
            EXPECT_EQ(ui.whats_new, nullptr);
            EXPECT_EQ(ui.notes, nullptr);
        } else {
            ASSERT_NE(ui.notes, nullptr);
            EXPECT_EQ(ui.whats_new->text(), "What's new");
            EXPECT_EQ(ui.notes->text(), "\u2022 Faster OCR\n\u2022 Clearer stamp");
        }
        EXPECT_EQ(ui.status->text(), "");
        EXPECT_FALSE(ui.progress->isVisible());
        EXPECT_EQ(text_of(ui.skip), "Skip this version");
        EXPECT_EQ(text_of(ui.later), "Remind me later");
        EXPECT_EQ(text_of(ui.main), c.main);
        // Before any button is pressed the dialog's answer is "later".
        EXPECT_EQ(dialog->action(), "later");
    }
}

// can_install_here is left as the fixture sets it, so the main button opens the download page,
// closes the dialog and never requests the installer.
TEST_F(UpdateTest, elsewhere_the_main_button_opens_the_download_page_and_closes) {
    auto dialog = open(release());
    dialog->parts().main->click();
    EXPECT_EQ(fx_.download_pages_opened, 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->action(), "later");
    EXPECT_EQ(requests("/setup.exe"), 0);
}

TEST_F(UpdateTest, downloads_the_verified_installer_and_starts_it) {
    fx_.can_install_here = true;
    auto dialog = open(release());
    dialog->parts().main->click();
    // While downloading, every button is disabled and the progress bar shows.
    EXPECT_EQ(dialog->action(), "downloading");
    EXPECT_FALSE(dialog->parts().main->isEnabled());
    EXPECT_FALSE(dialog->parts().skip->isEnabled());
    EXPECT_FALSE(dialog->parts().later->isEnabled());
    EXPECT_TRUE(dialog->parts().progress->isVisible());
    EXPECT_EQ(dialog->parts().status->text(), "Downloading the installer\u2026");

    ASSERT_TRUE(wait_until([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->action(), "installing");
    ASSERT_EQ(fx_.installed.size(), 1u);
    EXPECT_EQ(fx_.installed[0].filename(), "setup.exe");
    // Exactly one update folder exists, and it holds the started installer with the served bytes.
    EXPECT_EQ(update_folders(), std::vector<fs::path>{fx_.installed[0].parent_path()});
    EXPECT_EQ(read_file(fx_.installed[0]), bytes_);
    EXPECT_EQ(dialog->parts().status->text(), "Starting the installer; the app will close and reopen\u2026");
}

// The expected hash belongs to another string, so every download fails verification; two presses
// show that the dialog returns to its first state and can try again.
TEST_F(UpdateTest, a_corrupt_installer_returns_the_dialog_to_its_first_state) {
    fx_.can_install_here = true;
    updater::Release r = release();
    r.sha256 = sha256_hex("another installer");
    auto dialog = open(r);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        dialog->parts().main->click();
        ASSERT_TRUE(wait_until([&] { return fx_.boxes.size() == static_cast<std::size_t>(attempt); }));
        EXPECT_EQ(fx_.boxes.back().kind, "error");
        EXPECT_EQ(fx_.boxes.back().title, "Update failed");
        EXPECT_EQ(fx_.boxes.back().text, updater::CHECKSUM_MISMATCH);
        EXPECT_EQ(dialog->action(), "later");
        EXPECT_TRUE(dialog->parts().main->isEnabled());
        EXPECT_TRUE(dialog->parts().skip->isEnabled());
        EXPECT_TRUE(dialog->parts().later->isEnabled());
        EXPECT_FALSE(dialog->parts().progress->isVisible());
        EXPECT_EQ(dialog->parts().status->text(), "");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(requests("/setup.exe"), attempt);
    }
    // Each press downloaded into a new folder of its own.
    EXPECT_EQ(update_folders().size(), 2u);
    EXPECT_TRUE(fx_.installed.empty());

    // An installer that cannot be started is reported the same way.
    fx_.install_fails = true;
    auto good = open(release());
    good->parts().main->click();
    ASSERT_TRUE(wait_until([&] { return fx_.boxes.size() == 3; }));
    EXPECT_EQ(fx_.boxes.back().title, "Update failed");
    EXPECT_TRUE(fx_.boxes.back().text.contains("cannot start the installer"));
    EXPECT_EQ(good->action(), "later");
    EXPECT_TRUE(good->isVisible());
}

// Half of 3,000,000 bytes has arrived when the server stalls, so the status rounds down to "1 of 3
// MB", or just "1 MB" without a Content-Length; the bar's maximum is the byte count, or 0 when the
// size is unknown.
TEST_F(UpdateTest, progress_counts_whole_megabytes_with_or_without_a_size) {
    struct Case {
        const char* name;
        bool content_length;
        const char* status;
        int maximum;  // 0: the bar runs without a known end
    };
    const Case cases[] = {
        {"size known", true, "Downloading the installer\u2026 1 of 3 MB", 3'000'000},
        {"size unknown", false, "Downloading the installer\u2026 1 MB", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server sends half the installer and then holds the connection.
        const std::string path = std::string("/stalled-") + (c.content_length ? "a" : "b") + ".exe";
        server_.serve(path, {.body = bytes_, .content_length = c.content_length,
                             .stall = Response::Stall::mid_body});
        fx_.can_install_here = true;
        updater::Release r = release();
        r.url = server_.url(path);
        auto dialog = open(r);
        dialog->parts().main->click();
        ASSERT_TRUE(wait_until([&] { return dialog->parts().status->text() == c.status; }))
            << dialog->parts().status->text().toStdString();
        EXPECT_EQ(dialog->parts().progress->maximum(), c.maximum);
        if (c.maximum != 0) {
            // The status already shows 1 MB, so the bar holds at least 1,000,000 bytes.
            EXPECT_GE(dialog->parts().progress->value(), 1'000'000);
        }
        // Closed mid-download: the download is left to end by itself and
        // nothing comes of it.
        press_key(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->action(), "downloading");
    }
    EXPECT_TRUE(fx_.installed.empty());
    EXPECT_TRUE(fx_.boxes.empty());
}

// ---- the window's check ----------------------------------------------------------

TEST_F(UpdateTest, no_release_is_news_only_to_a_user_who_asked) {
    // The feed is missing (404): as if offline.
    auto& w = fx_.window();
    // An unasked check (false) that finds no feed shows nothing; pumping 400 ms gives the answer
    // time to arrive before checking that no box appeared.
    w.check_for_updates(false);
    ASSERT_TRUE(wait_until([&] { return requests("/latest.json") == 1; }));
    pump(400);
    EXPECT_TRUE(fx_.boxes.empty());

    // An asked check (true) with the same 404 reports the version in use as the latest.
    w.check_for_updates(true);
    ASSERT_TRUE(wait_until([&] { return !fx_.boxes.empty(); }));
    EXPECT_EQ(fx_.boxes[0].kind, "information");
    EXPECT_EQ(fx_.boxes[0].title, "Up to date");
    EXPECT_EQ(fx_.boxes[0].text, "You have the latest version (1.1.6).");
}

// For both a missing and a foreign signature the unasked check stays silent, the asked one warns,
// and no dialog is offered; the same body signed with the trusted key is then offered.
TEST_F(UpdateTest, a_feed_not_signed_with_the_trusted_key_is_refused_and_an_asked_check_says_why) {
    const auto stranger = feed_signing::make_key_pair();
    const std::string body = feed("9.9.0");
    struct Case {
        const char* name;
        Response signature;
        const char* message;
    };
    const Case cases[] = {
        {"unsigned", {.status = 404, .body = "not found"},
         "The update site offers a release without a signature, so it is not trusted and no "
         "update is offered; try again later or visit the download page."},
        {"signed with another key", {.body = feed_signing::sign(stranger.private_pem, body)},
         "The update site offers a release whose signature does not match, so it is not trusted "
         "and no update is offered; try again later or visit the download page."},
    };
    auto& w = fx_.window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx_.boxes.clear();
        server_.serve("/latest.json", {.body = body});
        server_.serve("/latest.json.sig", c.signature);
        // A fresh watcher per case presses "remind me later" if a dialog appears within 3000 ms;
        // the test expects none.
        WhenShown<UpdateDialog> offered([](UpdateDialog& d) { d.remind_later(); }, 3000);
        const int before = requests("/latest.json.sig");
        w.check_for_updates(false);
        // The unasked check has ended its work once the signature has been requested one more time
        // than before.
        ASSERT_TRUE(wait_until([&] { return requests("/latest.json.sig") == before + 1; }));
        pump(400);
        EXPECT_TRUE(fx_.boxes.empty());

        w.check_for_updates(true);
        ASSERT_TRUE(wait_until([&] { return !fx_.boxes.empty(); }));
        EXPECT_EQ(fx_.boxes[0].kind, "warning");
        EXPECT_EQ(fx_.boxes[0].title, "Update not trusted");
        EXPECT_EQ(fx_.boxes[0].text, c.message);
        EXPECT_FALSE(offered.happened());
    }
    // The same feed, signed with the trusted key, is offered.
    WhenShown<UpdateDialog> offered([](UpdateDialog& d) { d.remind_later(); });
    server_.serve("/latest.json.sig", {.body = key_.sign(body)});
    w.check_for_updates(true);
    EXPECT_TRUE(wait_until([&] { return offered.happened(); }));
}

// Each label is set to plain text, so tags and entities from the feed appear as typed.
TEST_F(UpdateTest, feed_text_that_looks_like_markup_is_shown_as_written) {
    const std::string version = "9.9<b>1</b>";
    serve_feed(version, R"(, "published": "<i>today</i>", "notes": ["<a href='https://x.example'>Click</a>", "<img src='x'>&amp;"])");
    QString heading, versions, notes;
    std::vector<Qt::TextFormat> formats;
    WhenShown<UpdateDialog> offered([&](UpdateDialog& d) {
        const auto& ui = d.parts();
        heading = ui.heading->text();
        versions = ui.versions->text();
        notes = ui.notes->text();
        for (const QLabel* label : {ui.heading, ui.versions, ui.notes, ui.status})
            formats.push_back(label->textFormat());
        d.remind_later();
    });
    fx_.window().check_for_updates(true);
    ASSERT_TRUE(wait_until([&] { return offered.happened(); }));
    EXPECT_EQ(heading, "Tarvik Kestrova 9.9<b>1</b> is available");
    EXPECT_EQ(versions, "You have version 1.1.6.  Published <i>today</i>.");
    EXPECT_EQ(notes, "\u2022 <a href='https://x.example'>Click</a>\n\u2022 <img src='x'>&amp;");
    // Qt would take each of these for markup on its own.
    EXPECT_TRUE(Qt::mightBeRichText(heading));
    EXPECT_EQ(formats, std::vector<Qt::TextFormat>(4, Qt::PlainText));
}

TEST_F(UpdateTest, a_skipped_version_is_offered_only_when_asked_and_a_later_one_again) {
    auto& w = fx_.window();
    serve_feed("9.9.0");
    // Set only in the window's settings in memory; the unasked check must then skip 9.9.0 without
    // showing a dialog.
    w.settings().update_skip_version = "9.9.0";
    {
        WhenShown<UpdateDialog> offered([](UpdateDialog& d) { d.remind_later(); }, 3000);
        w.check_for_updates(false);
        ASSERT_TRUE(wait_until([&] { return requests("/latest.json") == 1; }));
        pump(500);
        EXPECT_FALSE(offered.happened());
    }
    w.settings().update_skip_version.clear();
    {
        // The user skips it from a dialog shown for an asked check.
        std::string heading;
        // Pressing Skip from an asked check writes 9.9.0 to the settings file.
        WhenShown<UpdateDialog> offered([&](UpdateDialog& d) {
            heading = d.parts().heading->text().toStdString();
            d.parts().skip->click();
        });
        w.check_for_updates(true);
        ASSERT_TRUE(wait_until([&] { return offered.happened(); }));
        pump(100);
        EXPECT_EQ(heading, "Tarvik Kestrova 9.9.0 is available");
        EXPECT_EQ(load_settings(fx_.settings_path()).update_skip_version, "9.9.0");
    }
    {
        WhenShown<UpdateDialog> offered([](UpdateDialog& d) { d.remind_later(); }, 3000);
        w.check_for_updates(false);
        // The third feed request is this unasked check; it offers nothing, since 9.9.0 is now
        // skipped.
        ASSERT_TRUE(wait_until([&] { return requests("/latest.json") == 3; }));
        pump(500);
        EXPECT_FALSE(offered.happened());
    }
    {
        // A newer version is offered even to an unasked check, and "remind me later" leaves the
        // skipped version at 9.9.0.
        serve_feed("9.9.1");
        std::string heading;
        WhenShown<UpdateDialog> offered([&](UpdateDialog& d) {
            heading = d.parts().heading->text().toStdString();
            d.remind_later();
        });
        w.check_for_updates(false);
        ASSERT_TRUE(wait_until([&] { return offered.happened(); }));
        EXPECT_EQ(heading, "Tarvik Kestrova 9.9.1 is available");
        pump(100);
        EXPECT_EQ(w.settings().update_skip_version, "9.9.0");
    }
    EXPECT_TRUE(fx_.boxes.empty());
}

// For each setting the window is rebuilt from a saved file; no feed request may come in the first
// 2000 ms, and when switched off none comes after another 1500 ms either.
TEST_F(UpdateTest, the_unasked_check_runs_after_start_only_when_switched_on) {
    serve_feed("9.9.0");
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        Settings settings;
        settings.update_check = on;
        save_settings(settings, fx_.settings_path());
        const int before = requests("/latest.json");
        // The 12000 ms watcher covers the delay after start plus the 8000 ms wait for the offered
        // dialog.
        WhenShown<UpdateDialog> offered([](UpdateDialog& d) { d.remind_later(); }, 12000);
        fx_.rebuild();
        pump(2000);
        EXPECT_EQ(requests("/latest.json"), before);  // not before 2.5 s
        if (on) {
            EXPECT_TRUE(wait_until([&] { return offered.happened(); }, 8000));
            EXPECT_EQ(requests("/latest.json"), before + 1);
        } else {
            pump(1500);
            EXPECT_EQ(requests("/latest.json"), before);
        }
        EXPECT_EQ(offered.happened(), on);
    }
}

TEST_F(UpdateTest, a_started_installer_closes_the_window_and_a_closed_dialog_does_not) {
    fx_.can_install_here = true;
    serve_feed("9.9.0");
    auto& w = fx_.window();
    {
        // Closed during the download: the window stays and nothing is installed.
        server_.serve("/setup.exe", {.body = bytes_, .stall = Response::Stall::mid_body});
        // Closing the dialog during the stalled download keeps the window open and installs
        // nothing.
        WhenShown<UpdateDialog> offered([](UpdateDialog& d) {
            d.parts().main->click();
            wait_until([&] { return d.parts().status->text().contains(" MB"); });
            d.close();
        });
        w.check_for_updates(true);
        ASSERT_TRUE(wait_until([&] { return offered.happened(); }));
        pump(200);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(fx_.installed.empty());
    }
    server_.serve("/setup.exe", {.body = bytes_});
    // A complete download starts the recorded installer, and the window then closes itself.
    WhenShown<UpdateDialog> offered([](UpdateDialog& d) { d.parts().main->click(); });
    w.check_for_updates(true);
    ASSERT_TRUE(wait_until([&] { return !w.isVisible(); }));
    EXPECT_EQ(fx_.installed.size(), 1u);
    // The window closed the normal way: its settings were saved.
    EXPECT_FALSE(load_settings(fx_.settings_path()).geometry.empty());
}

}  // namespace
}  // namespace kestrova::testing
