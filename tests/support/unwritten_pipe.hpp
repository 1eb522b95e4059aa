#pragma once
// A pipe that nobody ever writes into, at a path any reader can open: a FIFO
// in the given folder on Linux, a named pipe on Windows. A reader of the
// per-user files that opened it as a file would wait for ever; the tests use it
// to show that it is refused at once.

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace kestrova::testing {

class UnwrittenPipe {
  public:
    // Throws std::runtime_error when the pipe cannot be made.
    explicit UnwrittenPipe(const std::filesystem::path& folder, const std::string& name = "pipe") {
#ifdef _WIN32
        (void)folder;
        static std::atomic<unsigned> serial{0};
        path_ = L"\\\\.\\pipe\\kestrova-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(serial++) + L"-" + std::filesystem::path(name).wstring();
        // The server end waits for a client that it never serves.
        server_ = ::CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        if (server_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a named pipe");
#else
        path_ = folder / name;
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
#endif
    }
    ~UnwrittenPipe() {
#ifdef _WIN32
        ::CloseHandle(server_);
#endif
    }
    UnwrittenPipe(const UnwrittenPipe&) = delete;
    UnwrittenPipe& operator=(const UnwrittenPipe&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
#ifdef _WIN32
    HANDLE server_ = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace kestrova::testing
