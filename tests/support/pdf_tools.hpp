#pragma once
// PDF edits for tests that need files the fixture generator cannot write.

#include <filesystem>
#include <string>

namespace kestrova::testing {

// Writes a copy of `in` encrypted with AES-256 and the given passwords.
void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::string& user_password, const std::string& owner_password);

// Renders one page (`page_index` from 0) with MuPDF at `dpi` and returns the
// RGB samples, row after row. Rendering is deterministic, so two pages that draw
// the same render to the same bytes. Throws std::runtime_error
// when the file or the page cannot be rendered.
std::string render_page_rgb(const std::filesystem::path& pdf, int page_index, int dpi = 72);

}  // namespace kestrova::testing
