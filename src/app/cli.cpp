/*
 * Turns the process's arguments into one mode and runs that mode's entry from a ModeTable.
 * record_process_arguments stores the arguments in a function-local vector, and the main overloads
 * without an argument list read that vector, so it must be called first. parse_cli picks the mode.
 * detail::dispatch then looks the mode up in a table and calls its entry. A missing entry or any
 * exception becomes EXIT_FAILED with a line on the error stream. mode_table holds this library's
 * own entries, and main(const ModeTable&) lets the caller supply another table.
 */
#include "app/cli.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>

#include "app/modes.hpp"

namespace kestrova::app {

// Every listed value has its word. gui, and any value outside the enumerators, falls out of the
// switch to "gui".
std::string_view mode_word(Mode mode) {
    switch (mode) {
        case Mode::agent: return "agent";
        case Mode::job: return "job";
        case Mode::submit: return "submit";
        case Mode::selftest: return "selftest";
        case Mode::help: return "help";
        case Mode::version: return "version";
        case Mode::report: return "report";
        case Mode::history: return "history";
        case Mode::gui: break;
    }
    return "gui";
}

std::pair<Mode, std::vector<std::string>> parse_cli(const std::vector<std::string>& argv) {
    auto has = [&](std::string_view word) {
        return std::find(argv.begin(), argv.end(), word) != argv.end();
    };
    auto first_is = [&](std::string_view word) { return !argv.empty() && argv.front() == word; };

    // The two switches that count anywhere are checked before the first-place ones. So ["--help",
    // "--selftest"] gives selftest, and ["--help", "--print-agent"] gives agent with ["--help"].
    if (has("--selftest")) {
        return {Mode::selftest, {}};
    }
    if (has("--print-agent")) {
        std::vector<std::string> rest;
        std::copy_if(argv.begin(), argv.end(), std::back_inserter(rest),
                     [](const std::string& arg) { return arg != "--print-agent"; });
        return {Mode::agent, std::move(rest)};
    }
    if (first_is("--help") || first_is("-h")) {
        return {Mode::help, {}};
    }
    if (first_is("--version")) {
        return {Mode::version, {}};
    }
    if (first_is("--report")) {
        // first_is succeeded, so argv is not empty and begin() + 1 is valid.
        return {Mode::report, {argv.begin() + 1, argv.end()}};
    }
    if (first_is("--history")) {
        return {Mode::history, {argv.begin() + 1, argv.end()}};
    }
    if (first_is("--print-job")) {
        return {Mode::job, {argv.begin() + 1, argv.end()}};
    }
    if (first_is("--submit")) {
        return {Mode::submit, {argv.begin() + 1, argv.end()}};
    }
    // The window takes file and folder names only; any other switch is dropped
    // silently, even when a file of that name exists.
    std::vector<std::string> names;
    // Only a "--" prefix is dropped, so ["a.pdf", "-h", "--help"] gives gui with ["a.pdf", "-h"];
    // "-h" counts as help only in first place.
    std::copy_if(argv.begin(), argv.end(), std::back_inserter(names),
                 [](const std::string& arg) { return !arg.starts_with("--"); });
    return {Mode::gui, std::move(names)};
}

namespace {

// Until a mode's work is built its entry only says so, in one line.
int not_available(std::string_view what) {
    std::cerr << "kestrova: " << what << " is not available in this build\n";
    return EXIT_FAILED;
}

int window_mode(const std::vector<std::string>&) { return not_available("the window mode"); }
int print_agent_mode(const std::vector<std::string>&) {
    return not_available("the print-agent mode");
}
int submit_mode(const std::vector<std::string>&) { return not_available("the submit mode"); }
int selftest_mode(const std::vector<std::string>&) { return not_available("the self-test"); }

std::vector<std::string>& process_arguments() {
    // The vector is built on first use, so it exists whenever any main overload or
    // record_process_arguments reaches it.
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

const ModeTable& mode_table() {
    static const ModeTable table = {
        {Mode::gui, window_mode},       {Mode::agent, print_agent_mode},
        {Mode::job, print_job_mode},    {Mode::submit, submit_mode},
        {Mode::selftest, selftest_mode},
        {Mode::help, help_mode},          {Mode::version, version_mode},
        {Mode::report, report_mode},    {Mode::history, history_mode},
    };
    return table;
}

namespace detail {

int dispatch(const ModeTable& table, const std::vector<std::string>& argv, std::ostream& err) {
    try {
        auto [mode, args] = parse_cli(argv);
        const auto entry = table.find(mode);
        // A table without the mode, or with an empty std::function, is reported here rather than
        // throwing std::bad_function_call.
        if (entry == table.end() || !entry->second) {
            err << "kestrova: no entry for the mode '" << mode_word(mode) << "'\n";
            return EXIT_FAILED;
        }
        return entry->second(args);
    } catch (const std::exception& e) {
        // Exceptions from parse_cli and from the entry both land here, and their message is
        // written without the "kestrova:" prefix.
        err << e.what() << '\n';
    } catch (...) {
        err << "kestrova: unknown failure\n";
    }
    return EXIT_FAILED;
}

}  // namespace detail

int main(const std::vector<std::string>& argv) {
    return detail::dispatch(mode_table(), argv, std::cerr);
}

int main() { return main(process_arguments()); }

// The executable calls this overload with the window front end's table.
int main(const ModeTable& table) { return detail::dispatch(table, process_arguments(), std::cerr); }

void record_process_arguments(int argc, const char* const* argv) {
    std::vector<std::string>& arguments = process_arguments();
    // Clearing first makes a second call replace the stored list rather than extend it.
    arguments.clear();
    // Starting at 1 skips the program name. A null entry becomes an empty string, so the positions
    // stay in step with argv.
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
}

}  // namespace kestrova::app
