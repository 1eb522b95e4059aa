/*
 * Tests the print-spool watcher, the downloads watcher, job submission and the helpers that name
 * and find their folders. FakeClock feeds monotonic and wall time through WatcherHooks, so the
 * settle wait is exact and job names, formatted from the wall clock with JOB_TIME_FORMAT, can be
 * worked out in advance. Some tests replace hooks.move so that a move throws or finds its file
 * gone. SpoolWatcher::claim moves at most one settled job per call into received_dir and returns
 * its new path. DownloadWatcher::claim only reports a path and leaves the file where it is. A file
 * sealed by seal_file or submit_job skips the settle wait.
 */
#include "core/printer/spool.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/handover.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_files.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::printer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrova::testing::read_file;
using kestrova::testing::ScopedEnv;
using kestrova::testing::TempDir;
using kestrova::testing::write_file;

// Time that moves only when a test says so. The wall clock starts at a fixed
// local moment so that job names are known in advance.
struct FakeClock {
    // Starts at the steady clock's zero point and moves only by advance or by direct assignment,
    // so any settle time is measured from a known start.
    std::chrono::steady_clock::time_point mono{};
    // Read once when the clock is made; after that only advance moves it, so every job name within
    // one test is predictable.
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();

    // Both clocks move by the same step. For example, advance(1.4) then advance(0.1) adds 1.5 s,
    // just enough for a 1.5 s settle time.
    void advance(double seconds) {
        const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
        mono += step;
        wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    }
    // The lambdas capture this, so the FakeClock must outlive every watcher given these hooks.
    WatcherHooks hooks() {
        WatcherHooks h;
        h.monotonic = [this] { return mono; };
        h.wall = [this] { return wall; };
        return h;
    }
    // The name claim gives a job moved at the current wall time. A variant such as " (2)" goes
    // before ".pdf", as unique_path numbers taken names.
    std::string job_name(const char* variant = "") const {
        return "job " + format_local_time(wall, JOB_TIME_FORMAT) + variant + ".pdf";
    }
};

// Keeps the given order, so tests also check the order in which watchers list files.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

// --- settle rule --------------------------------------------------------------

// One look of the watcher: first the clock moves to `at` seconds after the
// start, then print.pdf is rewritten with `size` bytes when given, then claim().
struct Look {
    // Absolute seconds since the watcher's start, not a step from the previous look.
    double at;
    // When empty, the file is left as it is for this look.
    std::optional<std::size_t> size;
    bool claimed;
};

struct SettleCase {
    const char* name;
    std::vector<Look> looks;
};

// From the cases, a job is claimed when a look sees the same non-zero size that an earlier look
// saw at least the settle time before, with the bound inclusive (0.999 s no, 1.0 s yes). In the
// growth case, the new size is seen at 0.9, so 1.5 is too early and 1.9 = 0.9 + 1.0 claims it.
TEST(spool_watcher, claims_a_job_only_after_its_non_zero_size_held_for_the_settle_time) {
    const std::vector<SettleCase> cases = {
        {"first look never claims, even of an old file",
         {{0, 100, false}, {0.999, {}, false}, {1.0, {}, true}}},
        {"zero-byte file is never claimed",
         {{0, 0, false}, {1, {}, false}, {2, {}, false}, {1000, {}, false}}},
        {"zero bytes then content waits from the look that saw the content",
         {{0, 0, false}, {5, 10, false}, {5.5, {}, false}, {6, {}, true}}},
        {"growth restarts the wait from the look that saw the new size",
         {{0, 10, false}, {0.9, 20, false}, {1.5, {}, false}, {1.9, {}, true}}},
        {"shrinking counts as a change too",
         {{0, 50, false}, {1.0, 40, false}, {1.99, {}, false}, {2.0, {}, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir spool;
        FakeClock clock;
        const auto start = clock.mono;
        // Made before the file exists, so the first look in each case is also the watcher's first
        // sight of the job.
        SpoolWatcher watcher(spool.path(), 1.0, clock.hooks());
        const fs::path job = port_file(spool.path());
        std::size_t last_size = 0;
        for (const Look& look : c.looks) {
            SCOPED_TRACE("look at " + std::to_string(look.at));
            // Only the monotonic clock is set; wall time never moves in this test, so
            // clock.job_name() stays the expected name at every look.
            clock.mono = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(look.at));
            if (look.size) {
                write_file(job, std::string(*look.size, 'x'));
                last_size = *look.size;
            }
            const auto claimed = watcher.claim();
            EXPECT_EQ(claimed.has_value(), look.claimed);
            if (claimed) {
                EXPECT_EQ(*claimed, received_dir(spool.path()) / clock.job_name());
                EXPECT_FALSE(fs::exists(job));
                // The claimed file has the size last written, so it was moved, not rewritten or
                // cut.
                EXPECT_EQ(fs::file_size(*claimed), last_size);
            }
        }
    }
}

// --- files handed over whole -------------------------------------------------

// A writer that still holds its file open, as a spooler or a copy writing in
// place does; closed when the test is done with it.
struct OpenWriter {
    // -1 means nothing to close; the cases that return OpenWriter() hold no descriptor.
    int fd = -1;
    OpenWriter() = default;
    OpenWriter(const fs::path& path, mode_t mode, const std::string& first_part) {
        // O_EXCL makes the test fail if the file already exists. The mode applies only on
        // creation, so even with 0400 this descriptor can still write.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::write(fd, first_part.data(), first_part.size()), static_cast<ssize_t>(first_part.size()));
    }
    OpenWriter(OpenWriter&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    // Swapping hands the old descriptor to the moved-from object, whose destructor closes it.
    OpenWriter& operator=(OpenWriter&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~OpenWriter() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A job that reaches the spool folder whole under its name and sealed (the
// backend links it in, submit_job publishes it) is taken at the first look;
// any file that may still be written in place waits for the settle rule, and
// is taken then: none is lost.
TEST(spool_watcher, a_sealed_job_is_claimed_at_once_and_one_that_may_still_be_written_waits) {
    struct Case {
        const char* name;
        // Puts "job.pdf" (or a submitted copy) into the spool folder; may hand
        // back the writer that still holds it open.
        std::function<OpenWriter(const fs::path& spool, const fs::path& elsewhere)> arrive;
        // Whether the very first claim, with no time passed, must take the job.
        bool at_once;
    };
    const std::vector<Case> cases = {
        {"sealed elsewhere, then linked in (the print server's backend)",
         [](const fs::path& spool, const fs::path& elsewhere) {
             write_file(elsewhere / "staged", "%PDF-1.7 whole");
             platform::seal_file(elsewhere / "staged");
             // The hard link shares the sealed file's inode, so the mode set on the staged name is
             // seen through the spool name.
             fs::create_hard_link(elsewhere / "staged", spool / "job.pdf");
             return OpenWriter();
         },
         true},
        {"sealed elsewhere, then renamed in",
         [](const fs::path& spool, const fs::path& elsewhere) {
             write_file(elsewhere / "staged", "%PDF-1.7 whole");
             platform::seal_file(elsewhere / "staged");
             fs::rename(elsewhere / "staged", spool / "job.pdf");
             return OpenWriter();
         },
         true},
        {"submitted",
         [](const fs::path& spool, const fs::path& elsewhere) {
             write_file(elsewhere / "mine.pdf", "%PDF-1.7 whole");
             submit_job(elsewhere / "mine.pdf", spool);
             return OpenWriter();
         },
         true},
        {"written in place, its writer still at work",
         [](const fs::path& spool, const fs::path&) { return OpenWriter(spool / "job.pdf", 0600, "%PDF-1.7 half"); },
         false},
        {"read-only from the start but its writer still at work (a copy of a read-only file)",
         [](const fs::path& spool, const fs::path&) { return OpenWriter(spool / "job.pdf", 0400, "%PDF-1.7 half"); },
         false},
        {"written in place and closed, still writable",
         [](const fs::path& spool, const fs::path&) {
             write_file(spool / "job.pdf", "%PDF-1.7 whole");
             return OpenWriter();
         },
         false},
        {"read-only for everyone (0444), which is no seal of ours",
         [](const fs::path& spool, const fs::path&) {
             write_file(spool / "job.pdf", "%PDF-1.7 whole");
             // The seal is exactly owner_read, as the sealing test shows, so read permission for
             // group and others does not count as one.
             fs::permissions(spool / "job.pdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return OpenWriter();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir spool, elsewhere;
        FakeClock clock;
        SpoolWatcher watcher(spool.path(), 1.0, clock.hooks());
        // The watcher exists before the file arrives, so the claim below is its first look at it.
        OpenWriter writer = c.arrive(spool.path(), elsewhere.path());
        const auto first = watcher.claim();
        EXPECT_EQ(first.has_value(), c.at_once);
        if (first) {
            EXPECT_EQ(*first, received_dir(spool.path()) / clock.job_name());
            EXPECT_EQ(read_file(*first), "%PDF-1.7 whole");
            continue;
        }
        // Closing first and then waiting one settle time must always end in a claim; "lost" means
        // the job was never taken.
        writer.close();
        clock.advance(1.0);
        EXPECT_TRUE(watcher.claim()) << "lost";
    }
}

// A sealed file must be a regular file, not a link or a FIFO, must not be empty, must have exactly
// owner_read, and must have no writer still holding it open. seal_file throws for a missing file
// and refuses to act through a symlink.
TEST(is_sealed_file, needs_the_owners_read_only_mode_content_and_no_writer) {
    TempDir dir;
    write_file(dir / "sealed", "whole");
    platform::seal_file(dir / "sealed");
    EXPECT_TRUE(platform::is_sealed_file(dir / "sealed"));
    EXPECT_EQ(fs::status(dir / "sealed").permissions() & fs::perms::all, fs::perms::owner_read);

    write_file(dir / "empty", "");
    platform::seal_file(dir / "empty");
    fs::create_symlink(dir / "sealed", dir / "link");
    ::mkfifo((dir / "fifo").c_str(), 0400);
    for (const char* name : {"empty", "link", "fifo", "missing"}) {
        EXPECT_FALSE(platform::is_sealed_file(dir / name)) << name;
    }
    EXPECT_THROW(platform::seal_file(dir / "missing"), std::system_error);
    EXPECT_THROW(platform::seal_file(dir / "link"), std::system_error);  // never through a link

    // A writer that opened it before it was made read-only still counts.
    OpenWriter late(dir / "late", 0600, "part");
    platform::seal_file(dir / "late");
    // The mode is already read-only, but the descriptor opened before the seal can still write, so
    // the file is not sealed until that descriptor closes.
    EXPECT_FALSE(platform::is_sealed_file(dir / "late"));
    late.close();
    EXPECT_TRUE(platform::is_sealed_file(dir / "late"));
}

// a.pdf sorts first, and while its move throws, claim goes on to b.pdf in the same call. Once
// a.pdf can be moved, it is taken at the same moment without a new settle wait. It gets the " (2)"
// name because b.pdf took the plain name for that second.
TEST(spool_watcher, failed_move_does_not_block_others_and_is_retried_without_a_new_wait) {
    TempDir spool;
    FakeClock clock;
    write_file(spool / "a.pdf", "first");
    write_file(spool / "b.pdf", "second");
    bool refuse_a = true;
    WatcherHooks hooks = clock.hooks();
    hooks.move = [&](const fs::path& from, const fs::path& to) {
        if (refuse_a && from.filename() == "a.pdf") {
            throw fs::filesystem_error("held by the spooler", from, to,
                                       std::make_error_code(std::errc::permission_denied));
        }
        fs::rename(from, to);
    };
    SpoolWatcher watcher(spool.path(), 1.0, hooks);

    // The first look only records sizes; nothing has settled yet.
    EXPECT_FALSE(watcher.claim());
    clock.advance(1.0);
    const auto b = watcher.claim();  // a.pdf comes first but cannot be moved
    ASSERT_TRUE(b);
    EXPECT_EQ(read_file(*b), "second");
    EXPECT_TRUE(fs::exists(spool / "a.pdf"));

    refuse_a = false;  // released; same moment, so no new settle wait is allowed
    const auto a = watcher.claim();
    ASSERT_TRUE(a);
    EXPECT_EQ(read_file(*a), "first");
    EXPECT_EQ(a->filename().string(), clock.job_name(" (2)"));
}

// Each claim call takes a single job, in path order. Both moves happen in the same second, so the
// second job gets the numbered name, and a third call finds nothing.
TEST(spool_watcher, two_jobs_in_one_second_get_the_numbered_variant) {
    TempDir spool;
    FakeClock clock;
    write_file(spool / "print.pdf", "printed");
    write_file(spool / "submitted x.pdf", "submitted");
    SpoolWatcher watcher(spool.path(), 1.0, clock.hooks());
    EXPECT_FALSE(watcher.claim());
    clock.advance(2.0);
    const auto first = watcher.claim();
    const auto second = watcher.claim();
    EXPECT_FALSE(watcher.claim());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename().string(), clock.job_name());
    EXPECT_EQ(second->filename().string(), clock.job_name(" (2)"));
    EXPECT_EQ(read_file(*first), "printed");  // sorted by path: "print.pdf" < "submitted x.pdf"
    EXPECT_EQ(read_file(*second), "submitted");
}

// Jobs are regular files directly in the spool folder whose extension is ".pdf" in any case. A
// bare "pdf", a folder named "folder.pdf" and anything inside "received" are left out. The list is
// sorted by name, so "letter.PDF" comes before "print.pdf".
TEST(spool_watcher, only_pdf_files_directly_in_the_folder_are_jobs) {
    TempDir spool;
    for (const char* name : {"print.pdf", "letter.PDF", "notes.txt", "agent.lock", "pdf",
                             ".tmp-job", "received/job old.pdf"}) {
        fs::create_directories((spool / name).parent_path());
        write_file(spool / name, "data");
    }
    fs::create_directories(spool / "folder.pdf");
    FakeClock clock;
    SpoolWatcher watcher(spool.path(), 1.0, clock.hooks());
    EXPECT_EQ(names(watcher.candidates()), (std::vector<std::string>{"letter.PDF", "print.pdf"}));

    // The first look only records sizes; after one settle time the two PDFs are claimed, one per
    // call.
    watcher.claim();
    clock.advance(1.0);
    EXPECT_TRUE(watcher.claim());
    EXPECT_TRUE(watcher.claim());
    EXPECT_FALSE(watcher.claim());
    EXPECT_EQ(read_file(spool / "notes.txt"), "data");
    EXPECT_TRUE(fs::exists(spool / "agent.lock"));
    EXPECT_TRUE(fs::exists(spool / "received/job old.pdf"));
}

// Another user's file in a spool folder is not this user's job: never claimed,
// never moved into this user's received folder.
TEST(spool_watcher, a_file_of_another_user_is_not_a_job) {
    if (geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    TempDir spool;
    write_file(spool / "mine.pdf", "data");
    write_file(spool / "theirs.pdf", "data");
    ASSERT_EQ(::chown((spool / "theirs.pdf").c_str(), 61234, 61234), 0);
    ASSERT_EQ(::chmod((spool / "theirs.pdf").c_str(), 0600), 0);
    fs::create_symlink(spool / "mine.pdf", spool / "link.pdf");
    FakeClock clock;
    SpoolWatcher watcher(spool.path(), 1.0, clock.hooks());
    EXPECT_EQ(names(watcher.candidates()), std::vector<std::string>{"mine.pdf"});
    // Given once, for the agent to say once.
    EXPECT_EQ(names(watcher.take_foreign_files()), (std::vector<std::string>{"link.pdf", "theirs.pdf"}));
    watcher.candidates();
    EXPECT_TRUE(watcher.take_foreign_files().empty());
    watcher.claim();
    clock.advance(1.0);
    EXPECT_TRUE(watcher.claim());
    EXPECT_FALSE(watcher.claim());
    EXPECT_TRUE(fs::exists(spool / "theirs.pdf"));
}

// A new folder and any missing parents are made, and the folder gets mode 0700. When the folder
// cannot be made, the result is false rather than an error; root skips that check because it can
// write into the read-only parent. A world-writable folder is refused with the message below.
TEST(prepare_spool_folder, makes_a_private_folder_and_refuses_one_others_may_write_into) {
    TempDir tmp;
    EXPECT_TRUE(prepare_spool_folder(tmp / "new" / "spool"));
    EXPECT_EQ(fs::status(tmp / "new" / "spool").permissions() & fs::perms::all, fs::perms::owner_all);
    // A folder only someone else can make (the printer makes each user's):
    // nothing to watch yet.
    fs::create_directories(tmp / "locked");
    fs::permissions(tmp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() != 0) {
        EXPECT_FALSE(prepare_spool_folder(tmp / "locked" / "me"));
    }

    fs::create_directories(tmp / "shared");
    fs::permissions(tmp / "shared", fs::perms::all);
    EXPECT_THROW_MSG(prepare_spool_folder(tmp / "shared"), std::runtime_error,
                     "The print agent does not use the spool folder " + (tmp / "shared").string() +
                         ": every user may write into it, so files of other users could pass for your "
                         "print jobs. Use a folder only you may write into (the printer's set-up gives "
                         "every user one).");
    fs::permissions(tmp / "shared", fs::perms::owner_all | fs::perms::group_all);
    if (geteuid() == 0) {
        // Group-writable is fine for the user's own group (root's here), not
        // for a group others are in.
        EXPECT_TRUE(prepare_spool_folder(tmp / "shared"));
        ASSERT_EQ(::chown((tmp / "shared").c_str(), 0, 61234), 0);
        EXPECT_THROW(prepare_spool_folder(tmp / "shared"), std::runtime_error);
        fs::permissions(tmp / "shared", fs::perms::owner_all);
        ASSERT_EQ(::chown((tmp / "shared").c_str(), 61234, 61234), 0);
        EXPECT_THROW(prepare_spool_folder(tmp / "shared"), std::runtime_error);
    }
}

// Neither a missing spool folder nor a file in its place throws; both give no candidates and no
// claims, even with a zero settle time.
TEST(spool_watcher, bad_spool_folders_give_no_jobs_and_never_lose_one) {
    TempDir tmp;
    FakeClock clock;
    {
        SCOPED_TRACE("missing folder");
        SpoolWatcher watcher(tmp / "missing", 0.0, clock.hooks());
        EXPECT_TRUE(watcher.candidates().empty());
        EXPECT_FALSE(watcher.claim());
    }
    {
        SCOPED_TRACE("a file where the folder should be");
        write_file(tmp / "not-a-folder", "x");
        SpoolWatcher watcher(tmp / "not-a-folder", 0.0, clock.hooks());
        EXPECT_TRUE(watcher.candidates().empty());
        EXPECT_FALSE(watcher.claim());
    }
    {
        // When "received" cannot be made as a folder, claim keeps returning nothing, even after
        // the wait, and the job stays in place unchanged.
        SCOPED_TRACE("received folder cannot be made");
        const fs::path spool = tmp / "blocked";
        fs::create_directories(spool);
        write_file(spool / "received", "a file, not a folder");
        write_file(spool / "print.pdf", "job");
        SpoolWatcher watcher(spool, 1.0, clock.hooks());
        EXPECT_FALSE(watcher.claim());
        clock.advance(5);
        EXPECT_FALSE(watcher.claim());
        EXPECT_EQ(read_file(spool / "print.pdf"), "job");
    }
}

// The replaced move deletes a.pdf before renaming it, so the rename fails. claim skips that job
// and still returns b.pdf in the same call, and only one file reaches received.
TEST(spool_watcher, job_that_vanishes_before_its_move_is_skipped) {
    TempDir spool;
    FakeClock clock;
    write_file(spool / "a.pdf", "gone soon");
    write_file(spool / "b.pdf", "stays");
    WatcherHooks hooks = clock.hooks();
    hooks.move = [](const fs::path& from, const fs::path& to) {
        if (from.filename() == "a.pdf") fs::remove(from);  // taken by someone else
        fs::rename(from, to);
    };
    SpoolWatcher watcher(spool.path(), 1.0, hooks);
    EXPECT_FALSE(watcher.claim());
    clock.advance(1);
    const auto claimed = watcher.claim();
    ASSERT_TRUE(claimed);
    EXPECT_EQ(read_file(*claimed), "stays");
    EXPECT_FALSE(watcher.claim());
    EXPECT_EQ(
        std::distance(fs::directory_iterator(received_dir(spool.path())), fs::directory_iterator()),
        1);
}

// --- names and folders --------------------------------------------------------

TEST(unique_path, numbers_taken_names_from_two_upwards) {
    TempDir dir;
    EXPECT_EQ(unique_path(dir / "report.pdf"), dir / "report.pdf");
    write_file(dir / "report.pdf", "");
    EXPECT_EQ(unique_path(dir / "report.pdf"), dir / "report (2).pdf");
    write_file(dir / "report (2).pdf", "");
    EXPECT_EQ(unique_path(dir / "report.pdf"), dir / "report (3).pdf");
    // Only the last extension is the suffix; no extension means none.
    write_file(dir / "job 1.tar.gz", "");
    EXPECT_EQ(unique_path(dir / "job 1.tar.gz"), dir / "job 1.tar (2).gz");
    fs::create_directories(dir / "notes");
    EXPECT_EQ(unique_path(dir / "notes"), dir / "notes (2)");
}

// Numbering stops at 9999. When every variant is taken, the error is file_exists, naming the
// requested path rather than the last variant tried.
TEST(unique_path, fails_with_file_exists_when_every_variant_is_taken) {
    TempDir dir;
    write_file(dir / "full.pdf", "");
    for (int n = 2; n <= 9999; ++n) write_file(dir / ("full (" + std::to_string(n) + ").pdf"), "");
    try {
        unique_path(dir / "full.pdf");
        FAIL() << "expected a file-exists error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
        EXPECT_EQ(e.path1(), dir / "full.pdf");
    }
}

// From the cases: letter case is ignored, a space and an underscore match each other, and anything
// after a "/" is ignored. A trailing blank, a leading "/" or an extra suffix makes a different
// printer.
TEST(printer_names, is_virtual_printer_ignores_letter_case_and_instances) {
    // The print server's queue names ignore letter case, and "queue/instance"
    // prints on the queue: each of these would feed a copy back into the spool.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Tarvik Kestrova", true},   {"Tarvik_Kestrova", true},      {"", false},
        {"tarvik kestrova", true},   {"TARVIK_KESTROVA", true},      {"Tarvik_Kestrova/x", true},
        {"tarvik_kestrova/", true},  {"Tarvik Kestrova ", false},    {"Office Printer", false},
        {"/Tarvik_Kestrova", false}, {"Tarvik_Kestrova_2", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(is_virtual_printer(name), expected) << '"' << name << '"';
    }
}

// A non-empty SPOOL_DIR_ENV is used as it stands, and an empty value acts as if it were unset.
// port_file and received_dir also accept an explicit folder and build their paths from it.
TEST(spool_dir, environment_overrides_and_empty_value_falls_back_to_the_default) {
    TempDir tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.path().string());
    {
        ScopedEnv spool(SPOOL_DIR_ENV, (tmp / "my spool").string());
        EXPECT_EQ(spool_dir(), tmp / "my spool");
        EXPECT_EQ(port_file(), tmp / "my spool" / "print.pdf");
        EXPECT_EQ(received_dir(), tmp / "my spool" / "received");
    }
    ScopedEnv spool(SPOOL_DIR_ENV, std::string());
    // Each user has a folder of their own in the printer's spool folder.
    const fs::path expected = fs::is_directory(LINUX_SYSTEM_SPOOL)
                                  ? fs::path(LINUX_SYSTEM_SPOOL) / platform::account_name()
                                  : tmp / "Tarvik Kestrova" / "spool";
    EXPECT_EQ(spool_dir(), expected);
    EXPECT_EQ(port_file(tmp / "x"), tmp / "x" / "print.pdf");
    EXPECT_EQ(received_dir(tmp / "x"), tmp / "x" / "received");
}

// The file is read from XDG_CONFIG_HOME/user-dirs.dirs. The XDG_DOWNLOAD_DIR line must start at
// the first column, and the first such line wins. Blanks and quotes around the value are stripped,
// $HOME and ${VAR} are expanded, and an unknown variable is kept as written.
TEST(downloads_dir, reads_the_user_dirs_file_and_falls_back_to_home_downloads) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string expected;  // "~" stands for the home folder
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "~/Downloads"},
        {"no download line", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "~/Downloads"},
        {"quoted with $HOME",
         "# "
         "comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         "~/Téléchargements"},
        {"blanks around, first line wins, other variables expanded",
         "XDG_DOWNLOAD_DIR=  \"${KESTROVA_TEST_DL}/dl\"  \nXDG_DOWNLOAD_DIR=\"/second\"\n",
         "/srv/x/dl"},
        {"unknown variable kept, absolute path", "XDG_DOWNLOAD_DIR=/data/$NO_SUCH_VAR_KT/d\n",
         "/data/$NO_SUCH_VAR_KT/d"},
        {"line that only starts alike is not taken", " XDG_DOWNLOAD_DIR=/x\n", "~/Downloads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        ScopedEnv home_env("HOME", home.path().string());
        ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").string());
        ScopedEnv extra("KESTROVA_TEST_DL", std::string("/srv/x"));
        if (c.file) {
            fs::create_directories(home / "cfg");
            write_file(home / "cfg" / "user-dirs.dirs", *c.file);
        }
        std::string expected = c.expected;
        // A leading "~" in the expected value is replaced by this case's temporary home folder.
        if (expected.rfind("~", 0) == 0) expected = home.path().string() + expected.substr(1);
        EXPECT_EQ(downloads_dir(), fs::path(expected));
    }
}

// Empty entries are dropped while duplicates and order are kept, and the downloads folder goes
// first when watch_downloads is set. With no user-dirs file, that folder falls back to
// HOME/Downloads.
TEST(watched_folders, downloads_first_then_non_empty_settings_entries_with_duplicates) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (home / "none").string());
    Settings settings;
    settings.watch_folders = {"/a", "", "/b", "/a"};
    EXPECT_EQ(watched_folders(settings), (std::vector<fs::path>{"/a", "/b", "/a"}));
    settings.watch_downloads = true;
    EXPECT_EQ(watched_folders(settings),
              (std::vector<fs::path>{home / "Downloads", "/a", "/b", "/a"}));
}

// --- download watcher ---------------------------------------------------------

void set_modified(const fs::path& path, std::chrono::system_clock::time_point when) {
    // file_clock and system_clock differ, so the time is converted before it is set.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// A missing folder in the list is tolerated. Only PDFs modified at or after the start count, so
// old.pdf (10 s before) and copied.pdf (1 s before) never show. ".crdownload" is not a PDF
// extension. Candidates follow the order of the folder list.
TEST(download_watcher, reports_each_new_settled_pdf_once_and_never_moves_it) {
    TempDir one, two;
    FakeClock clock;
    write_file(one / "old.pdf", "before start");
    set_modified(one / "old.pdf", clock.wall - 10s);
    DownloadWatcher watcher({one.path(), one / "missing", two.path()}, 1.5, clock.hooks());
    // started() is the wall time at construction, in seconds since the epoch as a double.
    EXPECT_DOUBLE_EQ(watcher.started(),
                     std::chrono::duration<double>(clock.wall.time_since_epoch()).count());
    EXPECT_DOUBLE_EQ(watcher.settle_seconds(), 1.5);

    write_file(two / "b.pdf", "new");
    write_file(one / "c.PDF", "new too");
    write_file(one / "d.pdf.crdownload", "unfinished");
    write_file(one / "copied.pdf", "copied with its old time");
    for (const char* name : {"b.pdf", "c.PDF", "d.pdf.crdownload"}) {
        set_modified((fs::exists(one / name) ? one / name : two / name), clock.wall);
    }
    set_modified(one / "copied.pdf", clock.wall - 1s);

    EXPECT_EQ(names(watcher.candidates()), (std::vector<std::string>{"c.PDF", "b.pdf"}));
    EXPECT_FALSE(watcher.claim());
    // 1.4 s is short of the 1.5 s settle time, and the next 0.1 s reaches it exactly.
    clock.advance(1.4);
    EXPECT_FALSE(watcher.claim());
    clock.advance(0.1);
    EXPECT_EQ(watcher.claim(), one / "c.PDF");
    EXPECT_EQ(watcher.claim(), two / "b.pdf");
    EXPECT_FALSE(watcher.claim());
    EXPECT_EQ(read_file(one / "c.PDF"), "new too");  // left in place, untouched

    // Deleted and downloaded again under the same name: not reported again.
    fs::remove(one / "c.PDF");
    write_file(one / "c.PDF", "again");
    const auto redownloaded = clock.wall;
    set_modified(one / "c.PDF", redownloaded);
    clock.advance(5);
    EXPECT_FALSE(watcher.claim());
    clock.advance(5);
    EXPECT_FALSE(watcher.claim());
    EXPECT_TRUE(watcher.candidates().empty());

    // A watcher made anew (here: at the moment of that download) sees it.
    clock.wall = redownloaded;
    // A watcher whose start equals the file's modification time lists it, so "at or after the
    // start" includes the start itself.
    DownloadWatcher fresh({one.path()}, 1.5, clock.hooks());
    EXPECT_EQ(names(fresh.candidates()), (std::vector<std::string>{"c.PDF"}));
}

// --- certificates and submission ----------------------------------------------

TEST(looks_like_coc, true_only_for_a_certificate_read_from_its_text) {
    // Only a certificate whose text can be read counts. An image-only render, a non-PDF, a file
    // cut at 400 bytes, a missing file and a folder all give false rather than an error.
    TempDir dir;
    testing::write_coc(testing::sample_coc(), dir / "coc.pdf");
    EXPECT_TRUE(looks_like_coc(dir / "coc.pdf"));

    testing::CocFixture image = testing::sample_coc();
    image.render = testing::Render::image;  // would need OCR
    testing::write_coc(image, dir / "scan.pdf");
    write_file(dir / "not.pdf", "plain text, not a PDF");
    write_file(dir / "truncated.pdf", read_file(dir / "coc.pdf").substr(0, 400));
    for (const char* name : {"scan.pdf", "not.pdf", "truncated.pdf", "missing.pdf"}) {
        EXPECT_FALSE(looks_like_coc(dir / name)) << name;
    }
    EXPECT_FALSE(looks_like_coc(dir.path()));  // a folder
}

TEST(submit_job, copies_with_time_kept_under_a_unique_submitted_name) {
    TempDir dir;
    FakeClock clock;
    write_file(dir / "my coc.pdf", "content");
    // Two days back, so an equal time on the copy shows the time was carried over and not set at
    // copy time.
    const auto old = std::chrono::system_clock::now() - 48h;
    set_modified(dir / "my coc.pdf", old);
    const fs::path spool = dir / "new" / "spool";

    const fs::path first = submit_job(dir / "my coc.pdf", spool, clock.wall);
    const fs::path second = submit_job(dir / "my coc.pdf", spool, clock.wall);
    // The name is "submitted", the wall time and the source's stem, and a second copy at the same
    // moment is numbered.
    const std::string stem =
        "submitted " + format_local_time(clock.wall, JOB_TIME_FORMAT) + " my coc";
    EXPECT_EQ(first, spool / (stem + ".pdf"));
    EXPECT_EQ(second, spool / (stem + " (2).pdf"));
    EXPECT_EQ(read_file(first), "content");
    EXPECT_EQ(fs::last_write_time(first), fs::last_write_time(dir / "my coc.pdf"));
    // Private to the user and sealed, and nothing but the two copies left in
    // the folder (the hidden name it was written under is gone).
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read);
    EXPECT_TRUE(platform::is_sealed_file(first));
    EXPECT_EQ(std::distance(fs::directory_iterator(spool), fs::directory_iterator()), 2);
    EXPECT_EQ(read_file(dir / "my coc.pdf"), "content");

    {
        ScopedEnv env(SPOOL_DIR_ENV, (dir / "env spool").string());
        EXPECT_EQ(submit_job(dir / "my coc.pdf").parent_path(), dir / "env spool");
    }
    // A missing source, or a spool path under a regular file that cannot become a folder, throws
    // filesystem_error.
    EXPECT_THROW(submit_job(dir / "missing.pdf", spool), fs::filesystem_error);
    write_file(dir / "file", "");
    EXPECT_THROW(submit_job(dir / "my coc.pdf", dir / "file" / "spool"), fs::filesystem_error);
}

}  // namespace
}  // namespace kestrova::printer
