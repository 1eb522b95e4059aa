// Pages rendered for the GDI printing backend: MuPDF draws each page in RGB on
// white; the platform layer sees only the pixels.
#include <mupdf/fitz.h>

#include <cmath>
#include <cstring>

#include "core/common/paths.hpp"
#include "core/pdf/mupdf_support.hpp"
#include "core/printer/printer_output.hpp"

namespace kestrova::printer::detail {

namespace {

namespace mupdf = pdf::mupdf;

// Owns a MuPDF context and the document opened with it; the page count is read once when the
// document is opened and bounds every later render call.
class MupdfPages final : public platform::PageSource {
  public:
    explicit MupdfPages(const std::filesystem::path& pdf) : ctx_(mupdf::new_context()) {
        doc_ = mupdf::open_document(ctx_.get(), path_to_utf8(pdf).c_str());
        count_ = mupdf::count_pages(ctx_.get(), doc_->doc);
    }

    int page_count() override { return count_; }

    platform::RgbPage render(int index, int dpi) override {
        if (index < 0 || index >= count_) throw PdfError("no such page");
        if (dpi <= 0) throw std::invalid_argument("the print resolution must be positive");
        fz_context* ctx = ctx_.get();
        fz_document* doc = doc_->doc;
        fz_page* page = nullptr;
        fz_pixmap* pix = nullptr;
        bool failed = false;
        // PDF sizes are in points, 72 to the inch, so 300 dpi gives a scale of 300 / 72 ≈ 4.167
        // pixels per point.
        const double wanted = dpi / 72.0;
        // fz_var keeps page and pix usable after MuPDF's error jump, so fz_always can still drop a
        // page that was loaded before the failure.
        fz_var(page);
        fz_var(pix);
        fz_try(ctx) {
            page = fz_load_page(ctx, doc, index);
            const fz_rect bounds = fz_bound_page(ctx, page);
            // A huge page box is drawn at a lower resolution instead of taking
            // all the memory; the printer scales the bitmap to its page anyway.
            const double area = static_cast<double>(bounds.x1 - bounds.x0) *
                                static_cast<double>(bounds.y1 - bounds.y0);
            double scale = wanted;
            // An A4 page (595 × 842 ≈ 501,000 square points) at 300 dpi needs about 8.7 million
            // pixels and keeps its scale; a 2000 × 2000 point page would need about 69 million, so
            // the scale drops to sqrt(40e6 / 4e6) ≈ 3.16, about 228 dpi.
            if (area > 0 && area * scale * scale > MAX_RENDER_PIXELS)
                scale = std::sqrt(MAX_RENDER_PIXELS / area);
            const auto s = static_cast<float>(scale);
            // The last argument 0 asks for no alpha channel, which is why exactly 3 components are
            // expected below.
            pix = fz_new_pixmap_from_page(ctx, page, fz_scale(s, s), fz_device_rgb(ctx), 0);
        }
        fz_always(ctx) { fz_drop_page(ctx, page); }
        fz_catch(ctx) { failed = true; }
        // The error is raised as a C++ exception only after the fz_try block has finished.
        if (failed) mupdf::throw_caught(ctx);

        // Frees the pixmap on every way out, both the throw for a bad result and the normal
        // return.
        struct PixmapDrop {
            fz_context* c;
            fz_pixmap* p;
            ~PixmapDrop() { fz_drop_pixmap(c, p); }
        } drop{ctx, pix};

        platform::RgbPage out;
        out.width = fz_pixmap_width(ctx, pix);
        out.height = fz_pixmap_height(ctx, pix);
        if (fz_pixmap_components(ctx, pix) != 3 || out.width <= 0 || out.height <= 0)
            throw PdfError("page " + std::to_string(index + 1) + " could not be rendered");
        const auto row = static_cast<std::size_t>(out.width) * 3;
        const auto stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, pix));
        const unsigned char* samples = fz_pixmap_samples(ctx, pix);
        out.rgb.resize(row * static_cast<std::size_t>(out.height));
        // Rows are copied one at a time because the pixmap's stride may be wider than width × 3,
        // while out.rgb is packed with no gaps between rows.
        for (std::size_t y = 0; y < static_cast<std::size_t>(out.height); ++y)
            std::memcpy(out.rgb.data() + y * row, samples + y * stride, row);
        return out;
    }

  private:
    // Declared before doc_, so it is destroyed after it: the document is dropped while its context
    // still exists.
    mupdf::ContextPtr ctx_;
    std::unique_ptr<mupdf::Document> doc_;
    int count_ = 0;
};

}  // namespace

std::unique_ptr<platform::PageSource> open_page_source(const std::filesystem::path& pdf) {
    return std::make_unique<MupdfPages>(pdf);
}

}  // namespace kestrova::printer::detail
