/*
 * Builds PDF test inputs that the fixture generator cannot write. MuPDF encrypts a file and
 * renders a page to raw RGB bytes. qpdf edits a page's content, annotations and form, turns stored
 * pages, and rewrites whole files. Each page edit goes through Edit: it opens the input, appends
 * to the chosen page or to the catalog, and writes a new file with a static ID, so repeated runs
 * give the same bytes. Callers give positions in points down from the top of the MediaBox, and
 * these are flipped here into PDF's upward y. Three functions work on raw file bytes instead: one
 * appends an incremental update, one finds a content stream's data in the file, and one writes a
 * deeply shared form tree from scratch.
 */
#include "support/pdf_tools.hpp"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kestrova::testing {

void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::string& user_password, const std::string& owner_password) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw std::runtime_error("no MuPDF context");
    pdf_document* doc = nullptr;
    const char* error = nullptr;
    // fz_var keeps doc's value reliable when fz_try unwinds by longjmp, so fz_always can drop
    // whatever was opened.
    fz_var(doc);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = PDF_ENCRYPT_AES_256;
    // strncpy copies at most one byte less than each buffer, so a longer password is cut short;
    // the permissions grant printing only.
    std::strncpy(opts.upwd_utf8, user_password.c_str(), sizeof opts.upwd_utf8 - 1);
    std::strncpy(opts.opwd_utf8, owner_password.c_str(), sizeof opts.opwd_utf8 - 1);
    opts.permissions = PDF_PERM_PRINT;
    fz_try(ctx) {
        doc = pdf_open_document(ctx, in.c_str());
        pdf_save_document(ctx, doc, out.c_str(), &opts);
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    // The failure is only recorded here and thrown after the context is dropped, so no C++
    // exception leaves a MuPDF try block and the context is not leaked.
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
        // Handlers must be registered before fz_open_document can recognise the file type.
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, pdf.c_str());
        // PDF space has 72 points per inch: at 144 dpi the zoom is 2, so a 612-point-wide page
        // renders 1224 pixels wide.
        const float zoom = static_cast<float>(dpi) / 72.0f;
        // An alpha of 0 gives three components per pixel, with no alpha channel.
        pix = fz_new_pixmap_from_page_number(ctx, doc, page_index, fz_scale(zoom, zoom),
                                             fz_device_rgb(ctx), 0);
        // Only width × components bytes of each row are copied, skipping any stride padding, so
        // the result is exactly width × height × 3 bytes, e.g. 612 × 3 = 1836 bytes per row at 72
        // dpi.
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

// --- qpdf edits --------------------------------------------------------------

#include <fstream>
#include <sstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace kestrova::testing {
namespace {

// Makes a PDF literal string by putting a backslash before each parenthesis and backslash, so a(b
// becomes (a\(b). Other bytes pass unchanged into the content stream.
std::string pdf_string(const std::string& text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// Loads a file with qpdf and picks one page. height is the top of its MediaBox, against which
// downward y values are flipped: y = 100 on a 792-point page becomes 692.
struct Edit {
    QPDF pdf;
    QPDFPageObjectHelper page;
    double height = 0;

    // page starts as a null handle and receives the real page once the index is checked; an index
    // outside 0 to pages - 1 throws.
    Edit(const std::filesystem::path& in, int page_index) : page(QPDFObjectHandle::newNull()) {
        pdf.processFile(in.c_str());
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (page_index < 0 || static_cast<std::size_t>(page_index) >= pages.size()) {
            throw std::runtime_error("no such page");
        }
        page = pages[static_cast<std::size_t>(page_index)];
        height = page.getMediaBox().getArrayAsRectangle().ury;
    }
    // Each call adds a new indirect, non-embedded Type1 Helvetica dictionary with WinAnsi
    // encoding.
    QPDFObjectHandle helvetica() {
        return pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    }
    void write(const std::filesystem::path& out) {
        QPDFWriter w(pdf, out.c_str());
        w.setStaticID(true);
        w.write();
    }
};

}  // namespace

void add_page_text(const std::filesystem::path& in, const std::filesystem::path& out,
                   int page_index, const std::vector<PdfText>& texts) {
    Edit edit(in, page_index);
    std::ostringstream ops;
    // The classic locale writes numbers like 9.5 with a point, never a comma that PDF could not
    // parse.
    ops.imbue(std::locale::classic());
    for (const auto& t : texts) {
        // Each text is its own BT...ET block: font and size, rendering mode, a line width of 0.3
        // for stroking modes, and a text matrix putting the baseline at (x, height - y).
        ops << "BT /KTestHelv " << t.size << " Tf " << t.render_mode << " Tr 0.3 w 1 0 0 1 " << t.x
            << ' ' << edit.height - t.y << " Tm " << pdf_string(t.text) << " Tj ET\n";
    }
    // The page's /Resources is reused when it is a dictionary and replaced by a new one otherwise;
    // a missing /Font subdictionary is created the same way before /KTestHelv is set.
    QPDFObjectHandle resources = edit.page.getObjectHandle().getKey("/Resources");
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        edit.page.getObjectHandle().replaceKey("/Resources", resources);
    }
    if (!resources.getKey("/Font").isDictionary()) {
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    }
    resources.getKey("/Font").replaceKey("/KTestHelv", edit.helvetica());
    // Wrapped so that the page's own graphics state cannot shift the new text.
    edit.page.addPageContents(QPDFObjectHandle::newStream(&edit.pdf, "q\n"), true);
    // The new stream opens with Q, closing the q placed before the page's own content, so the
    // texts start from the default graphics state.
    edit.page.addPageContents(QPDFObjectHandle::newStream(&edit.pdf, "Q\n" + ops.str()), false);
    edit.write(out);
}

void add_page_paints(const std::filesystem::path& in, const std::filesystem::path& out,
                     int page_index, const std::vector<PdfPaint>& paints) {
    Edit edit(in, page_index);
    QPDFObjectHandle resources = edit.page.getObjectHandle().getKey("/Resources");
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        edit.page.getObjectHandle().replaceKey("/Resources", resources);
    }
    // Returns a resource subdictionary by key, creating it first when it is absent or not a
    // dictionary.
    auto sub = [&](const char* key) {
        if (!resources.getKey(key).isDictionary()) {
            resources.replaceKey(key, QPDFObjectHandle::newDictionary());
        }
        return resources.getKey(key);
    };
    std::ostringstream ops;
    ops.imbue(std::locale::classic());
    // A stack of clip and layer_off paints still waiting for their end, so each end closes the
    // innermost one.
    std::vector<PdfPaint::Kind> open;
    // One counter numbers both ExtGState and halves image names, so each gets a distinct key, such
    // as /KTestGS1 and then /KTestHalves2.
    int states = 0;
    // Fill colour and, when needed, a graphics state with opacity and blend mode.
    auto fill_state = [&](const PdfPaint& p) {
        ops << p.r << ' ' << p.g << ' ' << p.b << " rg ";
        // An opaque paint with the Normal blend needs no graphics state; otherwise a fresh
        // ExtGState sets the fill opacity /ca and the blend mode.
        if (p.alpha == 1 && !p.multiply) return;
        const std::string name = "/KTestGS" + std::to_string(++states);
        std::ostringstream gs;
        gs.imbue(std::locale::classic());
        gs << "<< /Type /ExtGState /ca " << p.alpha << " /BM /"
           << (p.multiply ? "Multiply" : "Normal") << " >>";
        sub("/ExtGState").replaceKey(name, QPDFObjectHandle::parse(gs.str()));
        ops << name << " gs ";
    };
    for (const auto& p : paints) {
        // The box's lower edge in PDF coordinates: on a 792-point page, y = 100 and h = 20 give
        // 672.
        const double bottom = edit.height - p.y - p.h;
        switch (p.kind) {
            case PdfPaint::words:
                sub("/Font").replaceKey("/KTestHelv", edit.helvetica());
                // Each drawing paint runs inside its own q...Q, so its colour and graphics state
                // do not carry over to the next paint.
                ops << "q ";
                fill_state(p);
                ops << "BT /KTestHelv " << p.size << " Tf 1 0 0 1 " << p.x << ' '
                    << edit.height - p.y << " Tm " << pdf_string(p.text) << " Tj ET Q\n";
                break;
            case PdfPaint::rect:
                ops << "q ";
                fill_state(p);
                ops << p.x << ' ' << bottom << ' ' << p.w << ' ' << p.h << " re f Q\n";
                break;
            case PdfPaint::picture: {
                // 4 x 4 pixels of blue, orange and white.
                std::string pixels;
                // Sixteen pixels cycle through three colours by i % 3 at three bytes each, giving
                // the 48 bytes of a 4 × 4, 8-bit RGB image.
                for (int i = 0; i < 16; ++i) {
                    pixels += i % 3 == 0 ? std::string("\x1a\x4d\x9e", 3)
                                         : i % 3 == 1 ? std::string("\xf0\x8c\x1e", 3)
                                                      : std::string("\xff\xff\xff", 3);
                }
                QPDFObjectHandle image = QPDFObjectHandle::newStream(&edit.pdf, pixels);
                image.getDict().replaceKey(
                    "/Type", QPDFObjectHandle::newName("/XObject"));
                image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
                image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(4));
                image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(4));
                image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
                image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                sub("/XObject").replaceKey("/KTestImg", image);
                // An image fills the unit square, so the cm matrix scales it to w × h and moves it
                // to (x, bottom).
                ops << "q " << p.w << " 0 0 " << p.h << ' ' << p.x << ' ' << bottom
                    << " cm /KTestImg Do Q\n";
                break;
            }
            case PdfPaint::halves: {
                const auto level = [](double v) {
                    // Maps a component from 0 to 1 onto a byte: 0.5 gives lround(127.5) = 128.
                    return static_cast<char>(static_cast<unsigned char>(std::lround(v * 255)));
                };
                // One column of two rows: the first row, drawn at the top, takes the fill colour,
                // and the second row is fixed.
                const std::string pixels = {level(p.r), level(p.g), level(p.b), '\x1f', '\x3d', '\x70'};
                QPDFObjectHandle image = QPDFObjectHandle::newStream(&edit.pdf, pixels);
                image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
                image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
                image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(2));
                image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
                image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                const std::string name = "/KTestHalves" + std::to_string(++states);
                sub("/XObject").replaceKey(name, image);
                ops << "q " << p.w << " 0 0 " << p.h << ' ' << p.x << ' ' << bottom << " cm " << name
                    << " Do Q\n";
                break;
            }
            case PdfPaint::clip:
                // The clip opens a q that stays open until the matching end writes Q; re W n sets
                // the clip path without painting it.
                ops << "q " << p.x << ' ' << bottom << ' ' << p.w << ' ' << p.h << " re W n\n";
                open.push_back(p.kind);
                break;
            case PdfPaint::layer_off: {
                QPDFObjectHandle root = edit.pdf.getRoot();
                // A single optional content group, listed in /OCGs and in the default
                // configuration's /OFF array, is created only when the catalog has no
                // /OCProperties dictionary; otherwise the first group already listed is used.
                if (!root.getKey("/OCProperties").isDictionary()) {
                    QPDFObjectHandle layer = edit.pdf.makeIndirectObject(
                        QPDFObjectHandle::parse("<< /Type /OCG /Name (Template rows) >>"));
                    QPDFObjectHandle props = QPDFObjectHandle::parse("<< /OCGs [] /D << /OFF [] >> >>");
                    props.getKey("/OCGs").appendItem(layer);
                    props.getKey("/D").getKey("/OFF").appendItem(layer);
                    root.replaceKey("/OCProperties", props);
                }
                sub("/Properties").replaceKey(
                    "/KTestOC", root.getKey("/OCProperties").getKey("/OCGs").getArrayItem(0));
                // Content up to the matching end is marked with /OC for that group, so it is
                // hidden while the group is off.
                ops << "/OC /KTestOC BDC\n";
                open.push_back(p.kind);
                break;
            }
            case PdfPaint::end:
                if (open.empty()) throw std::runtime_error("end without clip or layer");
                // A clip closes with Q and a layer with EMC; an end with nothing open throws.
                ops << (open.back() == PdfPaint::clip ? "Q\n" : "EMC\n");
                open.pop_back();
                break;
        }
    }
    // Unclosed clips or layers throw before anything is written.
    if (!open.empty()) throw std::runtime_error("clip or layer without end");
    edit.page.addPageContents(QPDFObjectHandle::newStream(&edit.pdf, "q\n"), true);
    edit.page.addPageContents(QPDFObjectHandle::newStream(&edit.pdf, "Q\n" + ops.str()), false);
    edit.write(out);
}

void add_overlays(const std::filesystem::path& in, const std::filesystem::path& out,
                  int page_index, const std::vector<PdfOverlay>& overlays) {
    Edit edit(in, page_index);
    QPDFObjectHandle page = edit.page.getObjectHandle();
    if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    QPDFObjectHandle root = edit.pdf.getRoot();
    // One font object serves every appearance and the form's default resources.
    const QPDFObjectHandle font = edit.helvetica();
    int n = 0;
    for (const auto& o : overlays) {
        // The box becomes a PDF rectangle: on a 792-point page, x = 50, y = 100, w = 80 and h = 20
        // give [50 672 130 692].
        const double x0 = o.x, y0 = edit.height - o.y - o.h, x1 = o.x + o.w, y1 = edit.height - o.y;
        std::ostringstream rect, bbox, ops;
        for (auto* s : {&rect, &bbox, &ops}) s->imbue(std::locale::classic());
        rect << "[" << x0 << ' ' << y0 << ' ' << x1 << ' ' << y1 << "]";
        bbox << "[0 0 " << o.w << ' ' << o.h << "]";
        // The appearance draws the text at 0.7 of the box height, with its baseline a quarter of
        // the height up and 1 point in, in the form's own space, whose BBox is [0 0 w h].
        ops << "BT /Helv " << o.h * 0.7 << " Tf 1 0 0 1 1 " << o.h * 0.25 << " Tm "
            << pdf_string(o.text) << " Tj ET\n";
        QPDFObjectHandle appearance = QPDFObjectHandle::newStream(&edit.pdf, ops.str());
        appearance.getDict().replaceKey(
            "/BBox", QPDFObjectHandle::parse(bbox.str()));
        appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        appearance.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        appearance.getDict().replaceKey(
            "/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
        appearance.getDict().getKey("/Resources").getKey("/Font").replaceKey("/Helv", font);

        QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Rect", QPDFObjectHandle::parse(rect.str()));
        annot.replaceKey("/F", QPDFObjectHandle::newInteger(4));  // print
        annot.replaceKey("/AP", QPDFObjectHandle::newDictionary());
        annot.getKey("/AP").replaceKey("/N", appearance);
        // A comment becomes a FreeText annotation with its text in /Contents. A form field becomes
        // a Widget merged with a text field, named field1, field2 and so on from n, whose value is
        // the text.
        if (o.kind == PdfOverlay::comment) {
            annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/FreeText"));
            annot.replaceKey("/Contents", QPDFObjectHandle::newString(o.text));
            annot.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 9 Tf 0 g"));
        } else {
            annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
            annot.replaceKey("/FT", QPDFObjectHandle::newName("/Tx"));
            annot.replaceKey("/T", QPDFObjectHandle::newString("field" + std::to_string(++n)));
            annot.replaceKey("/V", QPDFObjectHandle::newString(o.text));
            annot.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 9 Tf 0 g"));
            annot.replaceKey("/P", page);
        }
        // Made indirect so that one object can be listed in both the page's /Annots and the form's
        // /Fields.
        annot = edit.pdf.makeIndirectObject(annot);
        page.getKey("/Annots").appendItem(annot);
        if (o.kind == PdfOverlay::form_field) {
            // The form dictionary is created at the first field only when the catalog lacks one,
            // with default resources and a default appearance naming the shared Helvetica as
            // /Helv; an existing form is only extended.
            if (!root.getKey("/AcroForm").isDictionary()) {
                root.replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [] >>"));
                root.getKey("/AcroForm").replaceKey(
                    "/DR", QPDFObjectHandle::parse("<< /Font << >> >>"));
                root.getKey("/AcroForm").getKey("/DR").getKey("/Font").replaceKey("/Helv", font);
                root.getKey("/AcroForm").replaceKey("/DA",
                                                    QPDFObjectHandle::newString("/Helv 9 Tf 0 g"));
            }
            root.getKey("/AcroForm").getKey("/Fields").appendItem(annot);
        }
    }
    edit.write(out);
}

void store_pages_turned(const std::filesystem::path& in, const std::filesystem::path& out) {
    QPDF pdf;
    pdf.processFile(in.c_str());
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        const auto box = page.getMediaBox().getArrayAsRectangle();
        // Width and height come from both MediaBox edges, so a box that does not start at the
        // origin still measures right.
        const double w = box.urx - box.llx, h = box.ury - box.lly;
        std::ostringstream turn;
        turn.imbue(std::locale::classic());
        // Shown turned a quarter to the right, a stored point (x', y') lands at
        // (y', h - x'): so the content is stored at x' = h - y, y' = x.
        turn << "q 0 1 -1 0 " << h << " 0 cm 1 0 0 1 " << -box.llx << ' ' << -box.lly << " cm\n";
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, turn.str()), true);
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, "Q\n"), false);
        std::ostringstream media;
        media.imbue(std::locale::classic());
        // Width and height swap, so a 612 × 792 page is stored in [0 0 792 612].
        media << "[0 0 " << h << ' ' << w << "]";
        page.getObjectHandle().replaceKey("/MediaBox", QPDFObjectHandle::parse(media.str()));
        // The crop box is in the unturned coordinates, so it is dropped; /Rotate 90 replaces any
        // rotation the page had.
        page.getObjectHandle().removeKey("/CropBox");
        page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    }
    QPDFWriter w(pdf, out.c_str());
    w.setStaticID(true);
    w.write();
}

void rewrite_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                 const PdfRewrite& how) {
    QPDF pdf;
    pdf.processFile(in.c_str());
    QPDFWriter w(pdf, out.c_str());
    w.setStaticID(true);
    if (how.linearize) w.setLinearization(true);
    if (how.object_streams) w.setObjectStreamMode(qpdf_o_generate);
    if (how.uncompressed) {
        w.setCompressStreams(false);
        // Streams are decoded from their general filters and written without recompression, so
        // their data appears plain in the file.
        w.setDecodeLevel(qpdf_dl_generalized);
    }
    w.write();
}

namespace {

// Reads a whole file as bytes; throws when the input stream reports failure, as when the file
// cannot be opened.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    if (!f) throw std::runtime_error("cannot read " + path.string());
    return s.str();
}

}  // namespace

void append_incremental_update(const std::filesystem::path& in, const std::filesystem::path& out) {
    std::string bytes = slurp(in);
    QPDF pdf;
    pdf.processFile(in.c_str());
    QPDFObjectHandle trailer = pdf.getTrailer();
    // The new trailer must name the same catalog, so its object and generation numbers are kept.
    const QPDFObjGen root = trailer.getKey("/Root").getObjGen();
    // /Size is one past the highest object number, so it becomes the number of the new information
    // dictionary.
    const auto size = trailer.getKey("/Size").getIntValue();
    const std::size_t start = bytes.rfind("startxref");
    if (start == std::string::npos) throw std::runtime_error("no startxref in " + in.string());
    // The last startxref gives the offset of the newest cross-reference section, which becomes
    // /Prev; stoll skips the whitespace after the nine-letter keyword.
    const long long previous = std::stoll(bytes.substr(start + 9));
    // Appended bytes start on a new line, and object records the new object's offset.
    if (bytes.back() != '\n') bytes += '\n';
    const std::size_t object = bytes.size();
    bytes += std::to_string(size) + " 0 obj\n<< /Producer (Kestrova test editor) /ModDate "
             "(D:20261203100000) >>\nendobj\n";
    const std::size_t xref = bytes.size();
    std::string offset = std::to_string(object);
    // A one-entry subsection for object size: the offset is zero-padded to 10 digits, so 1234
    // becomes 0000001234, followed by generation 00000 and n, making the 20-byte entry the table
    // format needs. The trailer raises /Size by one, and startxref points at this section.
    bytes += "xref\n" + std::to_string(size) + " 1\n" + std::string(10 - offset.size(), '0') +
             offset + " 00000 n \ntrailer\n<< /Size " + std::to_string(size + 1) + " /Root " +
             std::to_string(root.getObj()) + " " + std::to_string(root.getGen()) + " R /Info " +
             std::to_string(size) + " 0 R /Prev " + std::to_string(previous) +
             " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream f(out, std::ios::binary);
    f << bytes;
    if (!f) throw std::runtime_error("cannot write " + out.string());
}

std::pair<std::size_t, std::size_t> content_stream_span(const std::filesystem::path& pdf,
                                                        int page_index) {
    Edit edit(pdf, page_index);
    QPDFObjectHandle contents = edit.page.getObjectHandle().getKey("/Contents");
    // When /Contents is an array, only its first stream is located.
    if (contents.isArray()) contents = contents.getArrayItem(0);
    if (!contents.isStream()) throw std::runtime_error("no content stream");
    const std::string bytes = slurp(pdf);
    const std::string header = std::to_string(contents.getObjGen().getObj()) + " " +
                               std::to_string(contents.getObjGen().getGen()) + " obj";
    std::size_t at = bytes.find(header);
    // A match counts only at the start of a line, so a search for 2 0 obj skips the tail of 12 0
    // obj.
    while (at != std::string::npos && at > 0 && bytes[at - 1] != '\n' && bytes[at - 1] != '\r') {
        at = bytes.find(header, at + 1);
    }
    if (at == std::string::npos) throw std::runtime_error("content stream not found");
    std::size_t data = bytes.find("stream", at + header.size());
    // The data begins after the line break that ends the stream keyword.
    data = bytes.find('\n', data) + 1;
    const std::size_t end = bytes.find("endstream", data);
    if (end == std::string::npos) throw std::runtime_error("content stream not found");
    // The length runs up to endstream, so it includes any end-of-line bytes before that keyword.
    return {data, end - data};
}

void write_shared_field_tree(const std::filesystem::path& out) {
    // Objects are numbered from 1 in vector order: catalog, pages, page, form, and the top field
    // 5, whose two kids are both object 6.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Fields [5 0 R] /NeedAppearances true >>",
        "<< /Kids [6 0 R 6 0 R] >>",
    };
    // Objects 6 to 29 each list the next object twice as kids. With object 5 that makes 25 doubled
    // levels above the leaf, which is object 30.
    for (int n = 6; n < 30; ++n) {
        objects.push_back("<< /Kids [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 1) +
                          " 0 R] /Parent " + std::to_string(n - 1) + " 0 R >>");
    }
    objects.push_back(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (leaf) /Rect [0 0 1 1] /Parent 29 0 R >>");
    // A comment line of high bytes follows the header, marking the file as binary.
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 heads the free list with generation 65535. One in-use entry per object follows, each
    // offset zero-padded to 10 digits.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        std::string num = std::to_string(off);
        pdf += std::string(10 - num.size(), '0') + num + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream f(out, std::ios::binary);
    f << pdf;
    if (!f) throw std::runtime_error("cannot write " + out.string());
}

}  // namespace kestrova::testing
