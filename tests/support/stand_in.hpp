#pragma once
// Stand-in programs for tests: small shell scripts that take the place of an
// external program (the recogniser, the CUPS commands).

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace kestrova::testing {

// Writes an executable /bin/sh script with the given body.
inline std::filesystem::path write_script(const std::filesystem::path& path,
                                          const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return path;
}

// The same as `name` in `folder`, which is created when missing.
inline std::filesystem::path write_script(const std::filesystem::path& folder,
                                          const std::string& name, const std::string& body) {
    std::filesystem::create_directories(folder);
    return write_script(folder / name, body);
}

}  // namespace kestrova::testing
