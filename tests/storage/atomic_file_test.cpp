// The window and the print agent share the per-user files, so the writer must
// never let one see half a file and must never leave a save half done. These
// tests pin that contract on the writer itself; the customer and settings tests
// check that their saves keep the old file when the writer fails.

#include "core/storage/atomic_file.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/unwritten_pipe.hpp"

namespace kestrova::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The error that `action` throws, for checks of its code and paths; absent when
// it throws nothing.
std::optional<fs::filesystem_error> filesystem_error_of(auto&& action) {
    try {
        action();
    } catch (const fs::filesystem_error& error) {
        return error;
    }
    return std::nullopt;
}

fs::path temporary_of(const fs::path& path) { return fs::path(path) += ".tmp"; }

// Makes every write use temporary_of(path), so that a test can put something
// at the name in advance, and restores the random names afterwards.
class FixedTemporaryName {
  public:
    FixedTemporaryName() : previous_(detail::set_temporary_namer(temporary_of)) {}
    ~FixedTemporaryName() { detail::set_temporary_namer(previous_); }

  private:
    detail::TemporaryNamer previous_;
};

// The error of reading `path`: its code and its path.
void expect_read_error(const fs::path& path, std::errc code) {
    SCOPED_TRACE(path.string());
    const auto error = filesystem_error_of([&] { read_whole_file(path); });
    ASSERT_TRUE(error) << "read without an error";
    EXPECT_EQ(error->code(), std::make_error_code(code));
    EXPECT_EQ(error->path1(), path);
}

TEST(read_whole_file, failures_carry_the_path_and_the_systems_reason) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    expect_read_error(dir / "missing", std::errc::no_such_file_or_directory);
    expect_read_error(dir / "folder", std::errc::is_a_directory);
    // Opening a pipe that has no writer would block an ordinary reader forever.
    const testing::UnwrittenPipe pipe(dir.path());
    expect_read_error(pipe.path(), std::errc::not_supported);
}

TEST(write_file_atomically, round_trips_any_bytes_through_read_whole_file) {
    TempDir dir;
    std::string binary;  // every byte value, NULs included, over several read buffers
    for (int i = 0; i < 300000; ++i) binary += static_cast<char>(i * 7 % 256);
    for (const std::string& bytes : {std::string(), std::string("{}\n"), binary}) {
        write_file_atomically(dir / "data", bytes);
        EXPECT_EQ(read_whole_file(dir / "data"), bytes) << bytes.size() << " bytes";
    }
}

TEST(write_file_atomically, replaces_the_file_whole_instead_of_rewriting_it) {
    TempDir dir;
    const fs::path path = dir / "customers.json";
    const std::string old_bytes(5000, 'o');
    write_file(path, old_bytes);
    // A second name for the old file: a reader that opened it before the save
    // keeps seeing it whole, because the new bytes go to a different file.
    fs::create_hard_link(path, dir / "reader-view.json");
    write_file_atomically(path, "new");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(read_file(dir / "reader-view.json"), old_bytes);
    // Nothing but the file and its second name: no temporary file stays.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Two writers of one file at once each write a temporary file of their own:
// the file is always one writer's bytes, whole. The reader reads as the
// window and the agent do, through read_whole_file, which on Windows never
// keeps a writer from replacing the file and waits out a replace under way.
TEST(write_file_atomically, two_writers_at_once_never_mix) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    const std::string a(200000, 'a');
    const std::string b(100000, 'b');
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& bytes) {
        for (int i = 0; i < 50; ++i) {
            try {
                write_file_atomically(path, bytes);
            } catch (const fs::filesystem_error&) {
                ++failures;
            }
        }
    };
    write_file(path, "");
    std::thread first(writer, a);
    std::thread second(writer, b);
    for (int i = 0; i < 200; ++i) {
        const std::string seen = read_whole_file(path);
        EXPECT_TRUE(seen.empty() || seen == a || seen == b) << seen.size();
    }
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string last = read_file(path);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(write_file_atomically, a_new_file_is_private_and_an_existing_one_keeps_its_bits) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits are POSIX: a Windows file takes its folder's access list";
#else
    TempDir dir;
    write_file_atomically(dir / "new.json", "x");
    EXPECT_EQ(fs::status(dir / "new.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A private file and a group-shared one; the process's umask would change
    // either on a freshly made file.
    struct Case {
        const char* name;
        fs::perms mode;
    };
    const Case cases[] = {
        {"0600", fs::perms::owner_read | fs::perms::owner_write},
        {"0664", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::group_write | fs::perms::others_read},
    };
    for (const auto& [name, mode] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = dir / "settings.json";
        write_file(path, "old");
        fs::permissions(path, mode);
        write_file_atomically(path, "new");
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(read_file(path), "new");
        fs::remove(path);
    }
#endif
}

TEST(write_file_atomically, creates_missing_folders_unless_told_to_fail) {
    TempDir dir;
    const fs::path path = dir / "a" / "b" / "list.json";
    const auto error =
        filesystem_error_of([&] { write_file_atomically(path, "x", MissingFolders::fail); });
    ASSERT_TRUE(error) << "written without its folder";
    EXPECT_EQ(error->code(), std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_TRUE(fs::is_empty(dir.path()));

    write_file_atomically(path, "x");
    EXPECT_EQ(read_file(path), "x");
    // The file alone: its temporary file, whatever it was called, is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(write_file_atomically,
     a_target_that_cannot_be_replaced_keeps_it_and_leaves_no_temporary_file) {
    TempDir dir;
    const FixedTemporaryName fixed;
    // A folder in the target's place: the temporary file is written whole, then
    // the rename fails.
    const fs::path path = dir / "settings.json";
    fs::create_directory(path);
    write_file(path / "inside", "kept");
    const auto error = filesystem_error_of([&] { write_file_atomically(path, "new"); });
    ASSERT_TRUE(error) << "a folder was replaced";
    EXPECT_EQ(read_file(path / "inside"), "kept");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary_of(path))));
}

// Whatever another user put at the temporary name (a link, a file, a second
// name of another file, a FIFO that would never let a writer go on) is refused
// at once, left as it is, and the target keeps its old bytes.
void expect_planted_refused(
    const std::function<void(const fs::path& tmp, const fs::path& elsewhere)>& plant) {
    TempDir dir;
    const FixedTemporaryName fixed;
    const fs::path path = dir / "customers.json";
    const fs::path tmp = temporary_of(path);
    write_file(path, "old");
    write_file(dir / "elsewhere", "not ours");
    plant(tmp, dir / "elsewhere");
    const auto error = filesystem_error_of([&] { write_file_atomically(path, "new"); });
    ASSERT_TRUE(error) << "written into what was planted";
    EXPECT_EQ(error->path1(), tmp);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(read_file(dir / "elsewhere"), "not ours");
    EXPECT_TRUE(fs::exists(fs::symlink_status(tmp)));  // not ours to remove
}

TEST(write_file_atomically, a_file_at_the_temporary_name_is_refused_not_written) {
    {
        SCOPED_TRACE("file");
        expect_planted_refused(
            [](const fs::path& tmp, const fs::path&) { write_file(tmp, "theirs"); });
    }
    {
        SCOPED_TRACE("hard link");
        expect_planted_refused([](const fs::path& tmp, const fs::path& elsewhere) {
            fs::create_hard_link(elsewhere, tmp);
        });
    }
}

TEST(write_file_atomically, a_link_or_fifo_at_the_temporary_name_is_refused_not_followed) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links (an administrator's right on Windows) and FIFOs are Linux-only";
#else
    {
        SCOPED_TRACE("link");
        expect_planted_refused([](const fs::path& tmp, const fs::path& elsewhere) {
            fs::create_symlink(elsewhere, tmp);
        });
    }
    {
        SCOPED_TRACE("fifo");
        expect_planted_refused([](const fs::path& tmp, const fs::path&) {
            ASSERT_EQ(::mkfifo(tmp.c_str(), 0666), 0);
        });
    }
#endif
}

}  // namespace
}  // namespace kestrova::storage
