#pragma once
// Starting a program that outlives us: no waiting, no shared console, no
// inherited standard streams. One implementation per platform:
// posix/launch_posix.cpp and win/launch_win.cpp.

#include <string>
#include <vector>

namespace kestrova::platform {

// Starts command_line[0] (a path; the search path is not consulted) with the
// rest as its arguments, detached from this process: on POSIX the child leads
// a new session without a controlling terminal and is not our child (nothing
// to reap); on Windows it gets the creation flags DETACHED_PROCESS and
// CREATE_NEW_PROCESS_GROUP (520). Standard input, output and error go to the
// null device. Returns as soon as the program has started; what it does after
// that is not observed.
// Throws std::invalid_argument for an empty command line and
// std::system_error when the program cannot be started (missing, not
// executable, no resources).
void launch_detached(const std::vector<std::string>& command_line);

}  // namespace kestrova::platform
