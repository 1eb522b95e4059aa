#include "support/temp_dir.hpp"

#ifdef _WIN32
#include <process.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kestrova::testing {

namespace fs = std::filesystem;

namespace {

fs::path temp_root() {
    if (const char* env = std::getenv("KESTROVA_TEST_TMP"); env != nullptr && *env != '\0') {
        fs::path root(env);
        fs::create_directories(root);
        return root;
    }
    return fs::temp_directory_path();
}

// Tests never write into the user's own data folder (the check log lives
// there): every test process, and every program it starts, gets a data folder
// of its own under the tests' scratch root.
[[maybe_unused]] const bool g_data_home_isolated = [] {
    const fs::path data = temp_root() / "xdg-data";
#ifdef _WIN32
    _wputenv_s(L"LOCALAPPDATA", data.c_str());
#else
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
#endif
    return true;
}();

long long process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

}  // namespace

TempDir::TempDir() {
    // Tests of several executables may run at once (ctest -j): the name mixes the
    // process id, a per-process counter and a random number, and creation is
    // retried when a folder of that name already exists.
    static std::atomic<unsigned> counter{0};
    const fs::path root = temp_root();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "kestrova-test-" << process_id() << '-' << counter++ << '-' << std::hex << rd();
        fs::path candidate = root / name.str();
        if (fs::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw fs::filesystem_error("cannot make a unique test folder", root,
                               std::make_error_code(std::errc::file_exists));
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string() + " for reading");
    }
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::move(out).str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot open " + path.string() + " for writing");
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace kestrova::testing
