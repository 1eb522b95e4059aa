// Detached starts: the command line chosen for a development run or an
// installed program, and a real detached start of a small script.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/launch.hpp"
#include "app/launch.hpp"
#include "support/temp_dir.hpp"
#include "support/stand_in.hpp"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(detached_command, development_run_goes_through_the_launcher) {
    TempDir dir;
    // The repo has a src/app source folder, a build folder that mirrors it, and a launcher script
    // at its root; opt/kestrova is a folder outside any source tree.
    const fs::path root = dir / "repo";
    fs::create_directories(root / "src" / "app");
    fs::create_directories(root / "build" / "src" / "app");
    testing::write_script(root, "launcher", "exit 0");
    fs::create_directories(dir / "opt" / "kestrova");

    struct Case {
        const char* name;
        fs::path executable;
        std::vector<std::string> expected;
    };
    // An executable in build/src/app below a root that has src/app and a launcher file is started
    // through that launcher; any other executable is started itself; in both cases the given
    // arguments follow.
    const Case cases[] = {
        {"build below the source tree", root / "build" / "src" / "app" / "kestrova",
         {(root / "launcher").string(), "--print-agent"}},
        {"installed program", dir / "opt" / "kestrova" / "kestrova",
         {(dir / "opt" / "kestrova" / "kestrova").string(), "--print-agent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::detached_command(c.executable, {"--print-agent"}), c.expected);
    }

    // A folder named "launcher" or a tree without src/app is no source tree.
    fs::remove(root / "launcher");
    // With launcher replaced by a folder of that name, only a file counts as the launcher, so the
    // executable is run directly.
    fs::create_directories(root / "launcher");
    EXPECT_EQ(detail::detached_command(root / "build" / "src" / "app" / "kestrova", {"a.pdf"}),
              (std::vector<std::string>{(root / "build" / "src" / "app" / "kestrova").string(),
                                        "a.pdf"}));

    // With no executable path there is nothing to start, and detached_command throws.
    EXPECT_THROW(detail::detached_command(std::nullopt, {}), std::system_error);
}

// Waits (up to a generous limit) for a file that a detached child writes.
bool wait_for(const fs::path& path) {
    // Polls every 20 ms for up to 20 s, so a slow machine does not fail the test while a child
    // that never writes still ends it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(launch_detached, child_runs_in_its_own_session_with_null_streams) {
    TempDir dir;
    const fs::path result = dir / "result";
    // The script reports its arguments, where its three standard streams point, its session id
    // (field 6 of /proc/<pid>/stat) and its own pid; it writes a temporary file and renames it, so
    // wait_for never sees a half-written result.
    const fs::path script = testing::write_script(
        dir.path(), "child.sh",
        "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
        "err=$(readlink /proc/$$/fd/2)\n"
        "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
        "printf '%s\\n' \"$*\" \"$in\" \"$out\" \"$err\" \"$sid\" \"$$\" > '" +
            (dir / "result.tmp").string() + "'\n"
            "mv '" + (dir / "result.tmp").string() + "' '" + result.string() + "'");

    platform::launch_detached({script.string(), "first arg", "--second"});
    ASSERT_TRUE(wait_for(result));

    std::ifstream in(result);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Six lines: arguments, stdin, stdout, stderr, session id and pid.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "first arg --second");
    EXPECT_EQ(lines[1], "/dev/null");
    EXPECT_EQ(lines[2], "/dev/null");
    EXPECT_EQ(lines[3], "/dev/null");
    EXPECT_EQ(lines[4], lines[5]) << "the child leads a session of its own";
    // That session must also differ from the test process's own.
    EXPECT_NE(lines[4], std::to_string(::getsid(0)));
}

TEST(launch_detached, start_failures_reach_the_caller) {
    TempDir dir;
    EXPECT_THROW(platform::launch_detached({(dir / "missing").string()}), std::system_error);
    // A missing path and a file without execute permission must both fail in the caller instead of
    // silently in the child.
    std::ofstream(dir / "plain.txt") << "not a program";
    EXPECT_THROW(platform::launch_detached({(dir / "plain.txt").string()}), std::system_error);
    // An empty command is refused before anything is started.
    EXPECT_THROW(platform::launch_detached({}), std::invalid_argument);
}

}  // namespace
}  // namespace kestrova::app
