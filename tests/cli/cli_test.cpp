#include "app/cli.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace kestrova::app {
namespace {

using Args = std::vector<std::string>;

TEST(parse_cli, picks_the_mode_by_the_first_switch_that_applies) {
    struct Case {
        const char* name;
        Args argv;
        std::string mode;
        Args args;
    };
    const Case cases[] = {
        {"empty list", {}, "gui", {}},
        {"selftest alone", {"--selftest"}, "selftest", {}},
        {"selftest after a job and a file", {"--print-job", "a.pdf", "--selftest"}, "selftest", {}},
        {"selftest beats the agent", {"--print-agent", "--selftest"}, "selftest", {}},
        {"agent alone", {"--print-agent"}, "agent", {}},
        {"agent beats a leading job switch",
         {"--print-job", "--print-agent", "a.pdf"},
         "agent",
         {"--print-job", "a.pdf"}},
        {"agent beats a leading submit switch",
         {"--submit", "--print-agent"},
         "agent",
         {"--submit"}},
        {"every agent switch removed, the rest kept in order",
         {"x", "--print-agent", "--other", "--print-agent", "-y"},
         "agent",
         {"x", "--other", "-y"}},
        {"job switch alone", {"--print-job"}, "job", {}},
        {"job takes everything after the first",
         {"--print-job", "a.pdf", "--other", "--print-job"},
         "job",
         {"a.pdf", "--other", "--print-job"}},
        {"submit with two files", {"--submit", "a.pdf", "b.pdf"}, "submit", {"a.pdf", "b.pdf"}},
        {"job switch not first falls to the window",
         {"a.pdf", "--print-job", "b.pdf"},
         "gui",
         {"a.pdf", "b.pdf"}},
        {"submit switch not first falls to the window", {"a.pdf", "--submit"}, "gui", {"a.pdf"}},
        {"window drops double-dash words, keeps single-dash names",
         {"--unknown", "-a.pdf", "folder", "--", "-"},
         "gui",
         {"-a.pdf", "folder", "-"}},
        {"switches match whole words only",
         {"--selftest=1", "--print-agents", "a.pdf"},
         "gui",
         {"a.pdf"}},
    };
    for (const Case& c : cases) {
        const auto [mode, args] = parse_cli(c.argv);
        EXPECT_EQ(mode, c.mode) << c.name;
        EXPECT_EQ(args, c.args) << c.name;
    }
}

TEST(dispatch, hands_the_mode_its_arguments_and_returns_its_result_unchanged) {
    std::vector<std::pair<std::string, Args>> calls;
    auto recording = [&](std::string mode, int result) {
        return [&calls, mode, result](const Args& args) {
            calls.emplace_back(mode, args);
            return result;
        };
    };
    const ModeTable table = {
        {"gui", recording("gui", 0)},           {"agent", recording("agent", 0)},
        {"job", recording("job", 1)},           {"submit", recording("submit", 2)},
        {"selftest", recording("selftest", 0)},
    };
    std::ostringstream err;

    EXPECT_EQ(detail::dispatch(table, {"--submit", "a.pdf"}, err), 2);
    EXPECT_EQ(detail::dispatch(table, {"--print-job", "b.pdf"}, err), 1);
    EXPECT_EQ(detail::dispatch(table, {"--x", "c.pdf"}, err), 0);

    const std::vector<std::pair<std::string, Args>> expected = {
        {"submit", {"a.pdf"}}, {"job", {"b.pdf"}}, {"gui", {"c.pdf"}}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(err.str(), "");
}

TEST(dispatch, a_failure_no_mode_handles_gives_its_text_and_exit_code_1) {
    const ModeTable table = {
        {"job", [](const Args&) -> int { throw std::runtime_error("disk on fire"); }},
        {"submit", [](const Args&) -> int { throw 42; }},
    };
    struct Case {
        const char* name;
        Args argv;
        std::string message;
    };
    const Case cases[] = {
        {"standard exception", {"--print-job", "a.pdf"}, "disk on fire\n"},
        {"anything else thrown", {"--submit"}, "kestrova: unknown failure\n"},
        {"mode without an entry", {"a.pdf"}, "kestrova: no entry for the mode 'gui'\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(detail::dispatch(table, c.argv, err), 1) << c.name;
        EXPECT_EQ(err.str(), c.message) << c.name;
    }
}

TEST(kestrova_binary, an_unbuilt_mode_exits_1_with_one_line_on_stderr) {
    const auto result =
        platform::run_process(KESTROVA_BINARY, {"--print-job", "x.pdf", "--selftest"},
                              {std::nullopt, std::chrono::seconds(60)});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // The process arguments reach the mode table: the self-test answers.
    const std::string& err = result.err;
    EXPECT_NE(err.find("self-test is not available in this build"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with('\n')) << err;
}

}  // namespace
}  // namespace kestrova::app
