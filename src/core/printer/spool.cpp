#include "core/printer/spool.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/common/paths.hpp"
#include "core/version.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/customers/customers.hpp"
#include "platform/handover.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_files.hpp"
#include "platform/process.hpp"

namespace kestrova::printer {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return s;
}

// The download watcher's unused spool field; a vanished working folder gives ".".
fs::path current_folder() {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    return ec ? fs::path(".") : here;
}


std::optional<fs::path> non_empty_env(const char* name) {
    auto value = platform::environment_variable(name);
    if (!value || value->empty()) return std::nullopt;
    return path_from_utf8(*value);
}

}  // namespace

fs::path spool_dir() {
    if (auto env = non_empty_env(SPOOL_DIR_ENV)) return *env;
#ifdef _WIN32
    const fs::path program_data =
        non_empty_env("PROGRAMDATA").value_or(fs::path("C:\\ProgramData"));
    return program_data / APP_DIR_NAME / "spool";
#else
    // The print server hands each user's jobs to that user's own folder;
    // it makes the folder at the user's first job.
    std::error_code ec;
    if (fs::is_directory(LINUX_SYSTEM_SPOOL, ec)) {
        const std::string user = platform::account_name();
        if (!user.empty()) return fs::path(LINUX_SYSTEM_SPOOL) / path_from_utf8(user);
    }
    fs::path data = platform::home_folder() / ".local" / "share";
    if (auto xdg = non_empty_env("XDG_DATA_HOME")) data = *xdg;
    return data / APP_DIR_NAME / "spool";
#endif
}

bool is_virtual_printer(std::string_view name) {
    // "Queue/instance" prints on the queue; queue names ignore letter case.
    name = name.substr(0, name.find('/'));
    if (name.empty()) return false;
    const std::string lower = lower_ascii(std::string(name));
    return std::any_of(VIRTUAL_PRINTER_NAMES.begin(), VIRTUAL_PRINTER_NAMES.end(),
                       [&](std::string_view known) { return lower_ascii(std::string(known)) == lower; });
}

bool is_job_name(const fs::path& path) {
    return lower_ascii(path_to_utf8(path.extension())) == ".pdf";
}

fs::path port_file(const std::optional<fs::path>& spool) {
    return spool.value_or(spool_dir()) / PORT_FILE_NAME;
}

fs::path received_dir(const std::optional<fs::path>& spool) {
    return spool.value_or(spool_dir()) / RECEIVED_DIR_NAME;
}

std::string file_name_part(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool bad = u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        out += bad ? '_' : c;
    }
    return out;
}

fs::path unique_path(const fs::path& path) {
    // A name whose existence cannot even be tested (a folder we may not look
    // into) counts as taken, so that nothing is ever overwritten by mistake.
    const auto is_free = [](const fs::path& p) {
        std::error_code ec;
        const auto status = fs::symlink_status(p, ec);
        return status.type() == fs::file_type::not_found;
    };
    if (is_free(path)) return path;
    const fs::path folder = path.parent_path();
    const std::string stem = path_to_utf8(path.stem());
    const std::string suffix = path_to_utf8(path.extension());
    for (int n = 2; n <= 9999; ++n) {
        fs::path variant = folder / path_from_utf8(stem + " (" + std::to_string(n) + ")" + suffix);
        if (is_free(variant)) return variant;
    }
    throw fs::filesystem_error("no free numbered name", path,
                               std::make_error_code(std::errc::file_exists));
}

// --- SpoolWatcher -------------------------------------------------------------

SpoolWatcher::SpoolWatcher(fs::path spool, double settle_seconds, WatcherHooks hooks)
    : spool_(std::move(spool)), settle_seconds_(settle_seconds), hooks_(std::move(hooks)) {}

bool SpoolWatcher::is_settled(const fs::path& path, TimePoint now) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size == 0) return false;
    const auto known = sizes_.find(path);
    if (known == sizes_.end() || known->second.first != size) {
        sizes_[path] = {size, now};
        return false;
    }
    const std::chrono::duration<double> waited = now - known->second.second;
    return waited.count() >= settle_seconds_;
}

void SpoolWatcher::forget_vanished() {
    for (auto it = sizes_.begin(); it != sizes_.end();) {
        std::error_code ec;
        const bool exists = fs::exists(it->first, ec);
        // A path whose existence cannot be told keeps its record.
        if (!exists && !ec) {
            it = sizes_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<fs::path> SpoolWatcher::candidates() {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(spool_, ec);
    if (ec) return found;  // missing, not a folder, or not listable
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // Only this user's own files are jobs: a file someone else put here
        // is not this user's to check, stamp, print or move.
        if (!is_job_name(it->path())) continue;
        if (platform::is_own_regular_file(it->path())) {
            found.push_back(it->path());
        } else if (foreign_seen_.insert(it->path()).second) {
            foreign_new_.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<fs::path> SpoolWatcher::take_foreign_files() {
    std::vector<fs::path> taken;
    taken.swap(foreign_new_);
    std::sort(taken.begin(), taken.end());
    return taken;
}

std::optional<fs::path> SpoolWatcher::claim() {
    const TimePoint now = hooks_.monotonic();
    for (const fs::path& job : candidates()) {
        // A sealed file was handed over whole under its name (the print
        // server's backend and submit_job do that): nothing can still be
        // writing it, so it is taken without the settle wait.
        if (!platform::is_sealed_file(job) && !is_settled(job, now)) continue;
        const fs::path received = received_dir(spool_);
        try {
            fs::create_directories(received);
            const std::string time = format_local_time(hooks_.wall(), JOB_TIME_FORMAT);
            const fs::path target = unique_path(received / ("job " + time + ".pdf"));
            hooks_.move(job, target);
            forget(job);
            return target;
        } catch (const fs::filesystem_error&) {
            // Still held by the writer, vanished, or the received folder is not
            // writable: the file stays a candidate and keeps its size record.
            continue;
        }
    }
    forget_vanished();
    return std::nullopt;
}

// --- DownloadWatcher ----------------------------------------------------------

DownloadWatcher::DownloadWatcher(std::vector<fs::path> folders, double settle_seconds,
                                 WatcherHooks hooks)
    : SpoolWatcher(current_folder(), settle_seconds, std::move(hooks)),
      folders_(std::move(folders)),
      started_(hooks_.wall()) {}

double DownloadWatcher::started() const {
    return std::chrono::duration<double>(started_.time_since_epoch()).count();
}

std::vector<fs::path> DownloadWatcher::candidates() {
    std::vector<fs::path> found;
    for (const fs::path& folder : folders_) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path& path = it->path();
            if (!is_job_name(path) || reported_.count(path) != 0) continue;
            std::error_code detail_ec;
            if (!it->is_regular_file(detail_ec) || detail_ec) continue;
            const auto modified = fs::last_write_time(path, detail_ec);
            if (detail_ec) continue;
            const auto modified_sys = std::chrono::file_clock::to_sys(modified);
            if (modified_sys < started_) continue;
            found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<fs::path> DownloadWatcher::claim() {
    const TimePoint now = hooks_.monotonic();
    for (const fs::path& path : candidates()) {
        if (!is_settled(path, now)) continue;
        reported_.insert(path);
        forget(path);
        return path;
    }
    forget_vanished();
    return std::nullopt;
}

// --- folders and files --------------------------------------------------------

bool prepare_spool_folder(const fs::path& spool) {
    std::error_code ec;
    if (!fs::exists(spool, ec)) {
        try {
            platform::make_private_folder(spool);
        } catch (const std::system_error&) {
            return false;  // not ours to make; the print server makes it
        }
    }
    if (auto reason = platform::shared_write_reason(spool)) {
        throw std::runtime_error("The print agent does not use the spool folder " + path_to_utf8(spool) +
                                 ": " + *reason +
                                 ", so files of other users could pass for your print jobs. Use a folder "
                                 "only you may write into (the printer's set-up gives every user one).");
    }
    return true;
}

fs::path downloads_dir() { return platform::downloads_folder(); }

std::vector<fs::path> watched_folders(const Settings& settings) {
    std::vector<fs::path> folders;
    if (settings.watch_downloads) folders.push_back(downloads_dir());
    for (const std::string& folder : settings.watch_folders) {
        if (!folder.empty()) folders.push_back(path_from_utf8(folder));
    }
    return folders;
}

bool looks_like_coc(const fs::path& path) noexcept {
    try {
        (void)parse_coc(path, OcrMode::never);
        return true;
    } catch (...) {
        return false;
    }
}

fs::path submit_job(const fs::path& file, const std::optional<fs::path>& spool,
                    std::chrono::system_clock::time_point now) {
    const fs::path folder = spool.value_or(spool_dir());
    fs::create_directories(folder);
    const std::string name =
        "submitted " + format_local_time(now, JOB_TIME_FORMAT) + " " + path_to_utf8(file.filename());
    // The copy is written under a hidden name that is never a job and only
    // then given its job name, so no watcher can take it half-written.
    static std::atomic<unsigned> serial{0};
    const fs::path part = folder / (".submitting-" + std::to_string(platform::current_process_id()) +
                                    "-" + std::to_string(serial++) + ".part");
    try {
        platform::copy_to_new_private_file(file, part);
        // An older modification time kept here is what keeps a re-copied
        // download from being reported again.
        fs::last_write_time(part, fs::last_write_time(file));
        // Complete: the agent may take it the moment it has its job name.
        platform::seal_file(part);
    } catch (const std::system_error& e) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw fs::filesystem_error(e.what(), file, part, e.code());
    }
    for (int attempt = 0;; ++attempt) {
        const fs::path target = unique_path(folder / path_from_utf8(name));
        try {
            platform::publish_file(part, target);
            return target;
        } catch (const std::system_error& e) {
            // Taken between the test and the link: choose again, a few times.
            if (e.code() == std::errc::file_exists && attempt < 100) continue;
            std::error_code ignored;
            fs::remove(part, ignored);
            throw fs::filesystem_error(e.what(), part, target, e.code());
        }
    }
}

}  // namespace kestrova::printer
