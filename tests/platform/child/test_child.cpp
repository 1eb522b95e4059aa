// The program the platform tests start: each command line names one thing to
// do, so that a test can watch the platform layer from another process.
//   exit CODE                   ends with that exit code
//   sleep MS                    sleeps, then ends with 0
//   both BYTES                  writes BYTES to standard output and to standard
//                               error in turns, then ends with 0
//   args ARG...                 writes each argument on a line of its own
//   env NAME                    writes the variable's value ("<unset>" if none)
//   grandchild MARK MS          starts `mark MARK MS` as a child of its own and
//                               sleeps until killed
//   mark FILE MS                after MS creates FILE (a sign that it lived)
//   lock FILE MS                tries the lock on FILE; writes "locked" or
//                               "busy", holds it for MS
//   append FILE COUNT TAG       appends COUNT lines "TAG n" to FILE
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/append_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
namespace platform = kestrova::platform;

namespace {

fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

void sleep_ms(const std::string& ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(ms))); }

void start_marker(const std::string& self, const std::string& mark, const std::string& ms) {
#ifdef _WIN32
    const std::wstring self_w = utf8_path(self).wstring();
    const std::wstring self_quoted = L"\"" + self_w + L"\"";
    const std::wstring mark_w = L"\"" + utf8_path(mark).wstring() + L"\"";
    const std::wstring ms_w(ms.begin(), ms.end());
    if (_wspawnl(_P_NOWAIT, self_w.c_str(), self_quoted.c_str(), L"mark", mark_w.c_str(), ms_w.c_str(), nullptr) ==
        -1) {
        std::exit(3);
    }
#else
    if (::fork() == 0) {
        ::execl(self.c_str(), self.c_str(), "mark", mark.c_str(), ms.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
#endif
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    const std::string& what = args[1];
    if (what == "exit" && args.size() == 3) return std::stoi(args[2]);
    if (what == "sleep" && args.size() == 3) {
        sleep_ms(args[2]);
        return 0;
    }
    if (what == "both" && args.size() == 3) {
        const std::size_t total = std::stoull(args[2]);
        const std::string piece(4096, 'x');
        for (std::size_t done = 0; done < total; done += piece.size()) {
            const std::size_t n = std::min(piece.size(), total - done);
            std::fwrite(piece.data(), 1, n, stdout);
            std::fwrite(piece.data(), 1, n, stderr);
        }
        std::fflush(stdout);
        return 0;
    }
    if (what == "args") {
        for (std::size_t i = 2; i < args.size(); ++i) std::cout << args[i] << '\n';
        return 0;
    }
    if (what == "env" && args.size() == 3) {
        std::cout << platform::environment_variable(args[2]).value_or("<unset>");
        return 0;
    }
    if (what == "grandchild" && args.size() == 4) {
        start_marker(args[0], args[2], args[3]);
        std::cout << "started" << std::endl;
        sleep_ms("60000");
        return 0;
    }
    if (what == "mark" && args.size() == 4) {
        sleep_ms(args[3]);
        std::ofstream(utf8_path(args[2])) << "lived";
        return 0;
    }
    if (what == "lock" && args.size() == 4) {
        platform::FileLock lock;
        const bool got = lock.acquire(utf8_path(args[2]), "child");
        std::cout << (got ? "locked" : "busy") << std::endl;
        if (got) sleep_ms(args[3]);
        return 0;
    }
    if (what == "append" && args.size() == 5) {
        const int count = std::stoi(args[3]);
        for (int i = 0; i < count; ++i) {
            platform::append_to_file(utf8_path(args[2]), args[4] + " " + std::to_string(i) + "\n");
        }
        return 0;
    }
    return 2;
}

}  // namespace

#ifdef _WIN32
// wmain: the arguments arrive as UTF-16 whatever the code page.
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::u8string text = fs::path(argv[i]).u8string();
        args.emplace_back(text.begin(), text.end());
    }
    try {
        return run(args);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 4;
    }
}
#else
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 4;
    }
}
#endif
