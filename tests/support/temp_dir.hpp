#pragma once
// Scratch folders and whole-file helpers for tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::testing {

// A fresh, uniquely named folder that is removed with everything inside when the
// object goes out of scope. It is made under $KESTROVA_TEST_TMP when that is set
// (the folder is created if needed), else under the system's temporary folder.
// Construction throws std::filesystem::filesystem_error when no folder can be
// made; the destructor never throws (a folder it cannot remove is left behind).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder; nothing is created.
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole file as bytes. Throws std::runtime_error naming the path when the
// file cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with exactly these bytes. Throws std::runtime_error naming
// the path when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kestrova::testing
