#include "core/selftest/components.hpp"

#include <stdexcept>
#include <string>

#include "core/coc_parser/text_extractor.hpp"
#include "core/common/temp_folder.hpp"
#include "core/stamper/stamper.hpp"
#include "core/storage/atomic_file.hpp"

namespace kestrova::selftest {

void check_pdf_components() {
    const TempFolder folder("kestrova-selftest-");
    const std::filesystem::path blank = folder.path() / "blank.pdf";
    const std::filesystem::path stamped = folder.path() / "stamped.pdf";

    StampInfo info;
    info.check_date = Date{std::chrono::year{2025}, std::chrono::month{1}, std::chrono::day{2}};
    // A4 in points. The canvas's own one-page PDF serves as the document.
    storage::write_file_atomically(blank, stamper::detail::build_overlay(595, 842, 0, 0, info),
                                   storage::MissingFolders::fail);
    stamp_pdf(blank, stamped, info);

    const std::vector<coc_parser::ExtractedPage> pages = coc_parser::extract_pages(stamped);
    std::string text;
    for (const auto& page : pages) {
        for (const auto& glyph : page.chars) text += glyph.text;
    }
    if (pages.size() != 1 || text.find("PASS") == std::string::npos) {
        throw std::runtime_error("the text extractor did not read back the self-test's stamp");
    }
    // The helper gives no pages for a file it could not read or when it failed.
    if (coc_parser::detail::pdfium_pages_rows(stamped).size() != 1) {
        throw std::runtime_error(
            "the second text engine (kestrova-pdftext) did not read the self-test's PDF");
    }
}

}  // namespace kestrova::selftest
