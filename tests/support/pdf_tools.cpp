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

}  // namespace kestrova::testing
