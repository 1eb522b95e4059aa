#pragma once
// The few calls of the window and its dialogs that reach outside the program:
// a viewer, a new process, the printer and the update site. Each member left
// empty gets the real call; tests put their own in.

#include <filesystem>
#include <functional>

#include "core/printer/job.hpp"
#include "core/updater/updater.hpp"

namespace kestrova::gui {

struct OutsideServices {
    // Opens a file with the system's viewer.
    std::function<void(const std::filesystem::path& path)> open_file;

    // Starts the print agent as a process of its own (app::launch_agent).
    // Throws std::system_error when it cannot be started.
    std::function<void()> start_agent;
    // Prints the stamped copy of the printer dialog's test (send_to_printer).
    PrintBackend print_backend;

    // The update site (see core/updater/updater.hpp for each contract). The
    // check (look_for_update) runs on a background thread, the download on
    // another; both must be safe to call there.
    std::function<updater::FeedCheck()> check_for_update;
    std::function<bool()> can_install_here;
    std::function<std::filesystem::path(const updater::Release& release,
                                        const updater::ProgressFunction& progress)>
        download;
    std::function<void(const std::filesystem::path& installer)> install;
    std::function<void()> open_download_page;
};

// The services with every empty member filled with the real call.
OutsideServices complete_services(OutsideServices services);

}  // namespace kestrova::gui
