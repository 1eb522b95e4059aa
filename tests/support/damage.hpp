#pragma once
// Damaged copies of a file for robustness tests: seeded, so every run sees
// the same copies.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::testing {

// `rounds` damaged copies of `good`: every third one cut short, the others
// with 1 to 20 bytes overwritten.
inline std::vector<std::string> damaged_copies(const std::string& good, int rounds,
                                               std::uint32_t seed) {
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<std::string> copies;
    for (int round = 0; round < rounds && !good.empty(); ++round) {
        std::string bad = good;
        if (round % 3 == 0) {
            bad.resize(next() % bad.size());
        } else {
            for (int k = 0; k < 1 + round % 20; ++k) bad[next() % bad.size()] = static_cast<char>(next());
        }
        copies.push_back(std::move(bad));
    }
    return copies;
}

}  // namespace kestrova::testing
