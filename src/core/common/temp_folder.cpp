#include "core/common/temp_folder.hpp"

#include <atomic>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/private_files.hpp"

namespace kestrova {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    const fs::path root = fs::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << prefix << std::hex << random() << '-' << counter++;
        fs::path candidate = root / name.str();
        // false when the name is taken: try another. Only the user may enter
        // it: page images and print copies are nobody else's to read.
        if (platform::create_private_folder(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw fs::filesystem_error("cannot make a temporary folder", root,
                               std::make_error_code(std::errc::file_exists));
}

TempFolder::~TempFolder() {
    if (released_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempFolder::release() {
    released_ = true;
    return path_;
}

}  // namespace kestrova
