#pragma once
// Whether a PDF file is whole. PDF libraries repair what they can of a damaged
// file without a word: a file cut short inside a page (a broken download or
// mail attachment) opens and shows the upper part of the page, which would be
// read as a shorter, complete certificate. The reader asks this first and
// refuses such a file instead.

#include <filesystem>
#include <string>

namespace kestrova::coc_parser::detail {

// Throws PdfError with damaged_file_message() when the file does not end with
// "%%EOF" (within its last 1024 bytes: a byte or a line that a producer writes
// after it does not matter), when its cross-reference data cannot be found or
// rebuilt, when an object that a page needs (its contents, resources, fonts,
// pictures and forms) is missing, or when the data of one of those streams
// stops before its "endstream" or cannot be decoded. Two kinds are only read to
// their "endstream", not decoded, because the text does not depend on them and
// decoding costs about as much as reading the text: pictures unless
// `decode_pictures`, and the programs of fonts that map their characters to
// text with a character map. A cross-reference table
// that had to be rebuilt is accepted when nothing is missing (some producers
// write wrong offsets), and so are incremental updates, linearised files and
// stream lengths that are wrong but end at their "endstream".
//
// Files this cannot judge are left to the text library, whose own message says
// more: one that cannot be opened, that does not start like a PDF, or that
// needs a password. Throws PdfError with reading_timeout_message() when the
// check takes longer than reading_time_limit().
void require_complete(const std::filesystem::path& path, bool decode_pictures);

// "{quoted file name} looks cut short or damaged ({what}), so it was NOT
// checked. Fetch the file again: a broken download or mail attachment is often
// incomplete."
std::string damaged_file_message(const std::filesystem::path& path, const std::string& what);

}  // namespace kestrova::coc_parser::detail
