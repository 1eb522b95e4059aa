// Submitting files from the file manager: handed to a running agent, or
// checked here with a toast per outcome.
#include <gtest/gtest.h>

#include "core/customers/customers.hpp"
#include "core/print_agent/agent_lock.hpp"
#include "core/settings/settings.hpp"
#include "gui/agent/submit.hpp"
#include "gui/widgets/toast.hpp"
#include "support/coc_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;

class Submit : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "config");
        runtime_.emplace("XDG_RUNTIME_DIR", (dir_ / "run").string());
        CustomerBook::defaults().save(dir_ / "config" / "customers.json");
        Settings settings;
        settings.print_output_dir = (dir_ / "out").string();
        settings.print_target = "Office";
        save_settings(settings, dir_ / "config" / "settings.json");
        CocFixture coc = sample_coc();
        coc.customer = "100063";
        fs::create_directories(dir_ / "mine");
        write_coc(coc, dir_ / "mine" / "pass.pdf");
        write_file(dir_ / "mine" / "notes.pdf", "not a PDF\n");
    }
    gui::SubmitOptions options() {
        gui::SubmitOptions o;
        o.spool = dir_ / "spool";
        o.customers_path = dir_ / "config" / "customers.json";
        o.settings_path = dir_ / "config" / "settings.json";
        o.print_backend = [this](const fs::path& pdf, const std::string&) {
            printed_.push_back(pdf.filename().string());
        };
        o.linger_ms = 10;
        o.outcomes = &outcomes_;
        return o;
    }
    std::vector<std::string> arg(std::initializer_list<fs::path> paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.string());
        return out;
    }
    TempDir dir_;
    std::optional<ScopedEnv> runtime_;  // where the agent's lock lives
    std::vector<std::string> printed_;
    std::vector<JobOutcome> outcomes_;
};

TEST_F(Submit, without_a_usable_file_prints_the_usage_and_returns_2) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gui::submit_files({}, options()), 2);
    EXPECT_EQ(gui::submit_files(arg({dir_ / "missing.pdf", dir_.path()}), options()), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "usage: --submit <pdf> [<pdf> ...]\nusage: --submit <pdf> [<pdf> ...]\n");
}

TEST_F(Submit, with_an_agent_running_the_files_go_to_its_spool_folder) {
    AgentLock agent(dir_ / "spool");
    ASSERT_TRUE(agent.acquire());
    fs::create_directories(dir_ / "spool");
    EXPECT_EQ(gui::submit_files(arg({dir_ / "mine" / "pass.pdf", dir_ / "mine" / "notes.pdf"}), options()), 0);
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(dir_ / "spool")) {
        if (entry.path().extension() == ".pdf") copies.push_back(entry.path().filename().string());
    }
    std::sort(copies.begin(), copies.end());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_TRUE(copies[0].starts_with("submitted ") && copies[0].ends_with(" notes.pdf")) << copies[0];
    EXPECT_TRUE(copies[1].starts_with("submitted ") && copies[1].ends_with(" pass.pdf")) << copies[1];
    EXPECT_TRUE(outcomes_.empty());
    EXPECT_TRUE(printed_.empty());

    // A file the agent would never take as a job (not ".pdf") is checked here
    // instead of being left where nothing checks it.
    fs::copy_file(dir_ / "mine" / "pass.pdf", dir_ / "mine" / "pass.dat");
    EXPECT_EQ(gui::submit_files(arg({dir_ / "mine" / "pass.dat"}), options()), 0);
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].verdict(), Verdict::pass);
}

// An agent that is not this spool folder's, or a lock that cannot be tried,
// hands nothing over: the files are checked here.
TEST_F(Submit, without_this_users_agent_on_the_folder_the_files_are_checked_here) {
    AgentLock elsewhere(dir_ / "other spool");
    ASSERT_TRUE(elsewhere.acquire());
    EXPECT_EQ(gui::submit_files(arg({dir_ / "mine" / "pass.pdf"}), options()), 0);
    ASSERT_EQ(outcomes_.size(), 1u);

    const fs::path lock = AgentLock(dir_ / "spool").path();
    fs::remove(lock);  // left by the probe above
    fs::create_symlink(dir_ / "mine" / "notes.pdf", lock);
    EXPECT_EQ(gui::submit_files(arg({dir_ / "mine" / "pass.pdf"}), options()), 0);
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].verdict(), Verdict::pass);
    EXPECT_EQ(read_file(dir_ / "mine" / "notes.pdf"), "not a PDF\n");
}

TEST_F(Submit, without_an_agent_checks_here_and_leaves_the_users_files_alone) {
    const auto before = read_file(dir_ / "mine" / "pass.pdf");
    EXPECT_EQ(gui::submit_files(arg({dir_ / "mine" / "pass.pdf"}), options()), 0);
    ASSERT_EQ(outcomes_.size(), 1u);
    EXPECT_EQ(outcomes_[0].verdict(), Verdict::pass);
    EXPECT_EQ(printed_, std::vector<std::string>{"CoC 3029895 - CHECKED.pdf"});
    EXPECT_TRUE(fs::exists(dir_ / "out" / "CoC 3029895 - CHECKED.pdf"));
    EXPECT_EQ(read_file(dir_ / "mine" / "pass.pdf"), before);
    // Nothing is left for an agent started later.
    std::error_code ec;
    for (fs::directory_iterator it(dir_ / "spool", ec), end; !ec && it != end; it.increment(ec)) {
        EXPECT_NE(it->path().extension(), ".pdf") << it->path();
    }
    // Its toast is the newest (toasts of earlier tests may close meanwhile,
    // so they are not counted).
    ASSERT_FALSE(gui::open_toasts().empty());
    EXPECT_EQ(gui::open_toasts().back()->style(), "success");
    EXPECT_EQ(gui::open_toasts().back()->title().toStdString(), outcomes_[0].title());

    // One file not checked: its warning toast, and 1.
    EXPECT_EQ(gui::submit_files(arg({dir_ / "mine" / "pass.pdf", dir_ / "mine" / "notes.pdf"}), options()), 1);
    ASSERT_EQ(outcomes_.size(), 2u);
    EXPECT_TRUE(outcomes_[0].ok());
    EXPECT_FALSE(outcomes_[1].ok());
    EXPECT_EQ(gui::open_toasts().back()->style(), "warning");
    EXPECT_TRUE(fs::exists(dir_ / "mine" / "notes.pdf"));
}

}  // namespace
}  // namespace kestrova::testing
