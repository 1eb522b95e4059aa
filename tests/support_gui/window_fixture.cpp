/*
 * Builds the main window under test with prompts and outside services that are closures over the
 * fixture's own public fields, so a test scripts answers and failures by setting fields and reads
 * back what the window asked or did. Each closure reads its answer field when it is called, so
 * fields set after the window was built still take effect. rebuild replaces the window with a new
 * one over the same customers and settings paths and types the shared check date into it.
 * write_three_files writes two certificates and one file that is not a PDF into a folder.
 */
#include "support_gui/window_fixture.hpp"

#include "gui/widgets/date_entry.hpp"
#include "gui/window/check_card.hpp"
#include "support/coc_fixture.hpp"

#include <cerrno>
#include <system_error>

namespace kestrova::testing {

WindowFixture::WindowFixture() { rebuild(); }

gui::WindowPrompts WindowFixture::prompts() {
    gui::WindowPrompts prompts;
    // box makes one recorder per message kind; kind is a string literal, so capturing the pointer
    // stays valid for the fixture's lifetime. on_box runs after the push, so it sees the new box
    // already in boxes.
    auto box = [this](const char* kind) {
        return [this, kind](const QString& title, const QString& text) {
            boxes.push_back({kind, title, text});
            if (on_box) on_box(boxes.back());
        };
    };
    prompts.information = box("information");
    prompts.warning = box("warning");
    prompts.error = box("error");
    prompts.ask_yes_no = [this](const QString& title, const QString& text) {
        boxes.push_back({"question", title, text});
        if (on_box) on_box(boxes.back());
        // Each question takes the front of answers; once it is empty every question gets yes, e.g.
        // answers {false} says no to the first question and yes to all later ones.
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    };
    // Unlike the other dialogs, the many-file open dialog records nothing and ignores its
    // arguments.
    prompts.open_files = [this](const QString&, const QString&, const QString&) { return open_answer; };
    prompts.open_file_name = [this](const QString& title, const QString& folder,
                                    const QString& filters) {
        open_file_asked.push_back(title + "|" + folder + "|" + filters);
        return open_file_answer;
    };
    prompts.save_file = [this](const QString& title, const QString& folder, const QString& proposed,
                               const QString&) {
        save_asked.push_back(title + "|" + folder + "|" + proposed);
        return save_answer;
    };
    prompts.choose_folder = [this](const QString& title, const QString& folder) {
        folder_asked.push_back(title + "|" + folder);
        return folder_answer;
    };
    return prompts;
}

gui::OutsideServices WindowFixture::services() {
    gui::OutsideServices services;
    services.open_file = [this](const std::filesystem::path& path) { opened.push_back(path); };
    services.start_agent = [this] {
        // The count goes up before the failure is thrown, so agent_starts counts failed attempts
        // too.
        ++agent_starts;
        if (agent_start_fails) {
            throw std::system_error(ENOENT, std::generic_category(), "cannot start kestrova");
        }
    };
    services.print_backend = [this](const std::filesystem::path& pdf, const std::string& printer) {
        printed.emplace_back(pdf, printer);
    };
    services.can_install_here = [this] { return can_install_here; };
    services.install = [this](const std::filesystem::path& installer) {
        // A failing install throws before recording, so installed lists only installers that were
        // started.
        if (install_fails) {
            throw std::system_error(EACCES, std::generic_category(), "cannot start the installer");
        }
        installed.push_back(installer);
    };
    services.open_download_page = [this] { ++download_pages_opened; };
    // The update check and the download stay the real ones: tests point
    // KESTROVA_UPDATE_URL at their own server.
    return services;
}

void WindowFixture::rebuild() {
    // The old window is destroyed before the new one is made, so two windows never exist at once
    // over the same customers and settings files.
    window_.reset();
    window_ = std::make_unique<gui::KestrovaApp>(customers_path(), settings_path(), prompts(), services());
    // Set on every build, so each window measures expiry against the same date that the dates in
    // write_three_files are chosen for.
    window_->check_card()->check_date()->setText(QString::fromLatin1(CHECK_DATE_TEXT));
}

ThreeFiles write_three_files(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    ThreeFiles files{folder / "pass.pdf", folder / "attention.pdf", folder / "broken.pdf"};
    // A customer of the built-in list: 90 days.
    CocFixture pass = sample_coc();
    pass.customer = "100063";
    write_coc(pass, files.pass);
    // late starts as a copy of pass, so it differs only in the fields changed below.
    CocFixture late = pass;
    late.doc_no = "3029896";
    late.items[0].materials[0].batches[0].expiry = "01/12/2026";  // expired on the check date
    late.items[1].exp_date = "20/12/2026";                        // 4 days left: below 90
    write_coc(late, files.attention);
    // Plain text under a .pdf name: a file that claims to be a certificate but has no PDF content.
    write_file(files.broken, "this is not a PDF\n");
    return files;
}

}  // namespace kestrova::testing
