// The second text engine. The text library runs in a helper program of its own
// (kestrova-pdftext) under a time limit: a damaged file can make the library
// loop for ever inside one call, and only ending its process stops it. The
// helper's characters go through the same character clean-up as the first
// engine's and then through the second engine's word building; a file the
// library cannot read means that the file has no text.

#include <charconv>
#include <string_view>

#include "core/common/paths.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/coc_parser/words.hpp"
#include "platform/process.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::coc_parser::detail {
namespace {

#ifdef _WIN32
constexpr const char* HELPER_NAME = "kestrova-pdftext.exe";
#else
constexpr const char* HELPER_NAME = "kestrova-pdftext";
#endif

std::optional<std::filesystem::path> find_helper() {
    std::error_code ec;
    if (auto named = platform::environment_variable("KESTROVA_PDFTEXT"); named && !named->empty()) {
        return path_from_utf8(*named);
    }
    if (auto self = platform::current_executable()) {
        const std::filesystem::path dir = self->parent_path();
        for (const auto& candidate :
             {dir / HELPER_NAME, dir.parent_path() / "lib" / "tarvik-kestrova" / HELPER_NAME}) {
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return std::nullopt;
}

// Splits off the next blank-separated field of a record line.
std::string_view next_field(std::string_view& line) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find(' ');
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

double number(std::string_view& line) {
    const std::string_view field = next_field(line);
    double value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size()) {
        throw std::runtime_error("bad number");
    }
    return value;
}

// A code point written in hex; an invalid one becomes U+FFFD.
std::string code_point(std::string_view hex) {
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (ec != std::errc() || end != hex.data() + hex.size() || hex.empty() || hex.size() > 8) {
        throw std::runtime_error("bad code point");
    }
    std::string text;
    text::append_utf8(text, value > 0x10FFFF ? text::REPLACEMENT_CHARACTER
                                             : static_cast<char32_t>(value));
    return text;
}

}  // namespace

std::vector<SecondEnginePage> parse_second_engine_output(std::string_view out) {
    std::vector<SecondEnginePage> pages;
    bool header = false, ended = false;
    while (!out.empty()) {
        const auto eol = out.find('\n');
        std::string_view line = out.substr(0, eol);
        out.remove_prefix(eol == std::string_view::npos ? out.size() : eol + 1);
        if (!header) {
            if (line != "kestrova-pdftext 1") throw std::runtime_error("unknown output");
            header = true;
            continue;
        }
        const std::string_view kind = next_field(line);
        if (kind == "P") {
            SecondEnginePage page;
            page.width = number(line);
            page.height = number(line);
            pages.push_back(std::move(page));
        } else if (kind == "C" && !pages.empty()) {
            EngineChar ch;
            ch.left = number(line);
            ch.top = number(line);
            ch.right = number(line);
            ch.bottom = number(line);
            ch.text = code_point(next_field(line));
            pages.back().chars.push_back(std::move(ch));
        } else if (kind == "S" && !pages.empty()) {
            pages.back().chars.push_back(EngineChar{" ", 0, 0, 0, 0});
        } else if (kind == "N") {
            pages.clear();
        } else if (kind == "E") {
            ended = true;
            break;
        } else {
            throw std::runtime_error("unknown record");
        }
    }
    if (!ended) throw std::runtime_error("output cut short");
    return pages;
}

std::vector<EngineChar> clean_engine_chars(const SecondEnginePage& page) {
    std::vector<EngineChar> kept;
    kept.reserve(page.chars.size());
    std::vector<GlyphBox> boxes;
    boxes.reserve(page.chars.size());
    for (const auto& ch : page.chars) {
        const bool blank = ch.text.empty() || ch.text == " ";
        if (!blank && (ch.right <= 0 || ch.left >= page.width || ch.bottom <= 0 ||
                       ch.top >= page.height)) {
            continue;  // wholly off the page
        }
        EngineChar copy = ch;
        copy.text = expand_ligatures(ch.text);
        kept.push_back(std::move(copy));
    }
    for (const auto& ch : kept) {
        boxes.push_back(GlyphBox{ch.text, Box{ch.left, ch.top, ch.right, ch.bottom}});
    }
    const std::vector<bool> doubled = doubled_glyphs(boxes);
    std::vector<EngineChar> out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!doubled[i]) out.push_back(std::move(kept[i]));
    }
    return out;
}

DocumentRows pdfium_pages_rows(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const std::optional<std::filesystem::path> helper = find_helper();
    if (!helper) {
        throw PdfError("the second text engine (" + std::string(HELPER_NAME) +
                       ") is not installed beside the program");
    }
    const std::chrono::milliseconds limit = reading_time_limit();
    platform::ProcessResult result;
    try {
        platform::ProcessOptions options;
        options.time_limit = limit;
        // Far more than the text of any certificate the reader accepts.
        options.output_limit = 64u * 1024 * 1024;
        result = platform::run_process(*helper, {path_to_utf8(path)}, options);
    } catch (const platform::ProcessTimeout&) {
        throw PdfError(reading_timeout_message(path, limit));
    } catch (const platform::ProcessOutputLimit&) {
        throw PdfError("the second text engine gave more text than a certificate can hold");
    } catch (const std::system_error& e) {
        throw PdfError(std::string("the second text engine could not be started: ") + e.what());
    }
    // A crash of the library (a signal) or output that cannot be read means, as
    // any other failure of this engine, that the file has no text.
    if (result.exit_code != 0) return {};
    std::vector<SecondEnginePage> pages;
    try {
        pages = parse_second_engine_output(result.out);
    } catch (const std::runtime_error&) {
        return {};
    }
    DocumentRows rows;
    rows.reserve(pages.size());
    for (const auto& page : pages) {
        rows.push_back(cluster_rows(pdfium_page_words(clean_engine_chars(page))));
    }
    return rows;
}

}  // namespace kestrova::coc_parser::detail
