#pragma once
// Helpers of the OCR tests: environment overrides and stand-in programs.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {


// The heading line of Tesseract's TSV output.
inline const char* TSV_HEADING =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_"
    "num\tleft\ttop\twidth\theight\tconf\ttext\n";

// One word line of Tesseract's TSV output.
inline std::string tsv_word(int left, int top, int width, int height, const std::string& conf,
                            const std::string& text) {
    return "5\t1\t1\t1\t1\t1\t" + std::to_string(left) + "\t" + std::to_string(top) + "\t" +
           std::to_string(width) + "\t" + std::to_string(height) + "\t" + conf + "\t" + text + "\n";
}

// The names in a folder that begin with `prefix`.
inline std::vector<std::string> entries_starting_with(const std::filesystem::path& dir,
                                                      const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const auto name = e.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
}

}  // namespace kestrova::testing
