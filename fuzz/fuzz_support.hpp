#pragma once
// Shared by the fuzz targets: the abort that reports a broken contract, a
// strict UTF-8 check of our own (the targets judge the library's UTF-8 code,
// so they must not use it as the judge), and a scratch file for the entry
// points that read a path.
//
// A broken contract ends the process with abort(), which libFuzzer reports as
// a crash with the input saved, and which fails the corpus test in the
// ordinary build.

#include <unistd.h>

#include <cxxabi.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <typeinfo>

namespace kestrova::fuzz {

[[noreturn]] inline void stop(const char* kind, std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", kind, static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "  detail: %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::fflush(stderr);
    std::abort();
}

// The code under test did not keep its promise.
[[noreturn]] inline void contract_broken(std::string_view what, std::string_view detail = {}) {
    stop("contract broken", what, detail);
}

// The target itself cannot run (no scratch file); not a finding, but every
// later result would be meaningless.
[[noreturn]] inline void setup_failed(std::string_view what, std::string_view detail = {}) {
    stop("fuzz set-up failed", what, detail);
}

// For the last catch (...) of a target: names the exception that escaped
// (its dynamic type and message) and aborts.
[[noreturn]] inline void undocumented_exception(std::string_view entry) {
    std::string type = "an exception that is no std::exception";
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        type = status == 0 && name ? name : typeid(e).name();
        std::free(name);
        message = e.what();
    } catch (...) {
    }
    contract_broken(std::string(entry) + " let an undocumented exception escape: " + type, message);
}

// Strict UTF-8: shortest forms only, no surrogates, nothing beyond U+10FFFF.
inline bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1Fu, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0Fu, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// One file in a private folder of this process, rewritten for every input.
// The folder lies under $KESTROVA_TEST_TMP when that is set (the ordinary
// build's tests and scripts/fuzz set it, so nothing is left in the system's
// temporary folder after a crash), else under the system's temporary folder,
// and is removed at a normal exit.
class ScratchFile {
  public:
    explicit ScratchFile(const std::string& name) {
        namespace fs = std::filesystem;
        fs::path root = fs::temp_directory_path();
        if (const char* env = std::getenv("KESTROVA_TEST_TMP"); env && *env) root = env;
        std::error_code ec;
        fs::create_directories(root, ec);
        std::random_device rd;
        for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
            fs::path candidate =
                root / ("kestrova-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
            if (fs::create_directory(candidate, ec)) folder_ = candidate;
        }
        if (folder_.empty()) setup_failed("cannot make a scratch folder", root.string());
        path_ = folder_ / name;
    }
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Replaces the file's content.
    void write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) setup_failed("cannot write the scratch file", path_.string());
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace kestrova::fuzz
