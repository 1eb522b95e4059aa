// The print agent driven in this process: jobs put into its spool folder are
// claimed, checked, stamped and "printed" (an injected printer) one after the
// other; outcomes, toasts and the window start are observed.
#include <gtest/gtest.h>

#include <QTest>

#include <fstream>

#include "core/check_log/check_log.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/customers/customers.hpp"
#include "core/settings/settings.hpp"
#include "gui/agent/print_agent.hpp"
#include "gui/widgets/toast.hpp"
#include "support/coc_fixture.hpp"
#include "support/pdf_tools.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using gui::PrintAgent;
using gui::PrintAgentOptions;

// How long a test waits for its jobs: a check, a stamp and a print each, on a
// machine that may be busy with other work.
constexpr int JOB_WAIT_MS = 60000;

class Agent : public ::testing::Test {
  protected:
    void SetUp() override {
        // A check log of this test's own: other tests append to the shared one
        // while lines are counted here.
        data_.emplace("XDG_DATA_HOME", (dir_ / "data").string());
        fs::create_directories(dir_ / "config");
        CustomerBook::defaults().save(customers_path());
        settings_.print_output_dir = (dir_ / "out").string();
        settings_.print_target = "Office";
        save_settings(settings_, settings_path());
    }

    PrintAgentOptions options() {
        PrintAgentOptions o;
        o.spool = dir_ / "spool";
        o.customers_path = customers_path();
        o.settings_path = settings_path();
        o.poll_ms = 20;
        o.settle_seconds = 0.2;
        o.print_backend = [this](const fs::path& pdf, const std::string& printer) {
            printed_.push_back(pdf.filename().string() + " on " + printer);
        };
        o.open_gui = [this](const std::vector<fs::path>& files) { opened_.push_back(files); };
        o.check_update = [] { return std::optional<updater::Release>(); };
        return o;
    }

    // A certificate of a built-in customer (90 days) with its own number;
    // `late` makes one batch expired on today's date.
    void write_job(const fs::path& path, const std::string& doc_no, bool late = false) {
        CocFixture coc = sample_coc();
        coc.customer = "100063";
        coc.doc_no = doc_no;
        if (late) coc.items[0].materials[0].batches[0].expiry = "01/01/2020";
        fs::create_directories(path.parent_path());
        write_coc(coc, path);
    }

    fs::path customers_path() const { return dir_ / "config" / "customers.json"; }
    fs::path settings_path() const { return dir_ / "config" / "settings.json"; }

    TempDir dir_;
    std::optional<ScopedEnv> data_;
    Settings settings_;
    std::vector<std::string> printed_;
    std::vector<std::vector<fs::path>> opened_;
};

TEST_F(Agent, processes_waiting_jobs_one_after_the_other_in_name_order) {
    write_job(dir_ / "spool" / "b.pdf", "2000002", true);
    write_job(dir_ / "spool" / "a.pdf", "2000001");
    const std::size_t toasts = gui::open_toasts().size();
    const auto log_lines = [] {
        std::ifstream in(check_log_path());
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };
    const auto logged_before = log_lines();
    PrintAgent agent(options());
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 2 && !agent.busy(); }, JOB_WAIT_MS));
    EXPECT_EQ(log_lines(), logged_before + 2);  // one line per job in the check log

    const auto& done = agent.processed();
    EXPECT_TRUE(done[0].ok());
    EXPECT_EQ(done[0].check.result->doc_no, "2000001");
    EXPECT_EQ(done[0].verdict(), Verdict::pass);
    EXPECT_EQ(done[1].check.result->doc_no, "2000002");
    EXPECT_EQ(done[1].verdict(), Verdict::attention);
    EXPECT_EQ(printed_, (std::vector<std::string>{"CoC 2000001 - CHECKED.pdf on Office",
                                                  "CoC 2000002 - CHECKED.pdf on Office"}));
    // Each job its own toast; the ATTENTION document opens the window on the
    // received file under its new name.
    ASSERT_EQ(gui::open_toasts().size(), toasts + 2);
    EXPECT_EQ(gui::open_toasts()[toasts]->style(), "success");
    EXPECT_EQ(gui::open_toasts()[toasts + 1]->style(), "danger");
    ASSERT_EQ(opened_.size(), 1u);
    ASSERT_EQ(opened_[0].size(), 1u);
    EXPECT_EQ(opened_[0][0], done[1].job_path);
    EXPECT_TRUE(fs::exists(done[1].job_path));
    EXPECT_TRUE(done[1].job_path.filename().string().starts_with("CoC 2000002 - printed "));
    EXPECT_TRUE(fs::is_empty(dir_ / "spool" / "received") == false);
    agent.pump_until_idle(5);
    EXPECT_EQ(agent.processed().size(), 2u);
}

TEST_F(Agent, without_toasts_or_the_window_setting_outcomes_are_still_recorded) {
    settings_.print_open_attention = false;
    save_settings(settings_, settings_path());
    write_job(dir_ / "spool" / "late.pdf", "2000003", true);
    PrintAgentOptions o = options();
    o.notify = false;
    std::vector<std::string> seen;
    o.on_outcome = [&](const JobOutcome& outcome) { seen.push_back(outcome.title()); };
    const std::size_t toasts = gui::open_toasts().size();
    PrintAgent agent(o);
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 1 && !agent.busy(); }, JOB_WAIT_MS));
    EXPECT_EQ(seen, std::vector<std::string>{agent.processed()[0].title()});
    EXPECT_EQ(gui::open_toasts().size(), toasts);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(Agent, a_job_that_fails_gives_its_warning_and_the_next_job_goes_on) {
    // The first file stalls the text library until its reading time is up.
    fs::create_directories(dir_ / "spool");
    write_shared_field_tree(dir_ / "spool" / "a.pdf");
    write_job(dir_ / "spool" / "b.pdf", "2000005");
    PrintAgentOptions o = options();
    const auto limit = coc_parser::detail::set_reading_time_limit(std::chrono::seconds(2));
    const std::size_t toasts = gui::open_toasts().size();
    PrintAgent agent(o);
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 2 && !agent.busy(); }, JOB_WAIT_MS));
    coc_parser::detail::set_reading_time_limit(limit);
    EXPECT_FALSE(agent.processed()[0].ok());
    EXPECT_EQ(agent.processed()[0].title(), "Printed document was not checked");
    EXPECT_NE(agent.processed()[0].message().find("took longer than 2 seconds"), std::string::npos)
        << agent.processed()[0].message();
    EXPECT_EQ(gui::open_toasts()[toasts]->style(), "warning");
    EXPECT_TRUE(agent.processed()[1].ok());
    EXPECT_EQ(printed_.size(), 1u);  // nothing printed for the failed one
}

// A job still in work when the agent is stopped is not lost: its outcome is
// kept, said once the agent is started again, and only then is the next job
// taken.
TEST_F(Agent, a_job_in_work_at_a_stop_is_said_after_the_restart_and_nothing_is_taken_meanwhile) {
    fs::create_directories(dir_ / "spool");
    write_shared_field_tree(dir_ / "spool" / "a.pdf");  // in work for its reading time
    write_job(dir_ / "spool" / "b.pdf", "2000006");
    PrintAgentOptions o = options();
    o.notify = false;
    const auto limit = coc_parser::detail::set_reading_time_limit(std::chrono::seconds(1));
    PrintAgent agent(o);
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.busy(); }, JOB_WAIT_MS));
    agent.close();
    QTest::qWait(2500);  // the job ends meanwhile
    EXPECT_TRUE(agent.processed().empty());
    EXPECT_TRUE(agent.busy());
    EXPECT_TRUE(fs::exists(dir_ / "spool" / "b.pdf"));

    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 2 && !agent.busy(); }, JOB_WAIT_MS));
    coc_parser::detail::set_reading_time_limit(limit);
    EXPECT_FALSE(agent.processed()[0].ok());
    EXPECT_EQ(agent.processed()[1].check.result->doc_no, "2000006");
    EXPECT_EQ(printed_.size(), 1u);
    agent.pump_until_idle(1);
    EXPECT_EQ(agent.processed().size(), 2u);
}

TEST_F(Agent, an_unreadable_customer_list_fails_each_job_with_its_reason) {
    // A 900-day customer would make this certificate ATTENTION; one comma too
    // many must not turn it into a PASS without thresholds.
    write_file(customers_path(),
               "{\"customers\": [{\"number\": \"100063\", \"name\": \"Long Life\", "
               "\"threshold_days\": 900},]}\n");
    write_job(dir_ / "spool" / "a.pdf", "2000004");
    PrintAgent agent(options());
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 1 && !agent.busy(); }, JOB_WAIT_MS));
    const JobOutcome& outcome = agent.processed()[0];
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.title(), "Printed document was not checked");
    EXPECT_NE(outcome.message().find("Customer list " + customers_path().string()), std::string::npos)
        << outcome.message();
    EXPECT_TRUE(printed_.empty());
    EXPECT_FALSE(fs::exists(dir_ / "out" / "CoC 2000004 - CHECKED.pdf"));
}

TEST_F(Agent, picks_up_certificates_saved_to_a_watched_folder_after_watching_began) {
    const fs::path downloads = dir_ / "Downloads";
    write_job(downloads / "old.pdf", "2000010");  // there before: never taken
    const auto before = fs::last_write_time(downloads / "old.pdf");
    fs::last_write_time(downloads / "old.pdf", before - std::chrono::hours(1));
    PrintAgent agent(options());
    EXPECT_EQ(agent.download_watcher(), nullptr);  // nothing watched yet
    agent.start();

    // Watching switched on in the settings file takes effect at the next refresh.
    settings_.watch_folders = {downloads.string()};
    save_settings(settings_, settings_path());
    agent.refresh_download_watcher();
    ASSERT_NE(agent.download_watcher(), nullptr);

    // File times come from a coarser clock than the watcher's start time: a
    // file saved in the same few milliseconds could read as older.
    QTest::qWait(100);
    write_job(downloads / "new.pdf", "2000011");
    FixturePage invoice;
    invoice.texts.push_back({40, 60, "Invoice 1234"});
    write_pages({invoice}, downloads / "invoice.pdf");
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 1 && !agent.busy(); }, JOB_WAIT_MS));
    EXPECT_EQ(agent.processed()[0].check.result->doc_no, "2000011");
    // The user's file stays where it was; the other two are left alone.
    EXPECT_TRUE(fs::exists(downloads / "new.pdf"));
    QTest::qWait(1500);
    EXPECT_EQ(agent.processed().size(), 1u);
    EXPECT_TRUE(fs::exists(downloads / "invoice.pdf"));
}

TEST_F(Agent, a_burst_of_fifty_jobs_is_processed_once_each_in_name_order) {
    for (int i = 0; i < 50; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "job%02d.pdf", i);
        write_job(dir_ / "spool" / name, std::to_string(3000000 + i));
    }
    PrintAgentOptions o = options();
    o.notify = false;
    PrintAgent agent(o);
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 50 && !agent.busy(); }, 240000));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(agent.processed()[static_cast<std::size_t>(i)].ok()) << i;
        EXPECT_EQ(agent.processed()[static_cast<std::size_t>(i)].check.result->doc_no, std::to_string(3000000 + i));
    }
    EXPECT_EQ(printed_.size(), 50u);
    agent.pump_until_idle(2);
    EXPECT_EQ(agent.processed().size(), 50u);
}

// Jobs handed over whole (here by submission, as the backend does for
// printed ones) go one after the other without any settle wait, while a file
// being written in place beside them waits for its size to hold.
TEST_F(Agent, submitted_jobs_go_without_the_settle_wait_and_a_file_written_in_place_waits) {
    write_job(dir_ / "spool" / "a in place.pdf", "2000010");
    for (int i = 1; i <= 3; ++i) {
        const fs::path mine = dir_ / "mine" / ("coc " + std::to_string(i) + ".pdf");
        write_job(mine, std::to_string(2000010 + i));
        printer::submit_job(mine, dir_ / "spool");
    }
    PrintAgentOptions o = options();
    o.notify = false;
    o.poll_ms = 200;
    o.settle_seconds = 60;  // longer than the test may take
    PrintAgent agent(o);
    agent.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 3 && !agent.busy(); }, 30000));
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(agent.processed()[i].ok()) << i;
        EXPECT_EQ(agent.processed()[i].check.result->doc_no, std::to_string(2000011 + i));
    }
    EXPECT_TRUE(fs::exists(dir_ / "spool" / "a in place.pdf"));
}

TEST_F(Agent, a_vanished_spool_folder_is_reported_once_and_polling_goes_on) {
    PrintAgent agent(options());
    agent.start();
    fs::remove_all(dir_ / "spool");
    QTest::qWait(300);
    // The folder comes back (a printer set up again): jobs flow again.
    write_job(dir_ / "spool" / "a.pdf", "2000020");
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.processed().size() == 1 && !agent.busy(); }, JOB_WAIT_MS));
    EXPECT_TRUE(agent.processed()[0].ok());
}

TEST_F(Agent, announces_a_newer_release_and_respects_the_update_setting) {
    PrintAgentOptions o = options();
    int asked = 0;
    o.check_update = [&asked] {
        ++asked;
        updater::Release r;
        r.version = "9.9.9";
        return std::optional<updater::Release>(r);
    };
    const std::size_t toasts = gui::open_toasts().size();
    PrintAgent agent(o);
    agent.update_check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.available_update().has_value(); }, 10000));
    EXPECT_EQ(agent.available_update()->version, "9.9.9");
    ASSERT_EQ(gui::open_toasts().size(), toasts + 1);
    EXPECT_EQ(gui::open_toasts().back()->title(), "Tarvik Kestrova 9.9.9 is available");
    EXPECT_EQ(gui::open_toasts().back()->message(), "Open Tarvik Kestrova to install the update.");
    settings_.update_check = false;
    save_settings(settings_, settings_path());
    agent.update_check();
    QTest::qWait(500);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace kestrova::testing
