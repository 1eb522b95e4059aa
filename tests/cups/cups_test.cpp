// The Linux virtual printer through a real (private) CUPS scheduler: what is
// printed to "Tarvik_Kestrova" must reach the spool folder as the same PDF and
// be claimed only once it has settled.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "coc_parser/reader.hpp"
#include "printer/spool.hpp"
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
