#pragma once
// The closed sets of a check's outcome, shared by the evaluation, the tables,
// the stamp and the notifications. Their words are produced only where users
// read them.

#include <string_view>

namespace kestrova {

// The status of one date.
enum class Status {
    expired,          // before the check date
    below_threshold,  // within the threshold days
    ok,               // later than that, or no date at all
};

// The verdict of a document.
enum class Verdict {
    pass,       // nothing flagged
    attention,  // at least one batch or item flagged
};

// The words users read, in tables, summaries and stamps: "EXPIRED",
// "BELOW_THRESHOLD", "OK"; "PASS", "ATTENTION".
std::string_view status_word(Status status);
std::string_view verdict_word(Verdict verdict);

}  // namespace kestrova
