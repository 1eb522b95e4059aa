// The window and the print agent share the per-user files, so the writer must
// never let one see half a file and must never leave a save half done. These
// tests pin that contract on the writer itself; the customer and settings tests
// check that their saves keep the old file when the writer fails.

#include "core/storage/atomic_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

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

TEST(read_whole_file, failures_carry_the_path_and_the_systems_reason) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // Opening a FIFO that has no writer would block an ordinary reader forever.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::errc code;
    };
    const Case cases[] = {
        {"missing", std::errc::no_such_file_or_directory},
        {"folder", std::errc::is_a_directory},
        {"pipe", std::errc::not_supported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = filesystem_error_of([&] { read_whole_file(dir / c.name); });
        ASSERT_TRUE(error) << "read without an error";
        EXPECT_EQ(error->code(), std::make_error_code(c.code));
        EXPECT_EQ(error->path1(), dir / c.name);
    }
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
    // Left by a writer that was killed; longer than the new content, so any of
    // it kept would show.
    write_file(temporary_of(path), std::string(9000, 's'));

    write_file_atomically(path, "new");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(read_file(dir / "reader-view.json"), old_bytes);
    EXPECT_FALSE(fs::exists(temporary_of(path)));
}

TEST(write_file_atomically, an_existing_target_keeps_its_permission_bits) {
    TempDir dir;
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
    EXPECT_FALSE(fs::exists(temporary_of(path)));
}

TEST(write_file_atomically,
     a_target_that_cannot_be_replaced_keeps_it_and_leaves_no_temporary_file) {
    TempDir dir;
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

TEST(write_file_atomically, a_link_at_the_temporary_name_is_not_followed) {
    TempDir dir;
    const fs::path path = dir / "customers.json";
    write_file(path, "old");
    write_file(dir / "elsewhere", "not ours");
    fs::create_symlink(dir / "elsewhere", temporary_of(path));

    const auto error = filesystem_error_of([&] { write_file_atomically(path, "new"); });
    ASSERT_TRUE(error) << "written through the link";
    EXPECT_EQ(error->path1(), temporary_of(path));
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(read_file(dir / "elsewhere"), "not ours");
    // Not ours to remove either.
    EXPECT_TRUE(fs::is_symlink(temporary_of(path)));
}

}  // namespace
}  // namespace kestrova::storage
