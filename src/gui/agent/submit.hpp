#pragma once
// Checking files straight from the file manager: hand them to the running
// print agent, or check, stamp and print them here with a toast per outcome.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/printer/job.hpp"

namespace kestrova::gui {

inline constexpr int SUBMIT_TOAST_MS = 12000;
inline constexpr int SUBMIT_LINGER_MS = 12500;

struct SubmitOptions {
    std::optional<std::filesystem::path> spool;           // default: spool_dir()
    std::optional<std::filesystem::path> customers_path;  // default: the per-user file
    std::optional<std::filesystem::path> settings_path;   // default: the per-user file
    PrintBackend print_backend;                            // empty: the system's printing
    int linger_ms = SUBMIT_LINGER_MS;  // how long the toasts are shown before the end
    std::vector<JobOutcome>* outcomes = nullptr;  // receives the outcomes, for tests
};

// The arguments after "--submit". Returns 2 (with a usage line on the error
// stream) when none names an existing file; 0 when the files were handed to
// a running agent; otherwise 0 when every file was checked, else 1.
//
// Checked here, each file is copied into a private temporary folder first,
// because a job renames the file it is given and the user's file must stay
// as it is; the copies are removed afterwards, so no agent started later
// finds and processes them a second time. The stamped copies go to the
// output folder as for print jobs.
int submit_files(const std::vector<std::string>& args, const SubmitOptions& options = {});

}  // namespace kestrova::gui
