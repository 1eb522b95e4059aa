/*
 * Builds the command that starts this program again and hands it to the platform layer to start
 * detached. launch_gui and launch_agent differ only in the arguments they pass.
 */
#include "app/launch.hpp"

#include <cerrno>
#include <system_error>

#include "core/common/paths.hpp"
#include "core/text/utf8.hpp"
#include "platform/launch.hpp"
#include "platform/process.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace detail {

std::vector<std::string> detached_command(const std::optional<fs::path>& executable,
                                          const std::vector<std::string>& args) {
    // Without a known executable nothing can be started, so this fails with ENOENT before anything
    // runs.
    if (!executable || executable->empty()) {
        throw std::system_error(ENOENT, std::generic_category(),
                                "cannot find the program's own executable");
    }
    std::vector<std::string> command;
#ifndef _WIN32
    // A build inside the source tree sits a few folders below its root
    // (build/src/app/kestrova). The launcher is a shell script, which Windows
    // cannot start directly, so there the executable is always used.
    fs::path folder = executable->parent_path();
    // Checks the executable's own folder and up to three parents; from root/build/src/app, the
    // fourth folder checked is root. Errors in the file checks only make them false.
    for (int depth = 0; depth < 4 && !folder.empty(); ++depth) {
        std::error_code ec;
        const fs::path launcher = folder / "launcher";
        if (fs::is_regular_file(launcher, ec) && fs::is_directory(folder / "src" / "app", ec)) {
            command.push_back(path_to_utf8(launcher));
            break;
        }
        // Stops at the file-system root, whose parent is itself.
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
#endif
    if (command.empty()) command.push_back(path_to_utf8(*executable));
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

void launch_detached(const std::vector<std::string>& args) {
    platform::launch_detached(detached_command(platform::current_executable(), args));
}

}  // namespace detail

void launch_gui(const std::vector<fs::path>& paths) {
    std::vector<std::string> args;
    for (const auto& p : paths) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(p, ec);
        // A path that cannot be made absolute is passed on as given.
        args.push_back(path_to_utf8(ec ? p : absolute));
    }
    detail::launch_detached(args);
}

void launch_agent() { detail::launch_detached({"--print-agent"}); }

}  // namespace kestrova::app
