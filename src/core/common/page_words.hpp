#pragma once
// The records in which page text travels from the readers (the text engines
// and OCR) to the layout parser.

#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// One word of a page in PDF points, origin at the page's top-left corner, y down.
// For OCR words `top` is the vertical centre of the word box, and `height` and
// `conf` are set.
struct PageWord {
    std::string text;  // never empty, no blanks inside
    double x0 = 0;
    double x1 = 0;
    double top = 0;
    double bottom = 0;
    std::optional<double> height;
    std::optional<double> conf;

    bool operator==(const PageWord&) const = default;
};

using Row = std::vector<PageWord>;        // one visual line, x0 ascending
using PageRows = std::vector<Row>;        // the rows of one page, top to bottom
using DocumentRows = std::vector<PageRows>;  // one entry per page

}  // namespace kestrova
