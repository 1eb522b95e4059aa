#pragma once
// PDF edits for tests that need files the fixture generator cannot write.

#include <filesystem>
#include <string>

namespace kestrova::testing {

// Writes a copy of `in` encrypted with AES-256 and the given passwords.
void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::string& user_password, const std::string& owner_password);

}  // namespace kestrova::testing
