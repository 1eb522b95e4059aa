#include "support/pdf_tools.hpp"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstring>
#include <stdexcept>

namespace kestrova::testing {

void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::string& user_password, const std::string& owner_password) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw std::runtime_error("no MuPDF context");
    pdf_document* doc = nullptr;
    const char* error = nullptr;
    fz_var(doc);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = PDF_ENCRYPT_AES_256;
    std::strncpy(opts.upwd_utf8, user_password.c_str(), sizeof opts.upwd_utf8 - 1);
    std::strncpy(opts.opwd_utf8, owner_password.c_str(), sizeof opts.opwd_utf8 - 1);
    opts.permissions = PDF_PERM_PRINT;
    fz_try(ctx) {
        doc = pdf_open_document(ctx, in.c_str());
        pdf_save_document(ctx, doc, out.c_str(), &opts);
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) { error = "cannot encrypt the PDF"; }
    fz_drop_context(ctx);
    if (error) throw std::runtime_error(error);
}

std::string render_page_rgb(const std::filesystem::path& pdf, int page_index, int dpi) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw std::runtime_error("no MuPDF context");
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    std::string samples;
    bool failed = false;
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, pdf.c_str());
        const float zoom = static_cast<float>(dpi) / 72.0f;
        pix = fz_new_pixmap_from_page_number(ctx, doc, page_index, fz_scale(zoom, zoom),
                                             fz_device_rgb(ctx), 0);
        const std::size_t row = static_cast<std::size_t>(fz_pixmap_width(ctx, pix)) *
                                static_cast<std::size_t>(fz_pixmap_components(ctx, pix));
        const unsigned char* data = fz_pixmap_samples(ctx, pix);
        const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
        for (int y = 0; y < fz_pixmap_height(ctx, pix); ++y)
            samples.append(reinterpret_cast<const char*>(data + y * stride), row);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) { failed = true; }
    fz_drop_context(ctx);
    if (failed) throw std::runtime_error("cannot render page " + std::to_string(page_index) +
                                         " of " + pdf.string());
    return samples;
}

}  // namespace kestrova::testing
