// The child-process runner, with real programs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <thread>

#include "ocr_test_helpers.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using platform::ProcessOptions;
using platform::run_process;

// Each test here runs its script as "-c SCRIPT" through this shell, followed by any arguments of
// its own.
const std::filesystem::path SH = "/bin/sh";

TEST(run_process, passes_arguments_verbatim_and_reports_the_exit_status) {
    // name labels failures through SCOPED_TRACE. exit_code and out are what run_process must
    // report, and err must always be empty.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    };
    // In "verbatim" the argument "sh" becomes $0, and printf puts a bar after each of the other
    // three. That gives "a b|", then the quoted text with its bar, then "|" for the empty
    // argument. The case -9 shows that a child killed by signal 9 is reported as the negated
    // signal number.
    const Case cases[] = {
        // No shell sits between us and the program: blanks, quotes, $ and an
        // empty argument arrive as they are.
        {"verbatim",
         {"-c", "printf '%s|' \"$@\"; exit 3", "sh", "a b", "'q\"$HOME", ""},
         3,
         "a b|'q\"$HOME||"},
        {"success", {"-c", "echo ok"}, 0, "ok\n"},
        {"killed_by_signal", {"-c", "kill -9 $$"}, -9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run_process(SH, c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST(run_process, captures_both_streams_beyond_a_pipe_buffer_without_stalling) {
    // stdout, then stderr, then stdout again, 200 kB each: a runner that drains
    // one stream to its end before the other stalls on either order.
    const std::string script =
        "head -c 200000 /dev/zero | tr '\\0' o; "
        "head -c 200000 /dev/zero | tr '\\0' e >&2; "
        "head -c 200000 /dev/zero | tr '\\0' O";
    ProcessOptions options;
    // A generous limit, so a runner that stalls fails by timing out instead of hanging the test
    // run.
    options.time_limit = 60s;
    const auto result = run_process(SH, {"-c", script}, options);
    EXPECT_EQ(result.exit_code, 0);
    // Standard output holds the two runs of 200000 in the order they were written. The 'e' run
    // went only to standard error.
    EXPECT_EQ(result.out, std::string(200000, 'o') + std::string(200000, 'O'));
    EXPECT_EQ(result.err, std::string(200000, 'e'));
}

TEST(run_process, kills_a_child_that_writes_past_its_output_limit) {
    ProcessOptions options;
    // 1 << 20 is 1048576 bytes. "yes" never stops and must throw, while 1000000 bytes stay under
    // the limit and come back whole.
    options.output_limit = 1u << 20;
    options.time_limit = 20s;
    EXPECT_THROW(run_process(SH, {"-c", "yes"}, options), platform::ProcessOutputLimit);
    EXPECT_EQ(run_process(SH, {"-c", "head -c 1000000 /dev/zero"}, options).out.size(), 1000000u);
}

// A process that is killed takes its children along: a checker killed in the
// middle of a reading leaves no recogniser running.
TEST(run_process, a_child_ends_with_the_process_that_started_it) {
    testing::TempDir dir;
    const std::string pid_file = (dir / "pid").string();
    // The runner is a forked copy of this process, so it can be killed with SIGKILL and given no
    // chance to clean up after itself.
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        try {
            // exec makes sleep take over the shell's pid, so the pid in the file is that of the
            // sleeping process.
            run_process(SH, {"-c", "echo $$ > '" + pid_file + "'; exec sleep 60"});
        } catch (...) {
        }
        // _exit leaves the forked copy without running the test framework's exit handlers.
        _exit(0);
    }
    pid_t child = 0;
    // Polls up to 500 × 10 ms, about 5 s. Until the file is written, reading it fails and child
    // stays 0.
    for (int i = 0; i < 500 && child == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream in(pid_file);
        in >> child;
    }
    ASSERT_GT(child, 0);
    // Only the runner is killed. The test expects the sleep it started to end as well, with
    // nothing in the runner left to stop it.
    kill(runner, SIGKILL);
    waitpid(runner, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        // Gone, or a zombie waiting for init to reap it.
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        // The first three fields of /proc/PID/stat are the pid, the name in parentheses and the
        // state letter. A failed read means the process no longer exists.
        gone = !(stat >> pid >> name >> state) || state == "Z";
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
    // Keeps a failing run from leaving a 60-second sleep behind.
    if (!gone) kill(child, SIGKILL);
}

TEST(run_process, kills_a_child_that_exceeds_its_time_limit) {
    testing::TempDir dir;
    const auto marker = dir / "marker";
    ProcessOptions options;
    // 300 ms ends the run long before "sleep 1" is over.
    options.time_limit = 300ms;
    // The shell's own child (sleep) is ended as well: the marker never appears.
    const std::string script = "sleep 1; touch '" + marker.string() + "'";
    EXPECT_THROW(run_process(SH, {"-c", script}, options), platform::ProcessTimeout);
    ProcessOptions wait;
    wait.time_limit = 10s;
    // Waiting 1.5 s goes past the moment when an unstopped shell would have created the marker.
    run_process(SH, {"-c", "sleep 1.5"}, wait);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(run_process, program_that_cannot_start_is_a_system_error) {
    testing::TempDir dir;
    const auto not_executable = dir / "plain.txt";
    testing::write_file(not_executable, "echo hi\n");
    // A path that does not exist, a file written without execute permission, and a folder must
    // each throw system_error.
    for (const auto& program : {dir / "missing", not_executable, dir.path()}) {
        SCOPED_TRACE(program.string());
        EXPECT_THROW(run_process(program, {}), std::system_error);
    }
}

TEST(run_process, given_environment_replaces_ours) {
    ProcessOptions options;
    // Only these two variables reach the child. The value "a=b c" shows that everything after the
    // first '=' is kept as the value.
    options.environment = platform::Environment{{"ONLY", "1"}, {"SECOND", "a=b c"}};
    const auto result = run_process("/usr/bin/env", {}, options);
    EXPECT_EQ(result.out, "ONLY=1\nSECOND=a=b c\n");

    // Without options the child inherits the variable set here, and current_environment sees it
    // too.
    testing::ScopedEnv inherited("KESTROVA_PROCESS_TEST", std::string("seen"));
    EXPECT_NE(run_process("/usr/bin/env", {}).out.find("KESTROVA_PROCESS_TEST=seen\n"),
              std::string::npos);
    EXPECT_EQ(platform::current_environment().at("KESTROVA_PROCESS_TEST"), "seen");
}

TEST(find_on_path, finds_the_first_executable_file_of_that_name) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::filesystem::create_directories(dir / "c" / "tool");  // a folder is no program
    testing::write_file(dir / "a" / "tool", "not executable");
    testing::write_script(dir / "b" / "tool", "exit 0\n");
    // In order the search path holds c (tool is a folder there), a (tool is not executable), an
    // empty entry, then b. Only b's tool qualifies.
    const std::string path =
        (dir / "c").string() + ":" + (dir / "a").string() + "::" + (dir / "b").string();
    testing::ScopedEnv env("PATH", path);
    EXPECT_EQ(platform::find_on_path("tool"), dir / "b" / "tool");
    EXPECT_EQ(platform::find_on_path("other"), std::nullopt);
}

}  // namespace
}  // namespace kestrova
