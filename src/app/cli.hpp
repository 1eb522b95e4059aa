#pragma once
// The program's entry: picks one of the five modes from the command line and
// returns that mode's exit code. All work lives in the mode entries; this file
// only classifies the arguments and dispatches.

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::app {

// Exit codes shared by the modes.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // failed check, print or self-test; unhandled failure
inline constexpr int EXIT_USAGE = 2;   // a mode that needs file names got none it can use

// The program's five modes, and the two answers every command-line program
// gives: its usage and its version.
enum class Mode { gui, agent, job, submit, selftest, help, version, report, history };

// The mode's word in messages: "gui", "agent", "job", "submit", "selftest",
// "help", "version", "report", "history".
std::string_view mode_word(Mode mode);

// Classifies an argument list (without the program name) into a mode and the
// arguments handed to that mode. The first rule that applies decides:
//   "--selftest" anywhere          -> selftest, no arguments
//   "--print-agent" anywhere       -> agent, the rest in order, every "--print-agent" removed
//   "--help" or "-h" as the first  -> help, no arguments
//   "--version" as the first       -> version, no arguments
//   "--report" as the first        -> report, every argument after the first
//   "--history" as the first       -> history, every argument after the first
//   "--print-job" as the first     -> job, every argument after the first
//   "--submit" as the first        -> submit, every argument after the first
//   otherwise                      -> gui, every argument not beginning with "--"
// Unknown switches are never reported. Never fails and never looks at the file
// system.
std::pair<Mode, std::vector<std::string>> parse_cli(const std::vector<std::string>& argv);

// A mode's entry: given the mode's arguments, returns the process exit code. It
// reports its own usage errors (exit code 2) and the outcome of its work.
using ModeEntry = std::function<int(const std::vector<std::string>& args)>;
using ModeTable = std::map<Mode, ModeEntry>;

// The entries of the command-line front end. A mode whose work lives in a
// front end above this one (the window, the self-test) has an entry here that
// says on the error stream that the mode is not available in this build and
// returns 1; the executable replaces it with the real entry (see main.cpp).
const ModeTable& mode_table();

// Classifies `argv` (without the program name) with parse_cli, runs the mode's
// entry and returns its result unchanged. An exception escaping the entry is a
// failure no mode handles: its text goes on the error stream and the result is 1.
int main(const std::vector<std::string>& argv);

// The same with the process's own arguments (see record_process_arguments).
int main();

// The process's own arguments dispatched over `table`.
int main(const ModeTable& table);

// Keeps the arguments the process was started with, without the program name,
// for main() without arguments. The executable's start-up code calls this first.
void record_process_arguments(int argc, const char* const* argv);

namespace detail {

// main's dispatch over an explicit table, writing failures to `err`; a mode
// without an entry counts as an unhandled failure.
int dispatch(const ModeTable& table, const std::vector<std::string>& argv, std::ostream& err);

}  // namespace detail
}  // namespace kestrova::app
