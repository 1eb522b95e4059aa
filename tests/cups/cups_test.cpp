// The Linux virtual printer through a real (private) CUPS scheduler: what is
// printed to "Tarvik_Kestrova" must reach the spool folder as the same PDF and
// be claimed only once it has settled.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/customers/customers.hpp"
#include "platform/process.hpp"
#include "core/printer/spool.hpp"
#include "support/coc_fixture.hpp"
#include "support/cups_server.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CupsServer;
using testing::read_file;
using testing::TempDir;

// Every wait has a limit: a job stuck in the scheduler fails the test.
constexpr auto JOB_LIMIT = 30s;

std::vector<fs::path> spool_entries(const fs::path& spool) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(spool, ec), end; !ec && it != end; it.increment(ec)) {
        found.push_back(it->path().filename());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string describe(const std::vector<fs::path>& entries) {
    std::string text;
    for (const auto& e : entries) text += " \"" + e.string() + "\"";
    return text.empty() ? " (none)" : text;
}

class virtual_printer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = CupsServer::unavailable_reason()) GTEST_SKIP() << *reason;
        server_.emplace();
    }

    void print(const fs::path& file, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"-d", printer::QUEUE_NAME};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file.string());
        const auto result = server_->run("lp", args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_NE(result.out.find("request id is Tarvik_Kestrova-"), std::string::npos)
            << result.out;
    }

    // Waits until the watcher sees a job, then claims it the way the print
    // agent does; returns the claimed path and how long after the first look.
    std::pair<fs::path, std::chrono::duration<double>> claim_next(printer::SpoolWatcher& watcher) {
        const auto deadline = std::chrono::steady_clock::now() + JOB_LIMIT;
        while (watcher.candidates().empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no job arrived within the limit; spool folder:"
                              << describe(spool_entries(server_->spool())) << "\n"
                              << server_->error_log();
                return {};
            }
            std::this_thread::sleep_for(20ms);
        }
        const auto first_look = std::chrono::steady_clock::now();
        if (auto early = watcher.claim()) {
            ADD_FAILURE() << "claimed at the first look: " << *early;
            return {*early, 0s};
        }
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            if (auto claimed = watcher.claim()) {
                return {*claimed, std::chrono::steady_clock::now() - first_look};
            }
        }
        ADD_FAILURE() << "the job never settled";
        return {};
    }

    std::optional<CupsServer> server_;
};

TEST_F(virtual_printer, printed_coc_arrives_unchanged_and_is_claimed_once_settled) {
    TempDir tmp;
    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    print(tmp / "coc.pdf");

    printer::SpoolWatcher watcher(server_->spool(), 0.5);
    const auto [claimed, waited] = claim_next(watcher);
    ASSERT_FALSE(claimed.empty());
    EXPECT_GE(waited.count(), 0.5);
    EXPECT_EQ(claimed.parent_path(), printer::received_dir(server_->spool()));

    EXPECT_EQ(read_file(claimed), read_file(tmp / "coc.pdf"));  // no filter touched it
    EXPECT_EQ(parse_coc(claimed), parse_coc(tmp / "coc.pdf"));
    EXPECT_TRUE(printer::looks_like_coc(claimed));
    // Nothing but the received folder is left: no temporary file, no second copy.
    EXPECT_EQ(spool_entries(server_->spool()), std::vector<fs::path>{"received"});
}

TEST_F(virtual_printer, refuses_a_job_that_is_not_pdf_and_keeps_working) {
    TempDir tmp;
    testing::write_file(tmp / "notes.txt", "not a document for the inspector\n");
    print(tmp / "notes.txt", {"-o", "raw"});  // raw: the bytes reach the printer unconverted
    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    print(tmp / "coc.pdf");

    printer::SpoolWatcher watcher(server_->spool(), 0.2);
    const auto [claimed, waited] = claim_next(watcher);
    ASSERT_FALSE(claimed.empty());
    EXPECT_EQ(read_file(claimed), read_file(tmp / "coc.pdf"));

    // Jobs run in order, so the refused one has ended: it left no file behind.
    EXPECT_EQ(spool_entries(server_->spool()), std::vector<fs::path>{"received"});
    const auto state = server_->run("lpstat", {"-p", printer::QUEUE_NAME});
    EXPECT_NE(state.out.find("enabled"), std::string::npos) << state.out;
    const auto log = server_->error_log();
    EXPECT_NE(log.find("accepts PDF documents only"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// All the text of a PDF's first page, rotated characters included, in content
// order; empty when it cannot be read (yet).
std::string first_page_text(const fs::path& pdf) {
    try {
        const auto pages = coc_parser::extract_pages(pdf);
        std::string text;
        for (const auto& g : pages.at(0).chars) text += g.text;
        return text;
    } catch (const std::exception&) {
        return "";
    }
}

// A printed CoC goes all the way: virtual printer, spool folder, claim,
// --print-job, stamped copy in the output folder, and the stamped copy on the
// inspector's (file-backed) printer. A non-CoC printed the same way is
// reported and nothing is printed.
TEST_F(virtual_printer, printed_coc_comes_out_stamped_on_the_real_printer) {
    const fs::path ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    if (!fs::exists(ppd)) GTEST_SKIP() << "no generic PDF printer description";
    TempDir tmp;
    const fs::path prn = tmp / "office.prn";
    server_->add_file_queue("Office_Printer", prn, ppd);

    // The inspector's files: an empty customer list and settings naming the printer.
    CustomerBook().save(tmp / "customers.json");
    testing::write_file(tmp / "settings.json",
                        "{\"print_target\": \"Office_Printer\", \"print_output_dir\": \"" +
                            (tmp / "out").string() + "\", \"ocr_fallback\": false}\n");
    platform::Environment env = server_->client_environment();
    env["KESTROVA_CUSTOMERS"] = (tmp / "customers.json").string();
    env["PATH"] = platform::environment_variable("PATH").value_or("/usr/bin:/bin");
    platform::ProcessOptions options;
    options.environment = env;
    options.time_limit = std::chrono::seconds(60);

    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    const auto started = std::chrono::steady_clock::now();
    print(tmp / "coc.pdf");
    printer::SpoolWatcher watcher(server_->spool(), 1.0);
    const auto [claimed, waited] = claim_next(watcher);
    ASSERT_FALSE(claimed.empty());

    const auto job = platform::run_process(KESTROVA_BINARY, {"--print-job", claimed.string()}, options);
    EXPECT_EQ(job.exit_code, 0) << job.out << job.err;
    EXPECT_TRUE(job.out.starts_with("Kestrova: PASS\nPASS - all ")) << job.out;
    EXPECT_NE(job.out.find("\nPrinted on: Office_Printer\n"), std::string::npos) << job.out;

    // The received file has its readable name; the stamped copy is in the output folder.
    std::vector<fs::path> received = spool_entries(claimed.parent_path());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].string().starts_with("CoC 3029895 - printed ")) << received[0];
    EXPECT_TRUE(fs::exists(tmp / "out" / "CoC 3029895 - CHECKED.pdf"));

    // The file-backed printer receives the stamped copy.
    const auto deadline = std::chrono::steady_clock::now() + JOB_LIMIT;
    std::string printed;
    while ((printed = first_page_text(prn)).find("KESTROVA PASSED") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(printed.find("KESTROVA PASSED"), std::string::npos) << server_->error_log();
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - started;
    std::cout << "lp to the stamped copy on the printer: " << total.count() << " s (settle "
              << waited.count() << " s)\n";

    // A document that is no CoC: reported, nothing printed.
    const auto before = fs::last_write_time(prn);
    testing::FixturePage page;
    for (int i = 0; i < 40; ++i) page.texts.push_back({40, 60.0 + 15 * i, "Invoice line " + std::to_string(i)});
    testing::write_pages({page}, tmp / "invoice.pdf");
    print(tmp / "invoice.pdf");
    const auto [invoice, invoice_wait] = claim_next(watcher);
    ASSERT_FALSE(invoice.empty());
    const auto refused = platform::run_process(KESTROVA_BINARY, {"--print-job", invoice.string()}, options);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.out.starts_with("Printed document was not checked\n")) << refused.out;
    EXPECT_TRUE(fs::exists(invoice));  // keeps its received name
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(fs::last_write_time(prn), before);
}

// With the print agent running, printing is all an inspector does: the agent
// claims the job, checks it, saves the stamped copy and prints it on the real
// (file-backed) printer.
TEST_F(virtual_printer, the_running_agent_prints_the_stamped_copy) {
    const fs::path ppd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    if (!fs::exists(ppd)) GTEST_SKIP() << "no generic PDF printer description";
    TempDir tmp;
    const fs::path prn = tmp / "office.prn";
    server_->add_file_queue("Office_Printer", prn, ppd);
    CustomerBook().save(tmp / "customers.json");
    testing::write_file(tmp / "settings.json",
                        "{\"print_target\": \"Office_Printer\", \"print_output_dir\": \"" +
                            (tmp / "out").string() +
                            "\", \"ocr_fallback\": false, \"update_check\": false}\n");
    platform::Environment env = server_->client_environment();
    env["KESTROVA_CUSTOMERS"] = (tmp / "customers.json").string();
    env["KESTROVA_SPOOL"] = server_->spool().string();
    env["PATH"] = platform::environment_variable("PATH").value_or("/usr/bin:/bin");
    env["QT_QPA_PLATFORM"] = "offscreen";
    if (auto helper = platform::environment_variable("KESTROVA_PDFTEXT")) env["KESTROVA_PDFTEXT"] = *helper;

    // The agent runs until the test ends; its process ID is in its lock file.
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t agent = fork();
    if (agent == 0) {
        const char* argv[] = {KESTROVA_BINARY, "--print-agent", nullptr};
        execve(KESTROVA_BINARY, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } stop{agent};

    testing::write_coc(testing::sample_coc(), tmp / "coc.pdf");
    const auto started = std::chrono::steady_clock::now();
    print(tmp / "coc.pdf");
    const auto deadline = started + 2 * JOB_LIMIT;
    std::string printed;
    while ((printed = first_page_text(prn)).find("KESTROVA PASSED") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(printed.find("KESTROVA PASSED"), std::string::npos)
        << "spool:" << describe(spool_entries(server_->spool())) << "\nreceived:"
        << describe(spool_entries(server_->spool() / "received")) << "\n"
        << server_->error_log();
    EXPECT_TRUE(fs::exists(tmp / "out" / "CoC 3029895 - CHECKED.pdf"));
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - started;
    std::cout << "lp to the stamped copy on the printer through the agent: " << total.count() << " s\n";
}

}  // namespace
}  // namespace kestrova
