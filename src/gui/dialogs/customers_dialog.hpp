#pragma once
// The Customers dialog: the customer list with each customer's required
// remaining shelf life, and the small form that adds or edits one entry.
//
// The dialog edits the main window's own book in place and saves the whole
// list to the customer file after every change, so a change applies to the
// next check at once, even when the file could not be written (the user is
// told; a later successful save writes it).

#include <filesystem>
#include <optional>

#include "core/customers/customers.hpp"
#include "gui/dialogs/dialog.hpp"
#include "gui/prompts.hpp"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kestrova::gui {

// The form for one customer: number, name and threshold. Return saves,
// Escape and Cancel leave it without a result.
class CustomerForm : public KestrovaDialog {
    Q_OBJECT

  public:
    // A hidden form titled `title` ("Add customer", "Edit customer"), filled
    // from `start`, or empty, empty and DEFAULT_THRESHOLD_DAYS without one.
    CustomerForm(QWidget* parent, const QString& title, const std::optional<Customer>& start,
                 WindowPrompts prompts = {});

    // Shows the form, waits until it is closed and returns what was saved.
    static std::optional<Customer> ask(QWidget* parent, const QString& title,
                                       const std::optional<Customer>& start,
                                       const WindowPrompts& prompts);

    // The customer saved, or nothing while none was (also after Cancel).
    const std::optional<Customer>& result() const { return result_; }

    // Parses the three texts; an invalid input shows "Invalid customer" with
    // the reason and keeps the form open with the texts as typed.
    void save();

    struct Parts {
        QLineEdit* number;
        QLineEdit* name;
        QLineEdit* threshold;
        QPushButton* save;
        QPushButton* cancel;
    };
    const Parts& parts() const { return ui_; }

  private:
    WindowPrompts prompts_;
    std::optional<Customer> result_;
    Parts ui_{};
};

class CustomersDialog : public KestrovaDialog {
    Q_OBJECT

  public:
    // A hidden dialog over `parent` that edits `book`, saving it to `path`.
    // The book must outlive the dialog.
    CustomersDialog(QWidget* parent, CustomerBook& book, std::filesystem::path path,
                    WindowPrompts prompts = {});

    // True once any add, edit or remove went through, saved or not.
    bool changed() const { return changed_; }

    // The actions, as the buttons, a double-click and the Delete key run them.
    void add();
    void edit();
    void remove();

    // The customer of the first selected row (in table order), or nothing.
    std::optional<Customer> selected() const;

    struct Parts {
        QTreeWidget* table;
        QPushButton* add;
        QPushButton* edit;
        QPushButton* remove;
        QPushButton* close;
    };
    const Parts& parts() const { return ui_; }

  protected:
    // The Delete key on the table removes.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Opens the form and gives what it saved, or nothing when it was cancelled.
    std::optional<Customer> ask_customer(const QString& title, const std::optional<Customer>& start);
    // Saves the list (the save error box when that fails), marks the dialog
    // changed and refills the table with `focus` selected.
    void commit(const std::string& focus);
    void refresh(const std::string& focus = {});

    CustomerBook& book_;
    std::filesystem::path path_;
    WindowPrompts prompts_;
    bool changed_ = false;
    Parts ui_{};
};

}  // namespace kestrova::gui
