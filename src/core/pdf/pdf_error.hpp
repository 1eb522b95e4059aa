#pragma once
#include <stdexcept>

namespace kestrova {

// A file that cannot be read as a PDF (not a PDF, damaged, encrypted, no pages),
// or a PDF library failure while reading or rendering one. The message is the
// library's own.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestrova
