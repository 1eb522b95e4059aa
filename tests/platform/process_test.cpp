/*
 * Tests run_process and find_on_path against test_child, whose first argument picks the one action
 * it performs. Each test checks one part of the runner's contract: exit codes, reading both
 * streams at once, unchanged arguments, the given environment, time and output limits, start
 * failures and non-ASCII program paths. time_limit builds options with only the time limit set,
 * and path_to_utf8 and utf8_path carry paths to and from the child as UTF-8 text.
 */
#include "platform/process.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;
using testing::test_child;
using Clock = std::chrono::steady_clock;

fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
ProcessOptions time_limit(std::chrono::milliseconds limit) {
    ProcessOptions options;
    options.time_limit = limit;
    return options;
}

std::string path_to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(run_process, gives_the_exit_code_the_child_ended_with) {
    // From 0 to 255, the ends of the range an exit status can take, with two values between them.
    for (const int code : {0, 1, 42, 255}) {
        const auto result = run_process(test_child(), {"exit", std::to_string(code)});
        EXPECT_EQ(result.exit_code, code);
    }
}

TEST(run_process, reads_both_outputs_at_once_past_what_a_pipe_holds) {
    // A megabyte on each stream: a runner that drained one pipe after the other
    // would leave the child blocked on the second.
    const auto result = run_process(test_child(), {"both", "1048576"}, time_limit(std::chrono::seconds(60)));
    EXPECT_EQ(result.exit_code, 0);
    // The child writes 4096-byte pieces to each stream in turn, so each stream must come back with
    // exactly 1048576 bytes.
    EXPECT_EQ(result.out.size(), 1048576u);
    EXPECT_EQ(result.err.size(), 1048576u);
}

TEST(run_process, hands_every_argument_over_unchanged) {
    // Arguments that a command line built as a single string would have to quote or escape:
    // blanks, an empty argument, quotes, backslashes before a quote and at the end, a tab and
    // non-ASCII text. The child prints each one on its own line.
    const std::vector<std::string> args = {
        "plain", "two words", "", "say \"hi\"", "ends in a backslash\\", "back\\\\slashes\\\" quote",
        "tab\there", "Pr\u00fcfung \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c"};
    std::vector<std::string> command = {"args"};
    command.insert(command.end(), args.begin(), args.end());
    const auto result = run_process(test_child(), command);
    std::string expected;
    for (const auto& a : args) expected += a + "\n";
    EXPECT_EQ(result.out, expected);
}

TEST(run_process, gives_the_child_the_environment_it_was_given) {
    // A copy of the current environment plus one variable. The child prints the value without a
    // newline.
    Environment environment = current_environment();
    environment["KESTROVA_TEST_VALUE"] = "Wert \u00fc";
    ProcessOptions options;
    options.environment = environment;
    auto result = run_process(test_child(), {"env", "KESTROVA_TEST_VALUE"}, options);
    EXPECT_EQ(result.out, "Wert \u00fc");
    // Without options the variable is not in the child's environment, which shows that it was only
    // in the given copy and never set in this process.
    result = run_process(test_child(), {"env", "KESTROVA_TEST_VALUE"});
    EXPECT_EQ(result.out, "<unset>");
}

TEST(run_process, stops_a_child_past_its_time_limit_with_whatever_it_started) {
    testing::TempDir dir;
    const fs::path mark = dir.path() / "grandchild-lived";
    // The grandchild would mark after 3000 ms and the limit is 1500 ms. The run must throw within
    // 20 s, and sleeping 4 s afterwards goes past the time the mark would have appeared.
    const auto started = Clock::now();
    // The grandchild would leave its mark 3 s after it starts; the limit ends
    // both long before that.
    EXPECT_THROW(run_process(test_child(), {"grandchild", path_to_utf8(mark), "3000"},
                             time_limit(std::chrono::milliseconds(1500))),
                 ProcessTimeout);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_FALSE(fs::exists(mark)) << "the grandchild outlived the time limit";
}

TEST(run_process, stops_a_child_that_writes_past_the_output_limit) {
    ProcessOptions options;
    // The child writes 1 MiB to each stream, far beyond 65536 bytes.
    options.output_limit = 65536;
    EXPECT_THROW(run_process(test_child(), {"both", "1048576"}, options), ProcessOutputLimit);
}

TEST(run_process, refuses_a_program_that_is_not_there) {
    testing::TempDir dir;
    EXPECT_THROW(run_process(dir.path() / "missing-program", {}), std::system_error);
}

TEST(run_process, starts_a_program_whose_path_is_not_ascii) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / utf8_path("Pr\u00fcfprogramm \u03a9");
    fs::create_directory(folder);
    // A copy of the child in a folder with a non-ASCII name must start and return its exit code 7.
    const fs::path copy = folder / test_child().filename();
    fs::copy_file(test_child(), copy);
    EXPECT_EQ(run_process(copy, {"exit", "7"}).exit_code, 7);
}

TEST(find_on_path, finds_a_program_in_a_folder_of_the_search_path) {
    const fs::path child = test_child();
#ifdef _WIN32
    const std::string separator = ";";
    const std::string name = child.stem().string();  // PATHEXT adds ".exe"
#else
    const std::string separator = ":";
    const std::string name = child.filename().string();
#endif
    // Checked before PATH is changed, so a name that matches nothing gives an empty result.
    EXPECT_FALSE(find_on_path("kestrova-no-such-program"));
    testing::ScopedEnv path("PATH", child.parent_path().string() + separator +
                                        environment_variable("PATH").value_or(""));
    const auto found = find_on_path(name);
    ASSERT_TRUE(found);
    // Compared with equivalent rather than ==, so the result may be spelled differently but must
    // still name the same file.
    EXPECT_TRUE(fs::equivalent(*found, child));
}

}  // namespace
}  // namespace kestrova::platform
