/*
 * Turns Status and Verdict values into the words users read; any value outside the listed cases
 * reads as OK or PASS.
 */
#include "core/common/verdict.hpp"

namespace kestrova {

std::string_view status_word(Status status) {
    switch (status) {
        case Status::expired: return "EXPIRED";
        case Status::below_threshold: return "BELOW_THRESHOLD";
        case Status::ok: break;
    }
    return "OK";
}

std::string_view verdict_word(Verdict verdict) {
    return verdict == Verdict::attention ? "ATTENTION" : "PASS";
}

}  // namespace kestrova
