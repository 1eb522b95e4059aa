#pragma once
// The virtual printer's names and its spool folder: where printed jobs land,
// how a finished job is claimed without ever taking a half-written one, the
// watching of download folders for new certificates, and the copying of files
// into the spool folder so that the print agent treats them like print jobs.
//
// Spool folder layout: "print.pdf" (the port file) and any other "*.pdf" file
// of the user's own directly inside it are jobs; "received" keeps claimed
// jobs. On Linux every user has a spool folder of their own, which only that
// user may write into: the print server hands each job to its owner's folder.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/coc_parser/model.hpp"
#include "core/settings/settings.hpp"

namespace kestrova::printer {

inline constexpr const char* PRINTER_NAME = "Tarvik Kestrova";  // the Windows printer
inline constexpr const char* QUEUE_NAME = "Tarvik_Kestrova";    // the CUPS queue
inline constexpr std::array<std::string_view, 2> VIRTUAL_PRINTER_NAMES = {PRINTER_NAME, QUEUE_NAME};
inline constexpr const char* LINUX_SYSTEM_SPOOL = "/var/spool/tarvik-kestrova";
inline constexpr const char* PORT_FILE_NAME = "print.pdf";
inline constexpr const char* SPOOL_DIR_ENV = "KESTROVA_SPOOL";
inline constexpr const char* RECEIVED_DIR_NAME = "received";
inline constexpr const char* LOCK_FILE_NAME = "agent.lock";  // Windows; see agent_lock.hpp

// The form of {time} in generated job names: local time to the second.
inline constexpr const char* JOB_TIME_FORMAT = "%Y-%m-%d %H.%M.%S";

// The spool folder; nothing is created. KESTROVA_SPOOL when set and not empty;
// else on Windows %PROGRAMDATA%\Tarvik Kestrova\spool; elsewhere, when the
// folder LINUX_SYSTEM_SPOOL exists, the user's own folder in it (named after
// the account, as the print server names the job's owner), else
// $XDG_DATA_HOME (or ~/.local/share)/Tarvik Kestrova/spool.
std::filesystem::path spool_dir();

// True for "Tarvik Kestrova" or "Tarvik_Kestrova" in any letter case (the
// print server's queue names ignore it), also with an "/instance" after it.
bool is_virtual_printer(std::string_view name);

// "print.pdf" in the given spool folder, else in spool_dir().
std::filesystem::path port_file(const std::optional<std::filesystem::path>& spool = std::nullopt);

// "received" in the given spool folder, else in spool_dir().
std::filesystem::path received_dir(
    const std::optional<std::filesystem::path>& spool = std::nullopt);

// True when a file of this name in the spool folder is a job: its extension is
// ".pdf" in any letter case.
bool is_job_name(const std::filesystem::path& path);

// The path itself when nothing exists there, else the first of
// "{stem} (2){suffix}" ... "{stem} (9999){suffix}" in the same folder that is
// free. Nothing is reserved: the answer holds only at the moment of the test.
// Throws std::filesystem::filesystem_error (errc::file_exists, naming `path`)
// when every variant is taken.
std::filesystem::path unique_path(const std::filesystem::path& path);

// Text made fit to be part of a file name on Windows and Linux: each of
// / \ : * ? " < > | and each control character becomes "_". Only for names;
// titles, summaries and the stamp keep the text as read.
std::string file_name_part(std::string_view text);

// What the watchers take from the outside world, replaceable so that tests can
// step time by hand and make a move fail.
struct WatcherHooks {
    // The settle rule's clock; must never go backwards.
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
        return std::chrono::steady_clock::now();
    };
    // The wall clock: {time} in job names, the download watcher's start time.
    std::function<std::chrono::system_clock::time_point()> wall = [] {
        return std::chrono::system_clock::now();
    };
    // Moves a job file by a single rename; throws std::filesystem::filesystem_error
    // when the move fails.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> move =
        [](const std::filesystem::path& from, const std::filesystem::path& to) {
            std::filesystem::rename(from, to);
        };
};

// Claims finished PDFs from one spool folder. A file that was handed over
// whole under its job name is finished at the first look: it is sealed
// (platform/handover.hpp), as the print server's backend and submit_job leave
// their files. Any other file, which its writer may still be writing in place,
// is finished ("settled") once its same non-zero size has been seen in two
// looks at least `settle_seconds` apart; any change of size starts the wait
// again. Used from one thread only.
class SpoolWatcher {
  public:
    explicit SpoolWatcher(std::filesystem::path spool, double settle_seconds = 1.0,
                          WatcherHooks hooks = {});
    virtual ~SpoolWatcher() = default;
    SpoolWatcher(const SpoolWatcher&) = delete;
    SpoolWatcher& operator=(const SpoolWatcher&) = delete;

    // Every regular file of this user's own directly in the spool folder whose
    // extension is ".pdf" in any letter case, sorted by path. None when the folder is missing or
    // cannot be listed. Never throws for file-system failures.
    virtual std::vector<std::filesystem::path> candidates();

    // Moves at most one sealed or settled job into the received folder (created when
    // needed) as unique_path("job {time}.pdf") and returns its new path; no
    // path when nothing is ready. A job whose move fails stays where it is and
    // keeps its size record, so a later claim takes it without a new wait.
    // Never throws for a failed move or a vanished file; a received folder that
    // cannot be created counts as a failed move.
    virtual std::optional<std::filesystem::path> claim();

    const std::filesystem::path& spool() const { return spool_; }
    double settle_seconds() const { return settle_seconds_; }

    // The ".pdf" files in the spool folder that belong to someone else (never
    // jobs), each given once: those seen by candidates() since the last call.
    std::vector<std::filesystem::path> take_foreign_files();

  protected:
    using TimePoint = std::chrono::steady_clock::time_point;

    // The settle rule at `now`; records a new or changed size as a side effect.
    bool is_settled(const std::filesystem::path& path, TimePoint now);
    void forget(const std::filesystem::path& path) { sizes_.erase(path); }
    // Drops the size records of paths that no longer exist.
    void forget_vanished();

    std::filesystem::path spool_;
    double settle_seconds_;
    WatcherHooks hooks_;

  private:
    std::map<std::filesystem::path, std::pair<std::uintmax_t, TimePoint>> sizes_;
    std::set<std::filesystem::path> foreign_seen_;
    std::vector<std::filesystem::path> foreign_new_;
};

// Reports new PDFs that appear in a list of folders (downloads), each once,
// once settled; never moves or changes a file.
class DownloadWatcher : public SpoolWatcher {
  public:
    explicit DownloadWatcher(std::vector<std::filesystem::path> folders,
                             double settle_seconds = 1.5, WatcherHooks hooks = {});

    // PDFs (".pdf" in any letter case) in the existing, listable folders whose
    // modification time is at or after started() and that were not reported
    // yet, sorted by path. Entries whose details cannot be read are skipped.
    std::vector<std::filesystem::path> candidates() override;

    // The first settled candidate, added to the reported set and left in place;
    // no path when none is ready. A path is never reported twice by one watcher.
    std::optional<std::filesystem::path> claim() override;

    const std::vector<std::filesystem::path>& folders() const { return folders_; }
    // Wall-clock seconds since the epoch at which the watcher was made.
    double started() const;

  private:
    std::vector<std::filesystem::path> folders_;
    std::chrono::system_clock::time_point started_;
    std::set<std::filesystem::path> reported_;
};

// Makes the spool folder ready for this user's print agent and says whether
// there is one to watch. A missing folder is made (private to the user) where
// the user may; a folder only the print server makes (the user's own one under
// LINUX_SYSTEM_SPOOL, before the user's first job) gives false: nothing to
// watch yet. Throws std::runtime_error saying why when other users may write
// into the folder: their files could pass for this user's jobs.
bool prepare_spool_folder(const std::filesystem::path& spool);

// The user's Downloads folder; always a path (the home folder's "Downloads"
// when nothing better is known).
std::filesystem::path downloads_dir();

// The Downloads folder when settings.watch_downloads is on, then every
// non-empty entry of settings.watch_folders in order; duplicates are kept.
std::vector<std::filesystem::path> watched_folders(const Settings& settings);

// True when the file reads as a certificate from its own text (no OCR). Never
// throws and writes nothing: any failure means false.
bool looks_like_coc(const std::filesystem::path& path) noexcept;

// Copies `file` with its modification time into the spool folder (the given
// one, else spool_dir(); created when missing) as
// unique_path("submitted {time} {name}") and returns the copy's path. The copy
// is private to the user and is written whole and sealed (read-only for the
// user, 0400) under a hidden name first, so it never appears half-written under
// its job name and the agent takes it at once; nothing already in the folder
// is followed or replaced. The original is not touched. Throws
// std::filesystem::filesystem_error when the folder cannot be made or the copy
// fails.
std::filesystem::path submit_job(
    const std::filesystem::path& file,
    const std::optional<std::filesystem::path>& spool = std::nullopt,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kestrova::printer
