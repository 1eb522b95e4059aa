// Reading an image certificate end to end: two OCR readings that must agree.
// The real Tesseract reads the pages; where a test needs the readings to
// differ, a wrapper script edits the real output of one resolution.

#include <gtest/gtest.h>

#include "core/coc_parser/reader.hpp"
#include "core/ocr/ocr.hpp"
#include "ocr_test_helpers.hpp"
#include "support/coc_fixture.hpp"
#include "support/reading.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

class DoubleReading : public ::testing::Test {
  protected:
    void SetUp() override {
        real_ = platform::find_on_path("tesseract");
        if (!real_) GTEST_SKIP() << "tesseract is not installed";
        fixture_ = testing::sample_coc();
        fixture_.render = testing::Render::image;
        testing::write_coc(fixture_, pdf());
    }

    fs::path pdf() const { return dir_ / "image.pdf"; }

    // Runs the real Tesseract and pipes its TSV through `filter_200` or
    // `filter_300` according to the resolution asked for.
    void wrap(const std::string& filter_200, const std::string& filter_300) {
        const auto script = testing::write_script(
            dir_ / "tesseract", "out=$(mktemp)\n'" + real_->string() +
                                    "' \"$@\" > \"$out\" || exit 1\n"
                                    "if [ \"$4\" = 300 ]; then " +
                                    filter_300 + " < \"$out\"; else " + filter_200 +
                                    " < \"$out\"; fi\nrm -f \"$out\"\n");
        env_.emplace(ocr::TESSERACT_ENV, script.string());
    }

    std::string refusal() const { return testing::refusal_of(pdf(), OcrMode::automatic); }

    TempDir dir_;
    std::optional<fs::path> real_;
    testing::CocFixture fixture_;
    std::optional<ScopedEnv> env_;
};

TEST_F(DoubleReading, agreeing_readings_give_the_document_with_the_lower_confidence) {
    // Every word of the 300 dpi reading gets confidence 10: the lower mean.
    wrap("cat", "awk -F '\\t' -v OFS='\\t' '$1 == 5 { $11 = 10 } { print }'");
    const CocDocument doc = parse_coc(pdf(), OcrMode::automatic);
    CocDocument expected = testing::expected_document(fixture_, Source::ocr);
    expected.ocr_confidence = 10.0;
    EXPECT_EQ(doc, expected);
}

TEST_F(DoubleReading, readings_that_differ_in_a_batch_number_are_refused) {
    wrap("cat", "sed 's/\\t3318220$/\\t3318229/'");
    EXPECT_EQ(refusal(), coc_parser::detail::ocr_refused(
                             "batches: ('4410021', '1002345', '3318220', '15/03/2028') vs "
                             "('4410021', '1002345', '3318229', '15/03/2028')")
                             .what());
}

TEST_F(DoubleReading, agreeing_readings_with_a_short_batch_number_are_refused) {
    const std::string shorten = "sed 's/\\t88812$/\\t8881/'";
    wrap(shorten, shorten);
    EXPECT_EQ(refusal(), coc_parser::detail::ocr_refused("batch number read as '8881'").what());
}

}  // namespace
}  // namespace kestrova
