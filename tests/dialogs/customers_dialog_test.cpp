// The Customers dialog and its form, on the real widgets over a main window
// with its own customer file: every change is saved at once, the questions
// before a replace or a remove, the form's validation, a customer file that
// cannot be written, and the results reset in the window.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/customers/customers.hpp"
#include "support_gui/dialog_driver.hpp"
#include "gui/dialogs/customers_dialog.hpp"
#include "support/coc_fixture.hpp"
#include "support_gui/window_fixture.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using gui::CustomerForm;
using gui::CustomersDialog;

// Returns the text of column c for each top-level row, from top to bottom.
std::vector<std::string> column(const QTreeWidget* table, int c) {
    std::vector<std::string> cells;
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        cells.push_back(table->topLevelItem(i)->text(c).toStdString());
    }
    return cells;
}

// Clears the selection before selecting. The order given does not matter to the dialog: remove
// asks about the first selected row in table order.
void select_rows(const QTreeWidget* table, std::initializer_list<int> rows) {
    table->selectionModel()->clearSelection();
    for (int r : rows) table->topLevelItem(r)->setSelected(true);
}

// Fills the next form with the three texts and presses Return in the name
// field; `seen` receives the texts the form started with.
struct FormAnswer {
    // Empty texts by default. cancel makes the form close with Escape instead of being filled in.
    QString number{}, name{}, threshold{};
    bool cancel = false;
    // Holds the window title followed by the number, name and threshold texts the form opened
    // with.
    std::vector<QString> seen{};
};

// The callback captures answer by reference, so answer must outlive the returned watcher. The
// caller keeps the watcher alive while the form may open.
std::unique_ptr<WhenShown<CustomerForm>> answer_form(FormAnswer& answer) {
    return std::make_unique<WhenShown<CustomerForm>>([&answer](CustomerForm& form) {
        const auto& ui = form.parts();
        // Recorded before any field is changed, so it shows what the form started with.
        answer.seen = {form.windowTitle(), ui.number->text(), ui.name->text(), ui.threshold->text()};
        if (answer.cancel) {
            press_key(ui.name, Qt::Key_Escape);
            return;
        }
        ui.number->setText(answer.number);
        ui.name->setText(answer.name);
        ui.threshold->setText(answer.threshold);
        // The tests expect Return in the name field to submit the form just like Save.
        press_key(ui.name, Qt::Key_Return);
    });
}

// fx_ is declared before dialog_, so it is constructed first. This order is needed because
// dialog_'s initializer uses fx_.window(). On teardown the dialog is destroyed before the window.
class CustomersDialogTest : public ::testing::Test {
  protected:
    CustomersDialogTest() : dialog_(&fx_.window(), fx_.window().customers(), fx_.customers_path(), fx_.prompts()) {
        fx_.window().show();
        dialog_.present();
    }

    // Reloads the file on each call, so comparisons are with what was actually written to disk.
    CustomerBook saved() const { return CustomerBook::load(fx_.customers_path()); }
    QTreeWidget* table() const { return dialog_.parts().table; }

    WindowFixture fx_;
    CustomersDialog dialog_;
};

TEST_F(CustomersDialogTest, lists_the_book_in_number_order_with_right_aligned_thresholds) {
    EXPECT_EQ(dialog_.windowTitle(), "Customers and expiry thresholds");
    EXPECT_EQ(column(table(), 0), (std::vector<std::string>{"100001", "100004", "100063"}));
    EXPECT_EQ(column(table(), 1), (std::vector<std::string>{"Halvorn", "Halvorn", "Quorin"}));
    EXPECT_EQ(column(table(), 2), (std::vector<std::string>{"90", "90", "90"}));
    EXPECT_TRUE(table()->topLevelItem(0)->textAlignment(2) & Qt::AlignRight);
    EXPECT_EQ(table()->headerItem()->text(2), "Threshold (days)");
    // A freshly presented dialog counts as unchanged.
    EXPECT_FALSE(dialog_.changed());
    EXPECT_FALSE(fs::exists(fx_.customers_path()));  // nothing written by looking
}

TEST_F(CustomersDialogTest, add_saves_the_trimmed_customer_at_once) {
    // Padded input: the stored customer must be trimmed to "200010", "Nordal Fluids" and 120.
    FormAnswer answer{"  200010 ", " Nordal Fluids ", " 120 "};
    auto form = answer_form(answer);
    dialog_.parts().add->click();
    ASSERT_TRUE(form->happened());
    // A new customer's form opens empty except for the default threshold of 90.
    EXPECT_EQ(answer.seen, (std::vector<QString>{"Add customer", "", "", "90"}));
    const Customer added{"200010", "Nordal Fluids", 120};
    EXPECT_EQ(fx_.window().customers().get("200010"), added);
    EXPECT_EQ(saved(), fx_.window().customers());
    // The added number sorts after 100063, so it becomes the last row and the current item.
    EXPECT_EQ(column(table(), 0).back(), "200010");
    EXPECT_EQ(table()->currentItem()->text(0), "200010");
    EXPECT_TRUE(dialog_.changed());
    EXPECT_TRUE(fx_.boxes.empty());
}

// Both cases run on the same fixture. Case one answers no, so Quorin is still there when case two
// replaces it. The entry count stays at 3 either way.
TEST_F(CustomersDialogTest, adding_a_listed_number_asks_before_replacing_it) {
    struct Case {
        const char* name;
        bool yes;
        std::string expected_name;
    };
    for (const Case& c : {Case{"no keeps the old entry", false, "Quorin"},
                          Case{"yes replaces it", true, "Quorin Labs"}}) {
        SCOPED_TRACE(c.name);
        // Boxes are cleared on each pass so that the count and the first box belong to this case.
        fx_.boxes.clear();
        // The single yes/no answer consumed by the Replace? question.
        fx_.answers = {c.yes};
        // " 100063 " matches Quorin only after trimming.
        FormAnswer answer{" 100063 ", "Quorin Labs", "30"};
        auto form = answer_form(answer);
        dialog_.add();
        ASSERT_EQ(fx_.boxes.size(), 1u);
        EXPECT_EQ(fx_.boxes[0].title, "Replace?");
        EXPECT_EQ(fx_.boxes[0].text, "Customer 100063 (Quorin) is already on the list.\nReplace it?");
        EXPECT_EQ(fx_.window().customers().get("100063")->name, c.expected_name);
        EXPECT_EQ(fx_.window().customers().size(), 3u);
        // Only the replacement reaches the file and counts as a change.
        EXPECT_EQ(fs::exists(fx_.customers_path()), c.yes);
        EXPECT_EQ(dialog_.changed(), c.yes);
    }
}

// Editing 100004 to the number 100063 removes the old 100004 row and overwrites the existing
// 100063 entry, which leaves two rows.
TEST_F(CustomersDialogTest, editing_onto_another_number_replaces_that_entry_without_asking) {
    select_rows(table(), {1});  // 100004
    FormAnswer answer{"100063", "Halvorn North", "60"};
    auto form = answer_form(answer);
    dialog_.edit();
    EXPECT_EQ(answer.seen, (std::vector<QString>{"Edit customer", "100004", "Halvorn", "90"}));
    EXPECT_TRUE(fx_.boxes.empty());
    EXPECT_EQ(column(table(), 0), (std::vector<std::string>{"100001", "100063"}));
    EXPECT_EQ(fx_.window().customers().get("100063"), (Customer{"100063", "Halvorn North", 60}));
    EXPECT_EQ(saved(), fx_.window().customers());

    // A cancelled form changes nothing; a double-click opens the same form.
    FormAnswer cancel{.cancel = true};
    auto again = answer_form(cancel);
    select_rows(table(), {0});
    // The signal is emitted directly instead of synthesising a mouse double-click. seen[1] is the
    // number the form opened with.
    emit table()->itemDoubleClicked(table()->topLevelItem(0), 0);
    EXPECT_EQ(cancel.seen[1], "100001");
    EXPECT_EQ(fx_.window().customers().size(), 2u);
}

TEST_F(CustomersDialogTest, remove_asks_about_the_first_selected_row_only) {
    // Rows 2 and 0 are selected. The question names Halvorn 100001, which is row 0: the first in
    // table order, not the first one selected. The queued answer false keeps all three customers.
    select_rows(table(), {2, 0});
    fx_.answers = {false, true};
    dialog_.remove();
    ASSERT_EQ(fx_.boxes.size(), 1u);
    EXPECT_EQ(fx_.boxes[0].title, "Remove customer");
    EXPECT_EQ(fx_.boxes[0].text,
              "Remove Halvorn (100001) from the list?\nIts CoCs will then be checked for expired "
              "dates only.");
    EXPECT_EQ(fx_.window().customers().size(), 3u);
    EXPECT_FALSE(dialog_.changed());

    // The Delete key on the table does the same.
    select_rows(table(), {2, 0});
    // The second answer, true, is used here, so row 0 (100001) is removed and saved.
    press_key(dialog_.parts().table, Qt::Key_Delete);
    ASSERT_EQ(fx_.boxes.size(), 2u);
    EXPECT_EQ(column(table(), 0), (std::vector<std::string>{"100004", "100063"}));
    EXPECT_EQ(saved(), fx_.window().customers());
    EXPECT_TRUE(dialog_.changed());
}

// Without a selection, each action shows one information box and asks no question.
TEST_F(CustomersDialogTest, edit_and_remove_without_a_selection_say_so) {
    select_rows(table(), {});
    dialog_.edit();
    dialog_.remove();
    ASSERT_EQ(fx_.boxes.size(), 2u);
    EXPECT_EQ(fx_.boxes[0].kind, "information");
    EXPECT_EQ(fx_.boxes[0].title, "Edit customer");
    EXPECT_EQ(fx_.boxes[0].text, "Select a customer first.");
    EXPECT_EQ(fx_.boxes[1].title, "Remove customer");
    EXPECT_EQ(fx_.boxes[1].text, "Select a customer first.");
}

TEST(customer_form, refuses_invalid_input_and_keeps_the_texts_as_typed) {
    WindowFixture fx;
    struct Case {
        const char* number;
        const char* name;
        const char* threshold;
        const char* message;  // null: accepted
    };
    // "90.0" and "-1" are refused like any non-integer. "0" is the only accepted threshold, and
    // fields of spaces count as empty.
    const Case cases[] = {
        {"300001", "Kell", "3 months", "Threshold must be a whole number of days >= 0."},
        {"300001", "Kell", "-1", "Threshold must be a whole number of days >= 0."},
        {"300001", "Kell", "90.0", "Threshold must be a whole number of days >= 0."},
        {"   ", "Kell", "90", "Customer number must not be empty."},
        {"300001", "  ", "90", "Customer name must not be empty."},
        {"300001", "Kell", "0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "|" + c.name + "|" + c.threshold);
        fx.boxes.clear();
        // A fresh form for each case, so no text or result carries over from the previous one.
        CustomerForm form(&fx.window(), "Add customer", std::nullopt, fx.prompts());
        form.present();
        form.parts().number->setText(c.number);
        form.parts().name->setText(c.name);
        form.parts().threshold->setText(c.threshold);
        form.parts().save->click();
        // An accepted form hides itself and returns the customer with threshold 0.
        if (c.message == nullptr) {
            EXPECT_TRUE(fx.boxes.empty());
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(form.result(), (Customer{"300001", "Kell", 0}));
            continue;
        }
        ASSERT_EQ(fx.boxes.size(), 1u);
        EXPECT_EQ(fx.boxes[0].kind, "error");
        EXPECT_EQ(fx.boxes[0].title, "Invalid customer");
        EXPECT_EQ(fx.boxes[0].text, c.message);
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.result());
        // A refused form stays open, with no result and the threshold text left exactly as typed.
        EXPECT_EQ(form.parts().threshold->text(), c.threshold);
    }
}

TEST(customers_dialog, an_unwritable_customer_file_keeps_the_change_for_the_next_check) {
    WindowFixture fx;
    auto& w = fx.window();
    w.show();
    // A file where the folder should be: the save cannot make the folder
    // (a permission denial would not stop this test's root user).
    write_file(fx.dir / "blocked", "not a folder");
    // The path goes through a regular file, so the folder for customers.json cannot be created.
    const fs::path path = fx.dir / "blocked" / "customers.json";

    // A certificate of an unknown customer whose batch has 60 days left: with
    // no threshold it passes, with a 120-day threshold it needs attention.
    CocFixture coc = sample_coc();
    coc.customer = "300001";
    for (auto& item : coc.items) {
        item.exp_date = "14/02/2027";
        for (auto& material : item.materials) {
            for (auto& batch : material.batches) batch.expiry = "14/02/2027";
        }
    }
    const fs::path pdf = fx.dir / "coc.pdf";
    write_coc(coc, pdf);
    w.add_files({QString::fromStdString(pdf.string())});
    // Runs a check on the loaded file and returns the verdict of the first entry. value() throws
    // if that check produced no result.
    auto verdict = [&] {
        action_named(&w, "run_check")->trigger();
        w.wait_until_idle();
        return w.checks().at(0).result.value().verdict;
    };
    // Before customer 300001 exists, the certificate passes.
    ASSERT_EQ(verdict(), Verdict::pass);

    // The dialog is given the blocked path instead of the fixture's customer file, so the add
    // cannot be saved.
    CustomersDialog dialog(&w, w.customers(), path, fx.prompts());
    dialog.present();
    FormAnswer answer{"300001", "Kell Aero", "120"};
    auto form = answer_form(answer);
    dialog.add();
    ASSERT_EQ(fx.boxes.size(), 1u);
    EXPECT_EQ(fx.boxes[0].kind, "error");
    EXPECT_EQ(fx.boxes[0].title, "Could not save customer list");
    // The error text is the path, a blank line, then a non-empty reason, which the length check
    // below confirms.
    EXPECT_TRUE(fx.boxes[0].text.startsWith(QString::fromStdString(path.string()) + "\n\n"))
        << fx.boxes[0].text.toStdString();
    EXPECT_GT(fx.boxes[0].text.size(), static_cast<qsizetype>(path.string().size() + 2));
    // The failed save still leaves the customer in the book and in the table.
    EXPECT_TRUE(dialog.changed());
    EXPECT_EQ(column(dialog.parts().table, 0).back(), "300001");
    dialog.close();

    // The next check already uses the 120-day threshold, even though it was never written to disk.
    EXPECT_EQ(verdict(), Verdict::attention);
}

// The window's side: the dialog opened from the header, and the results that
// may rest on old thresholds.
TEST(customers_dialog, results_are_cleared_only_after_a_change) {
    struct Case {
        const char* name;
        // An edit that saves the same values still counts as a change and clears the results.
        bool edit;  // edit the first customer and save it unchanged
        bool cleared;
    };
    for (const Case& c : {Case{"closed without a change", false, false},
                          Case{"saved without any change", true, true}}) {
        SCOPED_TRACE(c.name);
        WindowFixture fx;
        auto& w = fx.window();
        w.show();
        const auto files = write_three_files(fx.dir / "in");
        w.open_files_and_check({QString::fromStdString(files.pass.string())});
        w.wait_until_idle();
        ASSERT_FALSE(w.checks().empty());

        FormAnswer same{"100001", "Halvorn", "90"};
        // Declared outside the dialog callback so the form watcher outlives it. The watcher is
        // created only once the dialog is showing.
        std::unique_ptr<WhenShown<CustomerForm>> form;
        WhenShown<CustomersDialog> act([&](CustomersDialog& dialog) {
            if (c.edit) {
                select_rows(dialog.parts().table, {0});
                form = answer_form(same);
                dialog.parts().edit->click();
            }
            press_key(dialog.parts().table, Qt::Key_Escape);
        });
        // The dialog waits in its own loop, so this click returns only after act has closed it
        // with Escape.
        click(w.findChild<QPushButton*>("customers_button"));
        ASSERT_TRUE(act.happened());
        EXPECT_EQ(w.checks().empty(), c.cleared);
        EXPECT_EQ(fs::exists(fx.customers_path()), c.edit);
        // The verdict bar goes back to its idle text exactly when the results are cleared.
        EXPECT_EQ(w.verdict_bar()->text() == gui::IDLE_TEXT, c.cleared);
    }
}

}  // namespace
}  // namespace kestrova::testing
