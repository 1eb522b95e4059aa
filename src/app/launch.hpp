#pragma once
// Starting this program again, detached: the window on a document (from the
// print agent) or the print agent (from the window).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::app {

// Starts the desktop window, detached, with the files as its arguments
// (relative paths are made absolute first). Throws std::system_error only when
// the program cannot be started.
void launch_gui(const std::vector<std::filesystem::path>& paths);

// Starts the print agent ("--print-agent"), detached. A second agent ends by
// itself when one already runs. Throws std::system_error only when the program
// cannot be started.
void launch_agent();

namespace detail {

// The command line that starts this program again with `args`: the
// executable followed by the arguments; for a development run (an executable
// inside a source tree that has a "launcher" start script and "src/app") the
// launcher instead, so the child starts the way the developer's run did.
// Throws std::system_error when the executable is unknown.
std::vector<std::string> detached_command(const std::optional<std::filesystem::path>& executable,
                                          const std::vector<std::string>& args);

// Starts this program with `args`, detached (see platform::launch_detached).
void launch_detached(const std::vector<std::string>& args);

}  // namespace detail
}  // namespace kestrova::app
