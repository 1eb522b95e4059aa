/*
 * Tests how command-line words become a mode with its arguments, and how that mode is run.
 * parse_cli is checked against a table of argument lists, detail::dispatch against a ModeTable of
 * recording or throwing handlers, and the built binary through run_process for its usage error and
 * its help and version output. dispatch takes the raw words, so parse_cli's choice decides which
 * handler receives which arguments.
 */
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
    // Each case names itself so a failing expectation says which rule broke.
    struct Case {
        const char* name;
        Args argv;
        Mode mode;
        Args args;
    };
    // The precedence these cases pin down: --selftest anywhere wins and drops every word; next
    // --print-agent anywhere, with each copy removed and the rest kept in order; next --help, -h,
    // --version, --print-job or --submit, but only as the first word; otherwise the window, which
    // drops words that start with two dashes, a bare -- included.
    const Case cases[] = {
        {"empty list", {}, Mode::gui, {}},
        {"selftest alone", {"--selftest"}, Mode::selftest, {}},
        {"selftest after a job and a file", {"--print-job", "a.pdf", "--selftest"}, Mode::selftest, {}},
        {"selftest beats the agent", {"--print-agent", "--selftest"}, Mode::selftest, {}},
        {"agent alone", {"--print-agent"}, Mode::agent, {}},
        {"agent beats a leading job switch",
         {"--print-job", "--print-agent", "a.pdf"},
         Mode::agent,
         {"--print-job", "a.pdf"}},
        {"agent beats a leading submit switch",
         {"--submit", "--print-agent"},
         Mode::agent,
         {"--submit"}},
        {"every agent switch removed, the rest kept in order",
         {"x", "--print-agent", "--other", "--print-agent", "-y"},
         Mode::agent,
         {"x", "--other", "-y"}},
        {"help first", {"--help", "a.pdf"}, Mode::help, {}},
        {"short help first", {"-h"}, Mode::help, {}},
        {"version first", {"--version"}, Mode::version, {}},
        {"help not first falls to the window", {"a.pdf", "--help"}, Mode::gui, {"a.pdf"}},
        {"selftest beats help", {"--help", "--selftest"}, Mode::selftest, {}},
        {"job switch alone", {"--print-job"}, Mode::job, {}},
        {"job takes everything after the first",
         {"--print-job", "a.pdf", "--other", "--print-job"},
         Mode::job,
         {"a.pdf", "--other", "--print-job"}},
        {"submit with two files", {"--submit", "a.pdf", "b.pdf"}, Mode::submit, {"a.pdf", "b.pdf"}},
        {"job switch not first falls to the window",
         {"a.pdf", "--print-job", "b.pdf"},
         Mode::gui,
         {"a.pdf", "b.pdf"}},
        {"submit switch not first falls to the window", {"a.pdf", "--submit"}, Mode::gui, {"a.pdf"}},
        {"window drops double-dash words, keeps single-dash names",
         {"--unknown", "-a.pdf", "folder", "--", "-"},
         Mode::gui,
         {"-a.pdf", "folder", "-"}},
        {"switches match whole words only",
         {"--selftest=1", "--print-agents", "a.pdf"},
         Mode::gui,
         {"a.pdf"}},
    };
    for (const Case& c : cases) {
        // For example {"a.pdf", "--print-job", "b.pdf"}: no switch applies as the first word, so
        // the window mode keeps a.pdf and b.pdf and drops the double-dash word.
        const auto [mode, args] = parse_cli(c.argv);
        EXPECT_EQ(mode, c.mode) << c.name;
        EXPECT_EQ(args, c.args) << c.name;
    }
}

TEST(dispatch, hands_the_mode_its_arguments_and_returns_its_result_unchanged) {
    std::vector<std::pair<Mode, Args>> calls;
    // Builds a handler that records the mode and arguments it got and returns a fixed exit code;
    // calls is captured by reference so every handler logs into one list, in call order.
    auto recording = [&](Mode mode, int result) {
        return [&calls, mode, result](const Args& args) {
            calls.emplace_back(mode, args);
            return result;
        };
    };
    // Distinct results (0, 1, 2) per mode show that dispatch passes the handler's value back
    // untouched.
    const ModeTable table = {
        {Mode::gui, recording(Mode::gui, 0)},           {Mode::agent, recording(Mode::agent, 0)},
        {Mode::job, recording(Mode::job, 1)},           {Mode::submit, recording(Mode::submit, 2)},
        {Mode::selftest, recording(Mode::selftest, 0)},
    };
    std::ostringstream err;

    EXPECT_EQ(detail::dispatch(table, {"--submit", "a.pdf"}, err), 2);
    EXPECT_EQ(detail::dispatch(table, {"--print-job", "b.pdf"}, err), 1);
    // An unknown double-dash word falls to the window mode, which receives only c.pdf.
    EXPECT_EQ(detail::dispatch(table, {"--x", "c.pdf"}, err), 0);

    const std::vector<std::pair<Mode, Args>> expected = {
        {Mode::submit, {"a.pdf"}}, {Mode::job, {"b.pdf"}}, {Mode::gui, {"c.pdf"}}};
    EXPECT_EQ(calls, expected);
    // Handlers that return normally leave the error stream empty.
    EXPECT_EQ(err.str(), "");
}

TEST(dispatch, a_failure_no_mode_handles_gives_its_text_and_exit_code_1) {
    // The table has no window entry, so an argument list with no switch takes the missing-entry
    // path.
    const ModeTable table = {
        {Mode::job, [](const Args&) -> int { throw std::runtime_error("disk on fire"); }},
        {Mode::submit, [](const Args&) -> int { throw 42; }},
    };
    struct Case {
        const char* name;
        Args argv;
        std::string message;
    };
    // A std::exception gives only its what() text, anything else thrown gives a fixed text, and a
    // mode absent from the table is named; all three return 1.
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

TEST(kestrova_binary, the_process_arguments_reach_the_mode_table) {
    // A submission naming no existing file is a usage error, in one line.
    const auto result =
        platform::run_process(KESTROVA_BINARY, {"--submit", "x-does-not-exist.pdf"},
                              {std::nullopt, std::chrono::seconds(60)});
    // Exit code 2 marks a usage error, kept apart from 1 for failures, and stdout stays empty.
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(result.err, "usage: --submit <pdf> [<pdf> ...]\n");
    EXPECT_EQ(result.out, "");
}

TEST(kestrova_binary, help_and_version_answer_without_a_display) {
    platform::Environment env = platform::current_environment();
    // With every display variable removed no window could open, so a zero exit shows help and
    // version are answered without needing a display.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("QT_QPA_PLATFORM");
    const auto version = platform::run_process(KESTROVA_BINARY, {"--version"}, {env, std::chrono::seconds(60)});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, "Tarvik Kestrova 1.1.6\n");
    const auto help = platform::run_process(KESTROVA_BINARY, {"--help"}, {env, std::chrono::seconds(60)});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Tarvik Kestrova 1.1.6 - ")) << help.out;
    // Each mode switch, and the customer list, must be mentioned in the help text.
    for (const char* mode : {"--print-job FILE", "--print-agent", "--submit FILE...", "--selftest", "customer list"}) {
        EXPECT_NE(help.out.find(mode), std::string::npos) << mode;
    }
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace kestrova::app
