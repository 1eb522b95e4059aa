#include "core/pdf/mupdf_support.hpp"

#include <mupdf/pdf.h>

#include <string>

namespace kestrova::pdf::mupdf {
namespace {

// MuPDF prints warnings and caught errors on stderr by default. Those are not
// for the user's terminal: the caller reports what matters through exceptions.
void quiet(void*, const char*) {}

}  // namespace

ContextPtr new_context() {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw PdfError("cannot create a PDF library context (out of memory)");
    ContextPtr owned(ctx);
    fz_set_warning_callback(ctx, quiet, nullptr);
    fz_set_error_callback(ctx, quiet, nullptr);
    bool failed = false;
    fz_var(failed);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        // Text and drawing objects need no colour management; rendering for
        // OCR needs none either, and it costs time per page.
        fz_disable_icc(ctx);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) throw_caught(ctx);
    return owned;
}

void throw_caught(fz_context* ctx) {
    const char* message = fz_caught_message(ctx);
    throw PdfError(message && *message ? message : "unknown PDF library error");
}

std::unique_ptr<Document> open_document(fz_context* ctx, const char* path, bool allow_no_pages) {
    fz_document* doc = nullptr;
    int needs_password = 0;
    int authenticated = 0;
    int pages = 0;
    bool failed = false;
    fz_var(failed);
    fz_var(doc);
    fz_var(needs_password);
    fz_var(authenticated);
    fz_var(pages);
    fz_try(ctx) {
        doc = reinterpret_cast<fz_document*>(pdf_open_document(ctx, path));
        needs_password = fz_needs_password(ctx, doc);
        // Many protected files only restrict editing and open with an empty
        // user password; those are read like any other.
        if (needs_password) authenticated = fz_authenticate_password(ctx, doc, "");
        if (!needs_password || authenticated) pages = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx) { failed = true; }
    auto owned = std::make_unique<Document>(ctx, doc);
    if (failed) throw_caught(ctx);
    if (needs_password && !authenticated) {
        throw PdfError("the PDF is protected by a password");
    }
    if (pages <= 0 && !allow_no_pages) throw PdfError("the PDF has no pages");
    return owned;
}

int count_pages(fz_context* ctx, fz_document* doc) {
    int pages = 0;
    bool failed = false;
    fz_var(pages);
    fz_var(failed);
    fz_try(ctx) { pages = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw_caught(ctx);
    return pages;
}

}  // namespace kestrova::pdf::mupdf
