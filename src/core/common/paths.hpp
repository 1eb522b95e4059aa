#pragma once
// Paths as UTF-8 text and back, the same on every system. Every path handed to
// a library that takes a file name as text (MuPDF, qpdf) or to another program
// goes through path_to_utf8: on Windows the native form is UTF-16, and the
// narrow string() there would be the ANSI code page, which cannot hold a name
// such as "Qualität.pdf" on every machine.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace kestrova
