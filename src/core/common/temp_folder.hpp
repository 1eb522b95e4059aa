#pragma once
// A temporary folder made for one use and removed with its content afterwards.

#include <filesystem>
#include <string>

namespace kestrova {

class TempFolder {
  public:
    // Makes a fresh folder "{prefix}{random}" in the system's temporary folder
    // (prefixes such as "kestrova-ocr-", "kestrova-print-"), which only the
    // user may enter (0700). Throws
    // std::filesystem::filesystem_error when none can be made.
    explicit TempFolder(const std::string& prefix);
    // Removes the folder and everything in it, unless it was released.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Keeps the folder: the caller takes it over (and removes it).
    std::filesystem::path release();

  private:
    std::filesystem::path path_;
    bool released_ = false;
};

}  // namespace kestrova
