// kestrova-pdftext: the second text engine, run as a child process.
//
// Some damaged or hostile PDFs make the text library loop for ever inside a
// single call that offers no way to stop it. Running the library in a process
// of its own lets the reader end it after a time limit and carry on.
//
// Usage: kestrova-pdftext FILE
// Writes the characters of every page on standard output, one record a line:
//   kestrova-pdftext 1          first line: format and version
//   P <width> <height>          a page (points, as displayed)
//   C <left> <top> <right> <bottom> <hex>
//                               a character, box top-down in points from the
//                               page's top-left corner, its code point in hex
//   S                           the blank the library generates after a word
//   N                           the file cannot be read (no pages follow)
//   E                           the end; missing when the program was stopped
// Only the page's own content is read: annotations and form fields are not
// drawn, and diagonal text (a tilted verdict stamp) is discarded.
// Exit status 0 whenever the records could be written.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#ifdef _WIN32
#include <cwchar>
#endif

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <poppler/Error.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>
#include <poppler/goo/GooString.h>

namespace {

// The library reports damaged files on stderr unless told otherwise.
void quiet(ErrorCategory, Goffset, const char*) {}

bool no_annotations(Annot*, void*) { return false; }

void write_page(std::FILE* out, PDFDoc& doc, int number) {
    const bool turned = doc.getPageRotate(number) % 180 != 0;
    const double w = doc.getPageCropWidth(number);
    const double h = doc.getPageCropHeight(number);
    std::fprintf(out, "P %.4f %.4f\n", turned ? h : w, turned ? w : h);

    TextOutputDev dev(nullptr, /*physLayout=*/false, /*fixedPitch=*/0, /*rawOrder=*/false,
                      /*append=*/false, /*discardDiag=*/true);
    if (!dev.isOk()) return;
    doc.displayPageSlice(&dev, number, 72, 72, 0, /*useMediaBox=*/false, /*crop=*/true,
                         /*printing=*/false, -1, -1, -1, -1, nullptr, nullptr, no_annotations,
                         nullptr, /*copyXRef=*/true);
    const std::unique_ptr<TextWordList> words = dev.makeWordList();
    if (!words) return;
    for (int i = 0; i < words->getLength(); ++i) {
        const TextWord* word = words->get(i);
        for (int j = 0; j < word->getLength(); ++j) {
            double x0, y0, x1, y1;
            word->getCharBBox(j, &x0, &y0, &x1, &y1);
            std::fprintf(out, "C %.4f %.4f %.4f %.4f %x\n", x0, y0, x1, y1,
                         static_cast<unsigned>(*word->getChar(j)));
        }
        if (word->hasSpaceAfter()) std::fputs("S\n", out);
    }
}

// The reader stops this program when it takes too long. Should the reader
// itself end first (killed, crashed), nobody would: so the program ends with
// its parent, and in any case after a few minutes of processor time.
void end_with_parent() {
#ifdef __linux__
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) std::_Exit(3);  // the parent ended before the call
    const rlimit cpu{300, 300};
    ::setrlimit(RLIMIT_CPU, &cpu);
#endif
}

// Everything before the document is opened: the usage check, the first record
// and the library's set-up. Returns the exit status for a wrong command line.
std::optional<int> start(int argc) {
    if (argc != 2) {
        std::fputs("usage: kestrova-pdftext FILE\n", stderr);
        return 2;
    }
    end_with_parent();
    std::fputs("kestrova-pdftext 1\n", stdout);
    setErrorCallback(quiet);
    globalParams = std::make_unique<GlobalParams>();
    return std::nullopt;
}

int write_document(PDFDoc& doc) {
    std::FILE* out = stdout;
    if (!doc.isOk()) {
        std::fputs("N\nE\n", out);
    } else {
        const int count = doc.getNumPages();
        for (int i = 1; i <= count; ++i) write_page(out, doc, i);
        std::fputs("E\n", out);
    }
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
// A narrow main() gets its arguments in the ANSI code page, which cannot hold
// every file name ("Qualität.pdf" under a Cyrillic or Japanese code page).
// wmain() gets them as UTF-16, as the reader passed them, and the library opens
// a file by its UTF-16 name. MinGW builds need -municode for this entry.
int wmain(int argc, wchar_t** argv) {
    if (auto status = start(argc)) return *status;
    PDFDoc doc(argv[1], static_cast<int>(std::wcslen(argv[1])));
    return write_document(doc);
}
#else
// A file name here is a string of bytes, used as the reader passed it.
int main(int argc, char** argv) {
    if (auto status = start(argc)) return *status;
    PDFDoc doc(std::make_unique<GooString>(argv[1]));
    return write_document(doc);
}
#endif
