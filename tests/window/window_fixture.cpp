/*
 * Builds the main window for tests with every prompt replaced by a lambda that records what was
 * asked in the fixture's public fields and answers from the scripted ones. `rebuild` is the single
 * construction path: the constructor calls it, and tests call it again after editing the config
 * files. `write_three_files` writes one certificate that passes, one that needs attention and one
 * that is not a PDF.
 */
#include "window_fixture.hpp"

#include "gui/date_entry.hpp"
#include "support/coc_fixture.hpp"

namespace kestrova::testing {

WindowFixture::WindowFixture() { rebuild(); }

void WindowFixture::rebuild() {
    // The previous window is destroyed before the new one is built; on the first call from the
    // constructor there is none.
    window_.reset();
    gui::WindowPrompts prompts;
    prompts.warning = [this](const QString& title, const QString& text) {
        boxes.push_back({"warning", title, text});
    };
    prompts.error = [this](const QString& title, const QString& text) {
        boxes.push_back({"error", title, text});
    };
    prompts.ask_yes_no = [this](const QString& title, const QString& text) {
        boxes.push_back({"question", title, text});
        // With no scripted answers left, every question is answered yes.
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    };
    prompts.open_files = [this](const QString&, const QString&, const QString&) { return open_answer; };
    prompts.save_file = [this](const QString& title, const QString& folder, const QString& proposed,
                               const QString&) {
        save_asked.push_back(title + "|" + folder + "|" + proposed);
        return save_answer;
    };
    prompts.choose_folder = [this](const QString& title, const QString& folder) {
        folder_asked.push_back(title + "|" + folder);
        return folder_answer;
    };
    prompts.open_file = [this](const std::filesystem::path& path) { opened.push_back(path); };
    window_ = std::make_unique<gui::KestrovaApp>(customers_path(), settings_path(), prompts);
    // Typed in after construction, so every test checks against the same fixed date whatever the
    // window starts with.
    window_->parts().check_date->setText(QString::fromLatin1(CHECK_DATE_TEXT));
}

ThreeFiles write_three_files(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    ThreeFiles files{folder / "pass.pdf", folder / "attention.pdf", folder / "broken.pdf"};
    // A customer of the built-in list: 90 days.
    CocFixture pass = sample_coc();
    pass.customer = "100063";
    write_coc(pass, files.pass);
    // A copy of the passing certificate, so it differs only in its number and the two dates below.
    CocFixture late = pass;
    late.doc_no = "3029896";
    late.items[0].materials[0].batches[0].expiry = "01/12/2026";  // expired on the check date
    late.items[1].exp_date = "20/12/2026";                        // 4 days left: below 90
    write_coc(late, files.attention);
    write_file(files.broken, "this is not a PDF\n");
    return files;
}

}  // namespace kestrova::testing
