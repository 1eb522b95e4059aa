#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/print_agent/agent_lock.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

TEST(agent_lock, one_holder_per_spool_folder_and_the_probe_tells) {
    testing::TempDir dir;
    const auto spool = dir / "spool" / "deep";
    AgentLock first(spool);
    EXPECT_FALSE(agent_is_running(spool));
    ASSERT_TRUE(first.acquire());  // creates the folder
    EXPECT_EQ(testing::read_file(first.path()), std::to_string(getpid()));
    AgentLock second(spool);
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(agent_is_running(spool));
    EXPECT_TRUE(first.held());
    first.release();
    EXPECT_FALSE(agent_is_running(spool));
    EXPECT_TRUE(second.acquire());
    EXPECT_TRUE(std::filesystem::exists(first.path()));
}

TEST(agent_lock, a_killed_holder_leaves_a_file_that_locks_anew) {
    testing::TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AgentLock lock(dir.path());
        const char answer = lock.acquire() ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_TRUE(agent_is_running(dir.path()));
    AgentLock mine(dir.path());
    EXPECT_FALSE(mine.acquire());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(std::filesystem::exists(dir / "agent.lock"));
    EXPECT_TRUE(mine.acquire());
}

}  // namespace
}  // namespace kestrova
