#pragma once
// Internal to the MuPDF adapters: a context per use and the conversion of
// MuPDF's setjmp/longjmp errors into PdfError.
//
// Rules for code that calls MuPDF:
//  - No C++ object with a destructor may be alive inside an fz_try body, and no
//    C++ exception may cross a MuPDF frame. Device callbacks catch everything
//    and record the failure instead.
//  - Every context is created by new_context(): MuPDF's own warnings and error
//    prints are routed away from the user's terminal.
//  - A context is used by one thread. Contexts made by new_context() share
//    nothing, so each document read on each thread gets its own.

#include <memory>
#include <mupdf/fitz.h>

#include "core/pdf/pdf_error.hpp"

namespace kestrova::pdf::mupdf {

struct ContextDeleter {
    void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// A fresh context with the document handlers registered. Throws PdfError when
// MuPDF cannot make one (out of memory).
ContextPtr new_context();

// Throws PdfError with the message of the error just caught; call it inside
// fz_catch.
[[noreturn]] void throw_caught(fz_context* ctx);

// Owns a document for the lifetime of a context.
struct Document {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    Document(fz_context* c, fz_document* d) : ctx(c), doc(d) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (doc) fz_drop_document(ctx, doc);
    }
};

// Opens a PDF for reading. An unreadable, damaged or password-protected file,
// or one without pages unless `allow_no_pages`, throws PdfError with MuPDF's
// message (or ours for the two cases MuPDF opens without complaint).
std::unique_ptr<Document> open_document(fz_context* ctx, const char* path,
                                        bool allow_no_pages = false);

// The document's page count. Throws PdfError with MuPDF's message.
int count_pages(fz_context* ctx, fz_document* doc);

}  // namespace kestrova::pdf::mupdf
