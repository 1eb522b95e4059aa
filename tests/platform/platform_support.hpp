#pragma once
// What the platform tests share: the helper program they start.

#include <filesystem>
#include <stdexcept>

#include "platform/process.hpp"

namespace kestrova::testing {

// The helper program (tests/platform/child), built beside the test program.
inline std::filesystem::path test_child() {
    const auto self = platform::current_executable();
    if (!self) throw std::runtime_error("this test program does not know its own path");
    return self->parent_path() / KESTROVA_TEST_CHILD;
}

}  // namespace kestrova::testing
