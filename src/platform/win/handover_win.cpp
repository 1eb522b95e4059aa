#include "platform/handover.hpp"

namespace kestrova::platform {

// The print spooler writes the port file in place and nothing here can tell
// whether a writer still holds a file: every job waits for its size to settle.
void seal_file(const std::filesystem::path&) {}

bool is_sealed_file(const std::filesystem::path&) noexcept { return false; }

}  // namespace kestrova::platform
