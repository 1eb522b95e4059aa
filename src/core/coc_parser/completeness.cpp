// Whether a PDF is whole, asked of qpdf: it tells a stream that reaches its
// "endstream" from one that stops short, and says which objects were lost when
// it had to rebuild the cross-reference table. Deflated data, by far the most
// common, is inflated here with zlib itself: qpdf and the text library both
// accept data whose checksum is wrong and data that stops before zlib's own
// end marker, which is what a damaged or cut stream looks like.

#include "core/coc_parser/completeness.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <zlib.h>

#include <array>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

#include "core/common/paths.hpp"
#include "core/coc_parser/model.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/pdf/pdf_error.hpp"

namespace kestrova::coc_parser::detail {
namespace {

// "%%EOF" must be among the last bytes; producers write at most a line end or
// a few bytes of padding after it.
constexpr std::size_t TAIL = 1024;
// Files up to this size are read into memory for the check: qpdf reads a file
// on disk in many small seeks, which costs more than the check itself.
constexpr std::uintmax_t IN_MEMORY = std::uintmax_t{64} << 20;
// Forms inside forms are followed this deep; deeper ones are not looked into.
constexpr int MAX_FORM_DEPTH = 12;

// What qpdf says when data is lost. Anything else it warns about (a stream
// length it recovered at "endstream", a rebuilt table with every object found,
// odd white space) is what real producers write.
constexpr std::array<std::string_view, 4> LOSS = {
    "unable to recover stream data",
    "unexpected EOF reading stream data",
    "error decoding stream data",
    "not found in file after regenerating cross reference table",
};

struct TimedOut {};

// Discards decoded data, and stops the reading at the deadline.
class Sink : public Pipeline {
  public:
    explicit Sink(std::chrono::steady_clock::time_point deadline)
        : Pipeline("completeness check", nullptr), deadline_(deadline) {}
    void write(unsigned char const*, size_t len) override {
        since_check_ += len;
        if (since_check_ < (1u << 16)) return;
        since_check_ = 0;
        if (std::chrono::steady_clock::now() > deadline_) {
            timed_out_ = true;
            throw TimedOut{};
        }
    }
    void finish() override {}
    bool timed_out() const { return timed_out_; }

  private:
    std::chrono::steady_clock::time_point deadline_;
    std::size_t since_check_ = 0;
    bool timed_out_ = false;
};

// Inflates deflated data and keeps the first thing wrong with it: a data error
// (bad codes, a checksum that does not match) or an end before zlib's end
// marker. Bytes after the marker (some producers add a line end) do not count.
class Inflate : public Pipeline {
  public:
    explicit Inflate(std::chrono::steady_clock::time_point deadline)
        : Pipeline("deflated data check", nullptr), deadline_(deadline) {
        zs_.zalloc = Z_NULL, zs_.zfree = Z_NULL, zs_.opaque = Z_NULL;
        ready_ = inflateInit(&zs_) == Z_OK;
    }
    Inflate(const Inflate&) = delete;
    Inflate& operator=(const Inflate&) = delete;
    ~Inflate() override {
        if (ready_) inflateEnd(&zs_);
    }
    void write(unsigned char const* data, size_t len) override {
        if (len > 0) empty_ = false;
        if (!ready_ || ended_ || broken_) return;
        while (len > 0) {
            const uInt chunk = static_cast<uInt>(std::min<size_t>(len, 1u << 20));
            zs_.next_in = const_cast<unsigned char*>(data);
            zs_.avail_in = chunk;
            do {
                zs_.next_out = out_.data();
                zs_.avail_out = static_cast<uInt>(out_.size());
                const int ret = inflate(&zs_, Z_NO_FLUSH);
                if (ret == Z_STREAM_END) {
                    ended_ = true;
                    return;
                }
                if (ret != Z_OK && !(ret == Z_BUF_ERROR && zs_.avail_in == 0)) {
                    broken_ = true;
                    return;
                }
                if (++polls_ % 64 == 0 && std::chrono::steady_clock::now() > deadline_) {
                    timed_out_ = true;
                    throw TimedOut{};
                }
            } while (zs_.avail_in > 0 || zs_.avail_out == 0);
            data += chunk;
            len -= chunk;
        }
    }
    void finish() override {}
    // The data is whole: it inflated without error up to zlib's end marker,
    // or there was none at all (an empty stream loses nothing).
    bool whole() const { return empty_ || (ready_ && ended_ && !broken_); }
    bool timed_out() const { return timed_out_; }

  private:
    z_stream zs_{};
    std::array<unsigned char, 1u << 14> out_{};
    std::chrono::steady_clock::time_point deadline_;
    unsigned polls_ = 0;
    bool ready_ = false, ended_ = false, broken_ = false, empty_ = true, timed_out_ = false;
};

// The stream's only filter is FlateDecode.
bool deflated(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/FlateDecode");
}

struct Damage {
    std::string what;
};

// Reads every stream a page needs, once, and notes the first one that is lost
// or cut.
class Walk {
  public:
    Walk(std::chrono::steady_clock::time_point deadline, bool decode_pictures)
        : deadline_(deadline), decode_pictures_(decode_pictures) {}

    void page(QPDFPageObjectHelper& page) {
        QPDFObjectHandle dict = page.getObjectHandle();
        if (dict.hasKey("/Contents")) {
            QPDFObjectHandle contents = dict.getKey("/Contents");
            if (contents.isArray()) {
                for (int i = 0; i < contents.getArrayNItems(); ++i) {
                    stream(contents.getArrayItem(i), "a page's content");
                }
            } else {
                stream(contents, "a page's content");
            }
        }
        resources(page.getAttribute("/Resources", false), 0);
    }

  private:
    void stream(QPDFObjectHandle h, const char* what, bool decode = true) {
        if (!h.isStream()) throw Damage{std::string(what) + " is missing"};
        if (h.isIndirect() && !done_.insert(h.getObjGen()).second) return;
        if (std::chrono::steady_clock::now() > deadline_) throw TimedOut{};
        Sink sink(deadline_);
        std::optional<Inflate> inflater;
        if (decode && deflated(h)) inflater.emplace(deadline_);
        bool ok = false;
        try {
            ok = h.pipeStreamData(inflater ? static_cast<Pipeline*>(&*inflater) : &sink, nullptr, 0,
                                  decode && !inflater ? qpdf_dl_generalized : qpdf_dl_none, true,
                                  false);
        } catch (const TimedOut&) {
            throw;
        } catch (const std::exception&) {
            ok = false;
        }
        if (sink.timed_out() || (inflater && inflater->timed_out())) throw TimedOut{};
        if (!ok || (inflater && !inflater->whole())) {
            throw Damage{std::string(what) + " cannot be decoded"};
        }
    }

    void resources(QPDFObjectHandle res, int depth) {
        if (!res.isDictionary()) return;
        if (res.isIndirect() && !done_.insert(res.getObjGen()).second) return;
        QPDFObjectHandle fonts = res.getKey("/Font");
        if (fonts.isDictionary()) {
            for (auto [name, font] : fonts.ditems()) this->font(font);
        }
        QPDFObjectHandle xobjects = res.getKey("/XObject");
        if (xobjects.isDictionary()) {
            for (auto [name, x] : xobjects.ditems()) {
                const bool form = x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form");
                stream(x, form ? "a form of a page" : "a picture of a page", form || decode_pictures_);
                if (form && depth < MAX_FORM_DEPTH) resources(x.getDict().getKey("/Resources"), depth + 1);
            }
        }
    }

    void font(QPDFObjectHandle font) {
        if (!font.isDictionary()) throw Damage{"a font is missing"};
        if (font.isIndirect() && !done_.insert(font.getObjGen()).second) return;
        // The characters' text comes from the character map when there is one;
        // the font program then only draws them, and is read to its end
        // without being decoded.
        const bool mapped = font.hasKey("/ToUnicode") && !font.getKey("/ToUnicode").isName();
        if (mapped) stream(font.getKey("/ToUnicode"), "a font's character map");
        if (font.hasKey("/FontDescriptor")) {
            QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
            if (!descriptor.isDictionary()) throw Damage{"a font is missing"};
            for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
                if (descriptor.hasKey(key)) stream(descriptor.getKey(key), "a font", !mapped);
            }
        }
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (descendants.isArray()) {
            for (int i = 0; i < descendants.getArrayNItems(); ++i) {
                this->font(descendants.getArrayItem(i));
            }
        }
    }

    std::chrono::steady_clock::time_point deadline_;
    bool decode_pictures_;
    std::set<QPDFObjGen> done_;
};

// The file's first and last bytes; false when it cannot be read.
bool read_ends(const std::filesystem::path& path, std::string* head, std::string* tail) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    const auto n = static_cast<std::streamoff>(TAIL);
    head->resize(static_cast<std::size_t>(std::min(size, n)));
    in.seekg(0);
    in.read(head->data(), static_cast<std::streamsize>(head->size()));
    tail->resize(static_cast<std::size_t>(std::min(size, n)));
    in.seekg(size - static_cast<std::streamoff>(tail->size()));
    in.read(tail->data(), static_cast<std::streamsize>(tail->size()));
    return static_cast<bool>(in);
}

bool lost_data(const std::vector<QPDFExc>& warnings) {
    for (const auto& w : warnings) {
        const std::string message = w.what();
        for (std::string_view loss : LOSS) {
            if (message.find(loss) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace

std::string damaged_file_message(const std::filesystem::path& path, const std::string& what) {
    return quoted_form(path_to_utf8(path.filename())) + " looks cut short or damaged (" + what +
           "), so it was NOT checked. Fetch the file again: a broken download or mail "
           "attachment is often incomplete.";
}

void require_complete(const std::filesystem::path& path, bool decode_pictures) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::string head, tail;
    if (!read_ends(path, &head, &tail) || head.find("%PDF-") == std::string::npos) return;
    if (tail.find("%%EOF") == std::string::npos) {
        throw PdfError(damaged_file_message(path, "it stops before the end of the PDF"));
    }
    const std::chrono::milliseconds limit = reading_time_limit();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes;  // declared first: `pdf` may read from it to its end
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size <= IN_MEMORY) {
        std::ifstream in(path, std::ios::binary);
        bytes.resize(static_cast<std::size_t>(size));
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) bytes.clear();
    }
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        if (!bytes.empty()) {
            const std::string name = path_to_utf8(path.filename());
            pdf.processMemoryFile(name.c_str(), bytes.data(), bytes.size());
        } else {
            pdf.processFile(path_to_utf8(path).c_str());
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return;
        throw PdfError(damaged_file_message(path, "its table of contents is lost"));
    } catch (const std::exception&) {
        throw PdfError(damaged_file_message(path, "its table of contents is lost"));
    }
    try {
        Walk walk(deadline, decode_pictures);
        for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) walk.page(page);
    } catch (const Damage& d) {
        throw PdfError(damaged_file_message(path, d.what));
    } catch (const TimedOut&) {
        throw PdfError(reading_timeout_message(path, limit));
    } catch (const std::exception&) {
        throw PdfError(damaged_file_message(path, "its pages cannot be read"));
    }
    if (lost_data(pdf.getWarnings())) {
        throw PdfError(damaged_file_message(path, "parts of it are missing"));
    }
}

}  // namespace kestrova::coc_parser::detail
