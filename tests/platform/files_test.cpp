/*
 * Tests of the platform file layer: the cross-process lock, appends, private files, known folders,
 * detached launch, non-ASCII names and SHA-256. Several tests start test_child as a second
 * process, so a lock held or lines appended in one process are checked from the other. Paths
 * travel to the child as UTF-8 text through path_to_utf8, and utf8_path turns UTF-8 text back into
 * paths, so NON_ASCII reaches every call with its bytes unchanged.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "platform/append_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/known_folders.hpp"
#include "platform/launch.hpp"
#include "platform/private_files.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"
#include "platform_support.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;
using testing::test_child;

// Builds the path from a u8string, so the bytes are read as UTF-8 whatever the narrow code page
// is.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
// The inverse of utf8_path, used to hand paths to the child and to compare names as UTF-8 strings.
std::string path_to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A name in three scripts, none of them in a Windows ANSI code page at once.
const std::string NON_ASCII = "Pr\u00fcfbericht \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c";

// The child gets a hold time of "0", so it tries the lock, reports, and lets go at once. While
// this process holds the lock it must report "busy", and after release it must report "locked".
TEST(file_lock, another_process_sees_the_lock_this_one_holds) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "agent.lock";
    FileLock lock;
    ASSERT_TRUE(lock.acquire(file, "123"));
    EXPECT_EQ(run_process(test_child(), {"lock", path_to_utf8(file), "0"}).out, "busy\n");
    lock.release();
    EXPECT_EQ(run_process(test_child(), {"lock", path_to_utf8(file), "0"}).out, "locked\n");
}

// The child holds the lock for 3000 ms while this thread polls up to 200 times at 20 ms, about 4
// s. Only after the lock file exists is a refused acquire counted as proof that the child holds
// it.
TEST(file_lock, is_refused_here_while_another_process_holds_it_and_granted_after) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "agent.lock";
    std::string child_said;
    std::thread holder([&] {
        child_said = run_process(test_child(), {"lock", path_to_utf8(file), "3000"}).out;
    });
    FileLock lock;
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        if (fs::exists(file) && !lock.acquire(file, "here")) refused = true;
        if (!refused) {
            // Each acquire that succeeded is let go again before the next try, so this process
            // does not keep the lock while the child still needs it.
            lock.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    holder.join();
    EXPECT_EQ(child_said, "locked\n");
    EXPECT_TRUE(refused) << "the lock was never seen held by the other process";
    // After join the child has ended, so the lock it held is free to take here.
    EXPECT_TRUE(lock.acquire(file, "here"));
}

// Two children each append 300 lines "A n" or "B n" at the same time. A torn or mixed write shows
// up as a tag other than A or B, or as a number out of sequence for its tag.
TEST(append_to_file, appends_from_two_processes_at_once_stay_whole_lines) {
    testing::TempDir dir;
    const fs::path log = dir.path() / "checks.jsonl";
    constexpr int LINES = 300;
    std::thread a([&] { run_process(test_child(), {"append", path_to_utf8(log), std::to_string(LINES), "A"}); });
    std::thread b([&] { run_process(test_child(), {"append", path_to_utf8(log), std::to_string(LINES), "B"}); });
    a.join();
    b.join();
    std::ifstream in(log, std::ios::binary);
    std::map<std::string, int> next;
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        int n = -1;
        words >> tag >> n;
        ASSERT_TRUE(tag == "A" || tag == "B") << "damaged line: " << line;
        // next[tag] starts at 0 for each tag, so each tag's lines must read 0, 1, 2, … in file
        // order.
        EXPECT_EQ(n, next[tag]++) << "line out of order: " << line;
        ++count;
    }
    // 2 × 300 = 600 whole lines, and a final newline means no line was left cut off at the end.
    EXPECT_EQ(count, 2 * LINES);
    EXPECT_EQ(last_byte(log), '\n');
}

// Home is a temp folder with the non-ASCII name, set through USERPROFILE and LOCALAPPDATA on
// Windows and through HOME and XDG_DATA_HOME elsewhere. Both folders must come back exactly as
// set. Downloads is only checked for being absolute and named Downloads.
TEST(known_folders, follow_the_variables_that_name_them) {
    testing::TempDir dir;
    const fs::path home = dir.path() / utf8_path(NON_ASCII);
#ifdef _WIN32
    testing::ScopedEnv home_env("USERPROFILE", path_to_utf8(home));
    testing::ScopedEnv data_env("LOCALAPPDATA", path_to_utf8(home / "AppData" / "Local"));
#else
    testing::ScopedEnv home_env("HOME", path_to_utf8(home));
    testing::ScopedEnv data_env("XDG_DATA_HOME", path_to_utf8(home / "AppData" / "Local"));
#endif
    EXPECT_EQ(home_folder(), home);
    EXPECT_EQ(local_data_folder(), home / "AppData" / "Local");
    const fs::path downloads = downloads_folder();
    EXPECT_TRUE(downloads.is_absolute()) << path_to_utf8(downloads);
    EXPECT_EQ(downloads.filename(), "Downloads");
}

TEST(launch_detached, starts_a_program_that_runs_on_its_own) {
    testing::TempDir dir;
    const fs::path mark = dir.path() / utf8_path(NON_ASCII + ".mark");
    launch_detached({path_to_utf8(test_child()), "mark", path_to_utf8(mark), "0"});
    // A hold time of "0" makes the child create the mark at once. The loop polls up to 300 × 50
    // ms, about 15 s, because the launch does not wait for the program.
    for (int i = 0; i < 300 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(mark)) << "the detached program left no mark";
    // An empty command line is invalid_argument, and a program that is not there is system_error.
    EXPECT_THROW(launch_detached({}), std::invalid_argument);
    EXPECT_THROW(launch_detached({path_to_utf8(dir.path() / "missing-program")}), std::system_error);
}

TEST(file_names, a_non_ascii_name_goes_through_every_file_operation_unchanged) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / utf8_path(NON_ASCII);
    make_private_folder(folder);
    const fs::path file = folder / utf8_path(NON_ASCII + ".jsonl");
    // Returns true when it creates the file and false when the file already exists.
    EXPECT_TRUE(create_private_file(file));
    EXPECT_FALSE(create_private_file(file));
    append_to_file(file, "one\n");
    append_to_file(file, "two");
    // The appends "one\n" and "two" give 7 bytes that end in 'o'. Each append adds exactly its
    // text, with no newline added.
    EXPECT_EQ(last_byte(file), 'o');
    EXPECT_TRUE(is_own_regular_file(file));

    FileLock lock;
    const fs::path lock_file = folder / utf8_path(NON_ASCII + ".lock");
    EXPECT_TRUE(lock.acquire(lock_file, "1"));

    const fs::path copy = folder / utf8_path(NON_ASCII + " copy.tmp");
    copy_to_new_private_file(file, copy);
    const fs::path published = folder / utf8_path(NON_ASCII + " copy.jsonl");
    publish_file(copy, published);
    // Publishing moves the copy to its final name, so the temporary name is gone.
    EXPECT_FALSE(fs::exists(copy));

    std::map<std::string, std::uintmax_t> listed;
    for (const auto& entry : fs::directory_iterator(folder)) {
        listed[path_to_utf8(entry.path().filename())] = entry.is_regular_file() ? entry.file_size() : 0;
    }
    // Three entries: the original, the published copy (both 7 bytes) and the lock file.
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[NON_ASCII + ".jsonl"], 7u);
    EXPECT_EQ(listed[NON_ASCII + " copy.jsonl"], 7u);
    EXPECT_TRUE(listed.count(NON_ASCII + ".lock"));
}

// The folder in the path does not exist, so each call must fail. expect_named accepts only a
// system_error whose message holds the non-ASCII name in UTF-8. No failure, or any other exception
// type, is reported as a test failure.
TEST(file_names, a_failure_on_a_non_ascii_name_names_it_in_utf8) {
    testing::TempDir dir;
    const fs::path missing = dir.path() / utf8_path(NON_ASCII) / "checks.jsonl";
    const std::string name = path_to_utf8(missing);
    auto expect_named = [&](auto&& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << " did not fail";
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(NON_ASCII), std::string::npos) << what << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << " failed with the wrong error: " << e.what();
        }
    };
    expect_named([&] { append_to_file(missing, "x"); }, "append_to_file");
    expect_named([&] { create_private_file(missing); }, "create_private_file");
    expect_named([&] { copy_to_new_private_file(missing, dir.path() / "to"); }, "copy_to_new_private_file");
    expect_named([&] { FileLock().acquire(missing, "1"); }, "FileLock::acquire");
}

TEST(sha256, gives_the_standard_digests) {
    struct Case {
        const char* name;
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a's in pieces", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        Sha256 digest;
        // The input is fed in 65536-byte pieces. The million-byte case takes 16 update calls, 15
        // full pieces and a last one of 16960 bytes. The empty case makes no update call before
        // finish_hex.
        for (std::size_t at = 0; at < c.input.size(); at += 65536) {
            digest.update(std::string_view(c.input).substr(at, 65536));
        }
        EXPECT_EQ(digest.finish_hex(), c.digest) << c.name;
    }
}

}  // namespace
}  // namespace kestrova::platform
