// Reading a certificate from arbitrary bytes, without OCR.
//
// parse_coc promises CocParseError for a refused document, std::invalid_argument
// for a date of the right shape that is no calendar date, PdfError for a file
// that cannot be read as a PDF, and the OCR engine's errors; with OCR mode
// "never" no OCR engine runs, so its errors are not allowed here. Running out of
// memory (std::bad_alloc) is always allowed. Anything else that escapes, a
// std::system_error or another std::runtime_error included, is a finding.
//
// Beyond the exceptions, the target checks what a caller relies on: a returned
// document has items, was read from text, holds UTF-8 text and calendar dates,
// and every batch has a number; a refusal's message is UTF-8 for the inspector
// and never names the file.

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/coc_parser/reader.hpp"
#include "core/pdf/pdf_error.hpp"
#include "fuzz_support.hpp"

namespace {

using kestrova::fuzz::contract_broken;

void check_text(std::string_view field, std::string_view value) {
    if (!kestrova::fuzz::is_valid_utf8(value)) {
        contract_broken("parse_coc returned a field that is not UTF-8", field);
    }
}

void check_date(std::string_view field, const kestrova::Date& date) {
    if (!date.ok()) contract_broken("parse_coc returned a date that is no calendar date", field);
}

void check_document(const kestrova::CocDocument& doc) {
    if (doc.items.empty()) contract_broken("parse_coc returned a document without items");
    if (doc.source != kestrova::Source::text || doc.ocr_confidence) {
        contract_broken("parse_coc read by OCR although OCR was switched off",
                        kestrova::source_word(doc.source));
    }
    check_text("doc_no", doc.doc_no);
    check_text("customer", doc.customer);
    check_text("po", doc.po);
    check_date("doc_date", doc.doc_date);
    for (const auto& item : doc.items) {
        check_text("item_code", item.item_code);
        for (const auto* text :
             {&item.description, &item.version, &item.serial_number, &item.work_order}) {
            if (*text) check_text("item field", **text);
        }
        if (item.fabrication_date) check_date("fabrication_date", *item.fabrication_date);
        if (item.exp_date) check_date("exp_date", *item.exp_date);
        for (const auto& material : item.materials) {
            check_text("material code", material.code);
            check_text("material description", material.description);
            for (const auto& batch : material.batches) {
                if (batch.batch_no.empty()) contract_broken("parse_coc returned an empty batch_no");
                check_text("batch_no", batch.batch_no);
                if (batch.sup_batch_no) check_text("sup_batch_no", *batch.sup_batch_no);
                if (batch.vendor) check_text("vendor", *batch.vendor);
                if (batch.expiry_date) check_date("expiry_date", *batch.expiry_date);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader finds its second text engine's helper through this variable
    // when it is not beside the executable; a helper named by the caller wins.
    static const bool helper_named = ::setenv("KESTROVA_PDFTEXT", KESTROVA_PDFTEXT_HELPER, 0) == 0;
    if (!helper_named) kestrova::fuzz::setup_failed("cannot name the text engine's helper");
    static const kestrova::fuzz::ScratchFile input("input.pdf");
    input.write(data, size);
    try {
        check_document(kestrova::parse_coc(input.path(), kestrova::OcrMode::never));
    } catch (const kestrova::CocParseError& e) {
        const std::string_view message = e.what();
        if (!kestrova::fuzz::is_valid_utf8(message)) {
            contract_broken("a refusal message is not UTF-8", message);
        }
        // The folder's name is unique to this process, so finding it means the
        // path leaked into the message.
        if (message.find(input.folder().filename().string()) != std::string_view::npos) {
            contract_broken("a refusal message names the file", message);
        }
    } catch (const std::invalid_argument&) {
    } catch (const kestrova::PdfError&) {
    } catch (const std::bad_alloc&) {
    } catch (...) {
        kestrova::fuzz::undocumented_exception("parse_coc");
    }
    return 0;
}
