// The expiry evaluation is the only place where dates are judged, so these tests
// pin the status rule at its boundaries and the merging of repeated batches.
// The public header of the core is included on purpose: it must export all of it.
#include "core/kestrova.hpp"

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expect_throw_msg.hpp"

namespace kestrova {
namespace {

Date dmy(unsigned day, unsigned month, int year) {
    return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
}

Batch batch(std::string no, std::optional<Date> expiry = std::nullopt) {
    return Batch{std::move(no), std::nullopt, std::nullopt, expiry};
}

CocItem item(std::string code, std::vector<Material> materials,
             std::optional<Date> exp_date = std::nullopt,
             std::optional<std::string> serial = std::nullopt) {
    CocItem it;
    it.item_code = std::move(code);
    it.serial_number = std::move(serial);
    it.exp_date = exp_date;
    it.materials = std::move(materials);
    return it;
}

CocDocument document(std::vector<CocItem> items) {
    CocDocument doc;
    doc.doc_no = "3029895";
    doc.doc_date = dmy(1, 12, 2024);
    doc.customer = "C100";
    doc.po = "PO-1";
    doc.items = std::move(items);
    return doc;
}

std::vector<std::string> batch_numbers(const std::vector<BatchStatus>& statuses) {
    std::vector<std::string> out;
    for (const BatchStatus& s : statuses) out.push_back(s.batch_no + "/" + s.material_code);
    return out;
}

const Date CHECK = dmy(1, 1, 2025);

TEST(status_for, follows_the_days_left_rule_at_every_boundary) {
    struct Case {
        const char* name;
        std::optional<Date> expiry;
        std::optional<int> threshold;
        Status expected;
        Date check = CHECK;
    };
    const Case cases[] = {
        {"day before, threshold 90", dmy(31, 12, 2024), 90, Status::expired},
        {"check date, threshold 90", CHECK, 90, Status::below_threshold},
        {"exactly 90 days later", dmy(1, 4, 2025), 90, Status::below_threshold},
        {"91 days later", dmy(2, 4, 2025), 90, Status::ok},
        {"check date, threshold 0", CHECK, 0, Status::below_threshold},
        {"next day, threshold 0", dmy(2, 1, 2025), 0, Status::ok},
        {"check date, no threshold", CHECK, std::nullopt, Status::ok},
        {"day before, no threshold", dmy(31, 12, 2024), std::nullopt, Status::expired},
        {"far future, no threshold", dmy(1, 1, 2999), std::nullopt, Status::ok},
        {"years ago, threshold 0", dmy(1, 1, 1990), 0, Status::expired},
        {"no date, threshold 90", std::nullopt, 90, Status::ok},
        {"no date, no threshold", std::nullopt, std::nullopt, Status::ok},
        // A huge threshold must not overflow the date arithmetic.
        {"far future, largest threshold", dmy(31, 12, 9999), INT_MAX, Status::below_threshold},
        {"day before, largest threshold", dmy(31, 12, 2024), INT_MAX, Status::expired},
        // Across a leap day: 29/02/2024 lies 59 days after 01/01/2024, 01/03 60 days.
        {"leap day, 59 of 59 days", dmy(29, 2, 2024), 59, Status::below_threshold, dmy(1, 1, 2024)},
        {"after leap day, 60 of 59 days", dmy(1, 3, 2024), 59, Status::ok, dmy(1, 1, 2024)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expiry::detail::status_for(c.expiry, c.check, c.threshold), c.expected) << c.name;
    }
}

TEST(check_expiry, merges_repeated_batches_by_number_and_material_code) {
    // Items A, B and A again; B1 under M1 three times, B1 also under M2, and
    // batch numbers that differ from B1 only by case or a trailing blank.
    const CocDocument doc = document({
        item("A", {Material{"M1", "Resin first", {batch("B1", dmy(10, 5, 2025)), batch("B1")}}}),
        item("B",
             {Material{"M2", "Hardener", {batch("B1", dmy(1, 6, 2025))}},
              Material{
                  "M1", "Resin later", {batch("B1", dmy(1, 5, 2025)), batch("b1"), batch("B1 ")}}}),
        item("A", {Material{"M1", "Resin", {batch("B1")}}}),
    });

    const CheckResult r = check_expiry(doc, CHECK, 90);

    EXPECT_EQ(batch_numbers(r.batch_statuses),
              (std::vector<std::string>{"B1/M1", "B1/M2", "b1/M1", "B1 /M1"}));
    const BatchStatus& merged = r.batch_statuses.at(0);
    EXPECT_EQ(merged.item_codes, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(merged.material_description, "Resin first");
    EXPECT_EQ(merged.expiry_date, dmy(1, 5, 2025));
    EXPECT_EQ(r.batch_statuses.at(1).item_codes, std::vector<std::string>{"B"});
    EXPECT_EQ(r.counts, (StatusCounts{{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 4}}));
    EXPECT_EQ(r.item_statuses.size(), 3u) << "one item status per item, also for a repeated code";
}

TEST(check_expiry, keeps_the_earliest_present_date_of_a_merged_batch) {
    struct Case {
        const char* name;
        std::optional<Date> first;
        std::optional<Date> second;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"later then earlier", dmy(10, 5, 2025), dmy(1, 5, 2025), dmy(1, 5, 2025)},
        {"earlier then later", dmy(1, 5, 2025), dmy(10, 5, 2025), dmy(1, 5, 2025)},
        {"none then a date", std::nullopt, dmy(10, 5, 2025), dmy(10, 5, 2025)},
        {"a date then none", dmy(1, 5, 2025), std::nullopt, dmy(1, 5, 2025)},
        {"none twice", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const CocDocument doc = document({
            item("A", {Material{"M1", "", {batch("B1", c.first)}}}),
            item("B", {Material{"M1", "", {batch("B1", c.second)}}}),
        });
        const CheckResult r = check_expiry(doc, CHECK, 90);
        ASSERT_EQ(r.batch_statuses.size(), 1u) << c.name;
        EXPECT_EQ(r.batch_statuses[0].expiry_date, c.expected) << c.name;
    }
}

TEST(check_expiry, a_shared_batch_is_judged_once_by_its_earliest_date) {
    // Listed OK under A, expired under B: the one entry is expired and counted once.
    const CocDocument doc = document({
        item("A", {Material{"M1", "", {batch("B1", dmy(1, 1, 2026))}}}),
        item("B", {Material{"M1", "", {batch("B1", dmy(1, 12, 2024))}}}),
    });
    const CheckResult r = check_expiry(doc, CHECK, 90);
    ASSERT_EQ(r.batch_statuses.size(), 1u);
    EXPECT_EQ(r.batch_statuses[0].status, Status::expired);
    EXPECT_EQ(r.counts, (StatusCounts{{Status::expired, 1}, {Status::below_threshold, 0}, {Status::ok, 0}}));
    EXPECT_EQ(r.verdict, Verdict::attention);
}

TEST(check_expiry, counts_batches_flags_in_order_and_decides_the_verdict) {
    const CocDocument doc = document({
        item("A",
             {Material{"M1", "", {batch("OK1", dmy(1, 1, 2026)), batch("EXP", dmy(31, 12, 2024))}},
              Material{"M2", "", {batch("NODATE"), batch("LOW", dmy(1, 2, 2025))}}},
             dmy(1, 1, 2026), "SN-1"),
        item("B", {Material{"M3", "", {batch("OK2", dmy(2, 4, 2025))}}}, dmy(15, 1, 2025), "SN-2"),
        item("C", {}, std::nullopt),
        item("D", {}, dmy(30, 12, 2024), "SN-4"),
    });

    const CheckResult r = check_expiry(doc, CHECK, 90);

    EXPECT_EQ(batch_numbers(r.batch_statuses),
              (std::vector<std::string>{"OK1/M1", "EXP/M1", "NODATE/M2", "LOW/M2", "OK2/M3"}));
    EXPECT_EQ(batch_numbers(r.flagged_batches), (std::vector<std::string>{"EXP/M1", "LOW/M2"}));
    EXPECT_EQ(r.flagged_batches[0], r.batch_statuses[1]);
    EXPECT_EQ(r.flagged_batches[1], r.batch_statuses[3]);
    EXPECT_EQ(r.counts, (StatusCounts{{Status::expired, 1}, {Status::below_threshold, 1}, {Status::ok, 3}}));

    const std::vector<ItemStatus> expected_items = {
        {"A", "SN-1", dmy(1, 1, 2026), Status::ok},
        {"B", "SN-2", dmy(15, 1, 2025), Status::below_threshold},
        {"C", std::nullopt, std::nullopt, Status::ok},
        {"D", "SN-4", dmy(30, 12, 2024), Status::expired},
    };
    EXPECT_EQ(r.item_statuses, expected_items);
    EXPECT_EQ(r.flagged_items, (std::vector<ItemStatus>{expected_items[1], expected_items[3]}));
    EXPECT_EQ(r.verdict, Verdict::attention);
}

TEST(check_expiry, copies_the_header_threshold_and_reading_source) {
    CocDocument doc = document({item("A", {})});
    doc.source = Source::ocr;
    doc.ocr_confidence = 87.5;

    const CheckResult with = check_expiry(doc, CHECK, 30);
    EXPECT_EQ(with.doc_no, "3029895");
    EXPECT_EQ(with.check_date, CHECK);
    EXPECT_EQ(with.threshold_days, 30);
    EXPECT_EQ(with.source, Source::ocr);
    EXPECT_EQ(with.ocr_confidence, 87.5);

    EXPECT_EQ(check_expiry(doc, CHECK).threshold_days, 90) << "the default threshold";
    EXPECT_EQ(check_expiry(doc, CHECK, std::nullopt).threshold_days, std::nullopt);
    EXPECT_EQ(check_expiry(document({item("A", {})}), CHECK).source, Source::text);
}

TEST(check_expiry, verdict_of_whole_documents) {
    struct Case {
        const char* name;
        CocDocument doc;
        std::optional<int> threshold;
        StatusCounts counts;
        std::size_t flagged_items;
        Verdict verdict;
    };
    const Case cases[] = {
        {"no dates anywhere",
         document({item("A", {Material{"M1", "", {batch("B1"), batch("B2")}}}),
                   item("B", {Material{"M2", "", {batch("B3")}}})}),
         90,
         {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 3}},
         0,
         Verdict::pass},
        {"items only, all fine",
         document({item("A", {}, dmy(1, 1, 2026))}),
         90,
         {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 0}},
         0,
         Verdict::pass},
        {"items only, one below threshold",
         document({item("A", {}, dmy(1, 2, 2025))}),
         90,
         {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 0}},
         1,
         Verdict::attention},
        {"expired item, fine batches",
         document(
             {item("A", {Material{"M1", "", {batch("B1", dmy(1, 1, 2026))}}}, dmy(31, 12, 2024))}),
         90,
         {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 1}},
         1,
         Verdict::attention},
        {"threshold 0, batch on the check date",
         document({item("A", {Material{"M1", "", {batch("B1", CHECK)}}})}),
         0,
         {{Status::expired, 0}, {Status::below_threshold, 1}, {Status::ok, 0}},
         0,
         Verdict::attention},
        {"threshold 0, batch the day after",
         document({item("A", {Material{"M1", "", {batch("B1", dmy(2, 1, 2025))}}})}),
         0,
         {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 1}},
         0,
         Verdict::pass},
        {"no threshold, dates on the check date",
         document({item("A", {Material{"M1", "", {batch("B1", CHECK)}}}, CHECK)}),
         std::nullopt,
         {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 1}},
         0,
         Verdict::pass},
        {"no threshold, batch expired the day before",
         document({item("A", {Material{"M1", "", {batch("B1", dmy(31, 12, 2024))}}})}),
         std::nullopt,
         {{Status::expired, 1}, {Status::below_threshold, 0}, {Status::ok, 0}},
         0,
         Verdict::attention},
    };
    for (const Case& c : cases) {
        const CheckResult r = check_expiry(c.doc, CHECK, c.threshold);
        EXPECT_EQ(r.counts, c.counts) << c.name;
        EXPECT_EQ(r.flagged_items.size(), c.flagged_items) << c.name;
        EXPECT_EQ(r.verdict, c.verdict) << c.name;
    }
}

TEST(check_expiry, refuses_a_negative_threshold_before_evaluating) {
    const CocDocument doc = document({item("A", {Material{"M1", "", {batch("B1", CHECK)}}})});
    EXPECT_THROW_MSG(check_expiry(doc, CHECK, -1), std::invalid_argument,
                     "threshold_days must be >= 0");
    EXPECT_NO_THROW(check_expiry(doc, CHECK, 0));
    EXPECT_NO_THROW(check_expiry(document({}), CHECK, INT_MAX));
}

}  // namespace
}  // namespace kestrova
