// The agent as its own process: one per spool folder, surviving a kill of the
// previous one, and losing no job when it is killed in the middle of a burst.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "core/customers/customers.hpp"
#include "core/print_agent/agent_lock.hpp"
#include "core/settings/settings.hpp"
#include "platform/process.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The agent's surroundings: its own spool, configuration, output and home.
class AgentProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "config");
        CustomerBook::defaults().save(dir_ / "config" / "customers.json");
        Settings settings;
        settings.print_output_dir = (dir_ / "out").string();
        settings.print_stamped = false;
        settings.print_open_attention = false;
        settings.update_check = false;
        save_settings(settings, dir_ / "config" / "settings.json");
        env_ = platform::current_environment();
        env_["KESTROVA_SPOOL"] = spool().string();
        env_["KESTROVA_CUSTOMERS"] = (dir_ / "config" / "customers.json").string();
        env_["HOME"] = dir_.path().string();
        env_["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
        env_["QT_QPA_PLATFORM"] = "offscreen";
        env_.erase("DISPLAY");
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    fs::path spool() const { return dir_ / "spool"; }
    // Where the agent keeps its lock.
    fs::path locks() const { return dir_ / "run" / "Tarvik Kestrova"; }
    bool running() const { return agent_is_running(spool(), locks()); }

    // Starts "kestrova --print-agent" and returns its process ID.
    pid_t start_agent() {
        std::vector<std::string> env_text;
        for (const auto& [k, v] : env_) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const char* argv[] = {KESTROVA_BINARY, "--print-agent", nullptr};
            execve(KESTROVA_BINARY, const_cast<char* const*>(argv), envp.data());
            _exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    void kill_agent(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::erase(children_, pid);
    }

    static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file()) names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    platform::Environment env_;
    std::vector<pid_t> children_;
};

TEST_F(AgentProcess, a_second_agent_ends_at_once_and_a_killed_one_is_replaced) {
    const pid_t first = start_agent();
    ASSERT_TRUE(wait_for([&] { return running(); }, 30s));

    const auto second = platform::run_process(KESTROVA_BINARY, {"--print-agent"}, {env_, std::chrono::seconds(30)});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_TRUE(running());  // the first keeps its lock

    kill_agent(first);
    EXPECT_FALSE(running());
    EXPECT_TRUE(fs::exists(lock_path(spool(), locks())));
    start_agent();
    EXPECT_TRUE(wait_for([&] { return running(); }, 30s));
}

// Other users cannot silence this user's agent or get its files written: a
// lock that cannot be taken is said and ends the agent with a failure, and a
// submission then checks the files itself instead of leaving them unchecked.
TEST_F(AgentProcess, a_planted_lock_is_said_and_submission_checks_by_itself) {
    write_file(dir_ / "thesis.txt", "three years of work\n");
    fs::create_directories(locks());
    fs::create_symlink(dir_ / "thesis.txt", lock_path(spool(), locks()));

    const auto agent = platform::run_process(KESTROVA_BINARY, {"--print-agent"}, {env_, std::chrono::seconds(30)});
    EXPECT_EQ(agent.exit_code, 1);
    EXPECT_TRUE(agent.err.starts_with("The print agent cannot start: cannot open the lock file " +
                                      lock_path(spool(), locks()).string()))
        << agent.err;

    CocFixture coc = sample_coc();
    coc.customer = "100063";
    write_coc(coc, dir_ / "coc.pdf");
    const auto submitted =
        platform::run_process(KESTROVA_BINARY, {"--submit", (dir_ / "coc.pdf").string()}, {env_, std::chrono::seconds(60)});
    EXPECT_EQ(submitted.exit_code, 0) << submitted.err;
    EXPECT_TRUE(submitted.out.starts_with("Kestrova: PASS\n")) << submitted.out;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "CoC 3029895 - CHECKED.pdf"));
    EXPECT_EQ(read_file(dir_ / "thesis.txt"), "three years of work\n");
}

TEST_F(AgentProcess, refuses_a_spool_folder_other_users_may_write_into) {
    fs::create_directories(spool());
    fs::permissions(spool(), fs::perms::all);
    const auto agent = platform::run_process(KESTROVA_BINARY, {"--print-agent"}, {env_, std::chrono::seconds(30)});
    EXPECT_EQ(agent.exit_code, 1);
    EXPECT_EQ(agent.err, "The print agent does not use the spool folder " + spool().string() +
                             ": every user may write into it, so files of other users could pass for your "
                             "print jobs. Use a folder only you may write into (the printer's set-up gives "
                             "every user one).\n");
    EXPECT_FALSE(running());
}

TEST_F(AgentProcess, a_kill_in_the_middle_of_a_burst_loses_no_job_and_repeats_none) {
    const int count = 20;
    for (int i = 0; i < count; ++i) {
        CocFixture coc = sample_coc();
        coc.customer = "100063";
        coc.doc_no = std::to_string(4000000 + i);
        char name[32];
        std::snprintf(name, sizeof name, "job%02d.pdf", i);
        fs::create_directories(spool());
        write_coc(coc, spool() / name);
    }
    pid_t agent = start_agent();
    ASSERT_TRUE(wait_for([&] { return names_in(dir_ / "out").size() >= 6; }, 120s));
    kill_agent(agent);
    const auto done_before = names_in(dir_ / "out").size();
    agent = start_agent();
    // Everything left in the spool folder is taken by the new agent.
    ASSERT_TRUE(wait_for(
        [&] {
            const auto left = names_in(spool());
            return std::none_of(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".pdf"); });
        },
        180s));
    ASSERT_TRUE(wait_for(
        [&] {
            const auto received = names_in(spool() / "received");
            return std::none_of(received.begin(), received.end(),
                                [](const std::string& n) { return n.starts_with("job "); }) ||
                   names_in(dir_ / "out").size() + 1 >= static_cast<std::size_t>(count);
        },
        120s));
    std::this_thread::sleep_for(2s);  // a job in work finishes
    kill_agent(agent);

    // Every certificate has one stamped copy, or (the one in work when the
    // agent was killed) still lies in "received": under its claimed name, or,
    // when the kill came after its check, under its "printed" name with no
    // stamped copy beside it.
    const auto out = names_in(dir_ / "out");
    std::set<std::string> stamped;
    for (const auto& name : out) {
        // A stamped copy cut short by the kill is only the writer's hidden
        // temporary file, never a copy under its name.
        if (!name.ends_with(" - CHECKED.pdf")) continue;
        EXPECT_EQ(name.find(" ("), std::string::npos) << "processed twice: " << name;
        stamped.insert(name);
    }
    std::size_t unfinished = 0;
    for (const auto& name : names_in(spool() / "received")) {
        if (name.starts_with("job ")) {
            ++unfinished;
        } else if (const auto printed = name.find(" - printed "); printed != std::string::npos) {
            if (!stamped.contains(name.substr(0, printed) + " - CHECKED.pdf")) ++unfinished;
        }
    }
    EXPECT_LE(unfinished, 1u);
    EXPECT_EQ(stamped.size() + unfinished, static_cast<std::size_t>(count))
        << "stamped before the kill: " << done_before;
}

}  // namespace
}  // namespace kestrova::testing
