#pragma once
// The build self-test's look at the PDF components: everything the program
// needs at run time to read and stamp a certificate, exercised once on a small
// PDF of its own making, without a window toolkit.

namespace kestrova::selftest {

// Makes a one-page PDF with the stamp drawing canvas (libharu), stamps a copy
// of it (the PDF reader and writer, qpdf, merging a second overlay), and reads
// the stamped copy with both text engines: MuPDF in this process and the
// second engine's helper program (kestrova-pdftext, found as the reader finds
// it). Works in a temporary "kestrova-selftest-" folder that is removed again.
//
// Throws PdfError with the library's message when a library fails or the
// helper program is missing or cannot be started, and std::runtime_error when
// an engine reads back something other than the one page with the stamp's
// text.
void check_pdf_components();

}  // namespace kestrova::selftest
