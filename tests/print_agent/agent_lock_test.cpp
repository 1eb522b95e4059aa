/*
 * Tests the per-spool-folder agent lock: AgentLock takes a lock file inside a lock folder, and
 * agent_is_running probes from outside whether anyone holds it. The first test checks one holder
 * at a time, the private permissions of folder and file, the pid at the start of the file, and
 * that two spellings of one spool folder share a lock. The second uses a forked child killed with
 * SIGKILL to show that the lock ends with its holder while the file stays and can be locked again.
 * The last two check that planted files and a folder every user may write into are refused with an
 * error, never taken or written.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/print_agent/agent_lock.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(agent_lock, one_holder_per_spool_folder_and_the_probe_tells) {
    testing::TempDir dir;
    const auto spool = dir / "spool";
    const auto locks = dir / "run" / "locks";
    AgentLock first(spool, locks);
    // Constructing an AgentLock holds nothing yet, so the probe is false until acquire succeeds.
    EXPECT_FALSE(agent_is_running(spool, locks));
    ASSERT_TRUE(first.acquire());  // creates the lock folder, private
    // Masking with perms::all drops the file type and special bits, so the folder must be exactly
    // read, write and search for the owner, and the file below read and write for the owner only.
    EXPECT_EQ(fs::status(locks).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(first.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the start is fixed: the holder's pid and a newline; whatever follows is left open by
    // starts_with.
    EXPECT_TRUE(testing::read_file(first.path()).starts_with(std::to_string(getpid()) + "\n"));
    AgentLock second(spool, locks);
    // A second object is refused even inside the same process, and the refusal is a false return
    // rather than an exception.
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(agent_is_running(spool, locks));
    EXPECT_TRUE(first.held());
    // Another spool folder has a lock of its own; the same folder written
    // another way has the same one.
    EXPECT_FALSE(agent_is_running(dir / "other spool", locks));
    // "run/.." leads back to the temporary folder, so this spelling must find the very lock that
    // "spool" found.
    EXPECT_TRUE(agent_is_running(dir / "run" / ".." / "spool", locks));
    first.release();
    EXPECT_FALSE(agent_is_running(spool, locks));
    // Once released, the lock can be taken by the other object, and release leaves the file in
    // place.
    EXPECT_TRUE(second.acquire());
    EXPECT_TRUE(fs::exists(first.path()));
}

TEST(agent_lock, a_killed_holder_leaves_a_file_that_locks_anew) {
    testing::TempDir dir;
    // The pipe makes the parent wait until the child has tried to acquire; without it the parent
    // could probe before the child held anything.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AgentLock lock(dir.path(), dir.path());
        const char answer = lock.acquire() ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        // pause keeps the child, and so its lock, alive until it is killed; _exit then skips
        // gtest's exit handlers in the child.
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_TRUE(agent_is_running(dir.path(), dir.path()));
    AgentLock mine(dir.path(), dir.path());
    EXPECT_FALSE(mine.acquire());
    // SIGKILL gives the child no chance to release; waitpid reaps it, so its lock is gone before
    // the parent tries again.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(fs::exists(mine.path()));
    // The killed holder's file still exists, yet acquiring it succeeds.
    EXPECT_TRUE(mine.acquire());
}

// A lock that cannot be taken is an error with its reason, never "an agent
// runs", and the file at the lock's name is never written.
TEST(agent_lock, a_planted_lock_is_refused_and_left_alone) {
    testing::TempDir dir;
    const auto spool = dir / "spool";
    const auto locks = dir / "locks";
    // lock_path gives the exact name the agent will use, so every case plants its object right
    // there.
    const fs::path lock = lock_path(spool, locks);
    fs::create_directories(locks);
    testing::write_file(dir / "thesis.txt", "three years of work\n");

    struct Case {
        const char* name;
        std::function<bool()> plant;  // false: cannot be played here
    };
    const std::vector<Case> cases = {
        {"a link to one of the user's files",
         [&] {
             fs::create_symlink(dir / "thesis.txt", lock);
             return true;
         }},
        {"a second name of one of the user's files",
         [&] {
             fs::create_hard_link(dir / "thesis.txt", lock);
             return true;
         }},
        {"a folder", [&] { return fs::create_directory(lock); }},
        {"another user's file",
         [&] {
             // Handing a file to another uid needs root, so an ordinary user skips this case.
             if (geteuid() != 0) return false;
             testing::write_file(lock, "");
             return ::chown(lock.c_str(), 61234, 61234) == 0 && ::chmod(lock.c_str(), 0644) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears the previous case's plant; on a symlink it removes the link itself,
        // not the file it points to.
        fs::remove_all(lock);
        if (!c.plant()) continue;
        AgentLock agent(spool, locks);
        try {
            agent.acquire();
            // Reaching this line at all fails the case, whether acquire returned true or false;
            // only an exception naming the lock's path passes.
            ADD_FAILURE() << "the lock was taken";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(lock.string()), std::string::npos) << e.what();
        }
        EXPECT_FALSE(agent.held());
        EXPECT_FALSE(agent_is_running(spool, locks));
        // The content check covers the symlink and hard-link cases, where writing the lock would
        // have overwritten this file.
        EXPECT_EQ(testing::read_file(dir / "thesis.txt"), "three years of work\n");
    }
}

TEST(agent_lock, a_lock_folder_others_may_write_into_is_refused) {
    testing::TempDir dir;
    fs::create_directories(dir / "shared");
    // perms::all gives the folder mode 0777, so any user could plant files in it.
    fs::permissions(dir / "shared", fs::perms::all);
    AgentLock agent(dir / "spool", dir / "shared");
    try {
        agent.acquire();
        ADD_FAILURE() << "the lock was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("every user may write into it"), std::string::npos) << e.what();
    }
    // The folder stays empty, so the refusal comes before any lock file is created.
    EXPECT_TRUE(fs::is_empty(dir / "shared"));
}

}  // namespace
}  // namespace kestrova
