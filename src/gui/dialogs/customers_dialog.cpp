/*
 * Builds the customer list dialog and the one-customer form it opens. In the list dialog, add,
 * edit and remove each get a Customer from CustomerForm::ask or from the selected row and change
 * the shared CustomerBook. Each then goes through commit, which saves the book to path_, sets
 * changed_ and rebuilds the table with refresh. Every table row carries its customer number under
 * NUMBER_ROLE, and selected() uses that number to look the row back up in the book. The form keeps
 * a result only after Customer::parse accepts the typed texts.
 */
#include "gui/dialogs/customers_dialog.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>
#include <system_error>

#include "core/common/paths.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"
#include "gui/to_qstring.hpp"

namespace kestrova::gui {
namespace {

// Item data role in column 0 that holds the customer number; refresh writes it and selected()
// reads it back to fetch the customer from the book.
constexpr int NUMBER_ROLE = Qt::UserRole;
// How many rows the table's minimum height leaves room for, whether the book holds fewer or more
// customers.
constexpr int VISIBLE_ROWS = 8;

}  // namespace

// ---- the form ----------------------------------------------------------------

CustomerForm::CustomerForm(QWidget* parent, const QString& title,
                           const std::optional<Customer>& start, WindowPrompts prompts)
    : KestrovaDialog(parent), prompts_(complete_prompts(std::move(prompts), this)) {
    setWindowTitle(title);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    // A fixed size constraint makes the form exactly as large as its contents need, so the user
    // cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    struct Row {
        const char* label;
        int chars;
        const char* hint;
        QLineEdit** field;
    };
    // Each row names the QLineEdit pointer in ui_ that the loop below fills in, so the fields
    // exist before the start values and connections use them.
    const Row rows[] = {
        {"Customer no.", 14, "As printed after 'Customer No:' on the CoC", &ui_.number},
        {"Customer name", 28, nullptr, &ui_.name},
        {"Threshold (days)", 8, "Required remaining shelf life; 3 months = 90 days", &ui_.threshold},
    };
    // The count 3 must match the entries of rows; adding a field means changing both.
    for (int r = 0; r < 3; ++r) {
        const Row& row = rows[r];
        grid->addWidget(new QLabel(QString::fromUtf8(row.label), this), r, 0);
        auto* field = new QLineEdit(this);
        field->setFixedWidth(chars_wide(field, row.chars));
        *row.field = field;
        // With the grid's horizontal spacing at 0, this holder's 10-pixel left margin is the gap
        // between a label and its field.
        auto* holder = new QWidget(this);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(10, 0, 0, 0);
        line->addWidget(field);
        grid->addWidget(holder, r, 1, Qt::AlignLeft);
        if (row.hint != nullptr) {
            QLabel* hint = muted_label(QString::fromUtf8(row.hint));
            hint->setContentsMargins(10, 0, 0, 0);
            grid->addWidget(hint, r, 2);
        }
    }
    // Any extra width goes to the hint column, so the labels and fields keep their widths.
    grid->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 14, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    ui_.save = make_button(this, "Save", "primary", "check-lg");
    // make_button turns autoDefault off, so Save is the only button that Return presses.
    ui_.save->setDefault(true);
    ui_.cancel = make_button(this, "Cancel", "outline-secondary");
    buttons->addWidget(ui_.save);
    buttons->addWidget(ui_.cancel);
    grid->addLayout(buttons, 3, 0, 1, 3);

    // Without a start customer, number and name stay empty and the threshold starts at
    // DEFAULT_THRESHOLD_DAYS.
    if (start) {
        ui_.number->setText(to_qstring(start->number));
        ui_.name->setText(to_qstring(start->name));
        ui_.threshold->setText(QString::number(start->threshold_days));
    } else {
        ui_.threshold->setText(QString::number(DEFAULT_THRESHOLD_DAYS));
    }
    ui_.number->setFocus(Qt::OtherFocusReason);

    connect(ui_.save, &QPushButton::clicked, this, [this] { save(); });
    connect(ui_.cancel, &QPushButton::clicked, this, [this] { reject(); });
}

std::optional<Customer> CustomerForm::ask(QWidget* parent, const QString& title,
                                          const std::optional<Customer>& start,
                                          const WindowPrompts& prompts) {
    CustomerForm form(parent, title, start, prompts);
    // result_ is set only by a save that parsed, so Cancel, Escape or closing the window leave ask
    // returning nothing.
    form.exec();
    return form.result();
}

void CustomerForm::save() {
    try {
        // Customer::parse throws on any invalid text; the assignment is then skipped and result_
        // keeps its previous value.
        result_ = Customer::parse(ui_.number->text().toStdString(), ui_.name->text().toStdString(),
                                  ui_.threshold->text().toStdString());
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Invalid customer"), QString::fromUtf8(e.what()));
        return;
    }
    // accept is reached only after a successful parse, which closes the modal loop in ask.
    accept();
}

// ---- the list ----------------------------------------------------------------

CustomersDialog::CustomersDialog(QWidget* parent, CustomerBook& book, std::filesystem::path path,
                                 WindowPrompts prompts)
    : KestrovaDialog(parent),
      book_(book),
      path_(std::move(path)),
      prompts_(complete_prompts(std::move(prompts), this)) {
    setWindowTitle(QStringLiteral("Customers and expiry thresholds"));
    setMinimumSize(px(620), px(360));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);

    QLabel* intro = muted_label(
        QStringLiteral("The threshold is the remaining shelf life a customer requires. Customers "
                       "not on this list are checked for expired dates only."),
        560);
    intro->setContentsMargins(0, 0, 0, 10);
    // The intro spans both grid columns, over the table and the button column.
    grid->addWidget(intro, 0, 0, 1, 2);

    ui_.table = new QTreeWidget(this);
    ui_.table->setColumnCount(3);
    ui_.table->setHeaderLabels({QStringLiteral("Customer no."), QStringLiteral("Customer name"),
                                QStringLiteral("Threshold (days)")});
    // The threshold heading is right-aligned to match the right-aligned numbers that refresh puts
    // in column 2.
    ui_.table->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    ui_.table->setRootIsDecorated(false);
    ui_.table->setUniformRowHeights(true);
    ui_.table->setAllColumnsShowFocus(true);
    ui_.table->setAlternatingRowColors(true);
    // Cell texts line up with the headings' own padding.
    ui_.table->setStyleSheet(QStringLiteral("QTreeView::item { padding: 3px 6px; border: 0px solid transparent; }"));
    // Several rows can be selected, but edit and remove act only on the first selected row in
    // table order, through selected().
    ui_.table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui_.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui_.table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.table->header()->setStretchLastSection(false);
    ui_.table->header()->setSectionsMovable(false);
    ui_.table->setColumnWidth(0, px(130));
    ui_.table->setColumnWidth(1, px(240));
    ui_.table->setColumnWidth(2, px(130));
    // Extra width goes to the name, the column that needs it.
    ui_.table->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid->addWidget(ui_.table, 1, 0);

    auto* column = new QWidget(this);
    auto* buttons = new QVBoxLayout(column);
    buttons->setContentsMargins(12, 0, 0, 0);
    buttons->setSpacing(0);
    ui_.add = make_button(column, "Add", "primary", "plus-lg");
    ui_.edit = make_button(column, "Edit", "outline-secondary", "pencil");
    ui_.remove = make_button(column, "Remove", "outline-danger", "trash");
    ui_.close = make_button(column, "Close", "secondary");
    // All four buttons get the width of 12 average characters plus 24; with an average character
    // width of 7 that is 7 * 12 + 24 = 108.
    const int width = chars_wide(ui_.add, 12);
    buttons->addWidget(ui_.add);
    buttons->addSpacing(6);
    buttons->addWidget(ui_.edit);
    buttons->addSpacing(6);
    buttons->addWidget(ui_.remove);
    // The larger gap sets Close apart from the three editing actions.
    buttons->addSpacing(24);
    buttons->addWidget(ui_.close);
    for (QPushButton* b : {ui_.add, ui_.edit, ui_.remove, ui_.close}) b->setFixedWidth(width);
    grid->addWidget(column, 1, 1, Qt::AlignTop);

    QLabel* stored =
        muted_label(QStringLiteral("Stored in: %1").arg(to_qstring(path_)), 560);
    // The path can be selected with the mouse so it can be copied.
    stored->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stored->setContentsMargins(0, 10, 0, 0);
    grid->addWidget(stored, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // The table is filled first so that sizeHintForRow(0) has a row to measure; an empty book
    // falls back to the font height plus 6.
    refresh();
    // Eight rows under the heading, however many customers there are.
    const int row_height = std::max(ui_.table->sizeHintForRow(0), fontMetrics().height() + 6);
    // For example, a 24-pixel header, 22-pixel rows and a 1-pixel frame give 24 + 8 * 22 + 2 =
    // 202.
    ui_.table->setMinimumHeight(ui_.table->header()->sizeHint().height() +
                                VISIBLE_ROWS * row_height + 2 * ui_.table->frameWidth());

    connect(ui_.add, &QPushButton::clicked, this, [this] { add(); });
    connect(ui_.edit, &QPushButton::clicked, this, [this] { edit(); });
    connect(ui_.remove, &QPushButton::clicked, this, [this] { remove(); });
    connect(ui_.close, &QPushButton::clicked, this, [this] { close(); });
    // A double-click edits the selected row, through the same path as the Edit button.
    connect(ui_.table, &QTreeWidget::itemDoubleClicked, this, [this] { edit(); });
    ui_.table->installEventFilter(this);
}

bool CustomersDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        remove();
        return true;
    }
    return KestrovaDialog::eventFilter(watched, event);
}

std::optional<Customer> CustomersDialog::ask_customer(const QString& title,
                                                      const std::optional<Customer>& start) {
    return CustomerForm::ask(this, title, start, prompts_);
}

std::optional<Customer> CustomersDialog::selected() const {
    for (int i = 0; i < ui_.table->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ui_.table->topLevelItem(i);
        // Returns as soon as the first selected item is found; if its number is not in the book,
        // the result is nothing.
        if (item->isSelected()) return book_.get(item->data(0, NUMBER_ROLE).toString().toStdString());
    }
    return std::nullopt;
}

void CustomersDialog::add() {
    const auto customer = ask_customer(QStringLiteral("Add customer"), std::nullopt);
    if (!customer) return;
    // A number already in the book needs confirmation; answering no leaves the book and the file
    // unchanged.
    if (const auto listed = book_.get(customer->number)) {
        const bool replace = prompts_.ask_yes_no(
            QStringLiteral("Replace?"),
            QStringLiteral("Customer %1 (%2) is already on the list.\nReplace it?")
                .arg(to_qstring(customer->number), to_qstring(listed->name)));
        if (!replace) return;
    }
    // upsert is reached both for a new number and for a confirmed replace; the new row is then
    // focused by its number.
    book_.upsert(*customer);
    commit(customer->number);
}

void CustomersDialog::edit() {
    const auto current = selected();
    if (!current) {
        prompts_.information(QStringLiteral("Edit customer"),
                             QStringLiteral("Select a customer first."));
        return;
    }
    const auto customer = ask_customer(QStringLiteral("Edit customer"), current);
    if (!customer) return;
    // The number the entry was listed under is passed with the form's customer, whose number may
    // have been edited; the focus follows the new number.
    book_.replace(current->number, *customer);
    commit(customer->number);
}

void CustomersDialog::remove() {
    const auto current = selected();
    if (!current) {
        prompts_.information(QStringLiteral("Remove customer"),
                             QStringLiteral("Select a customer first."));
        return;
    }
    const bool yes = prompts_.ask_yes_no(
        QStringLiteral("Remove customer"),
        QStringLiteral("Remove %1 (%2) from the list?\nIts CoCs will then be checked for expired "
                       "dates only.")
            .arg(to_qstring(current->name), to_qstring(current->number)));
    if (!yes) return;
    book_.remove(current->number);
    // An empty focus leaves no row current after the table is refilled.
    commit({});
}

void CustomersDialog::commit(const std::string& focus) {
    try {
        book_.save(path_);
    } catch (const std::exception& e) {
        // The change stays in the book: the next check uses it and the next
        // successful save writes it.
        prompts_.error(QStringLiteral("Could not save customer list"),
                       to_qstring(path_) + QStringLiteral("\n\n") + QString::fromUtf8(e.what()));
    }
    // changed_ is set even when the save failed, because the book itself was changed.
    changed_ = true;
    refresh(focus);
}

void CustomersDialog::refresh(const std::string& focus) {
    // Rows are rebuilt from the book in its iteration order, so the table always reflects the book
    // after each change.
    ui_.table->clear();
    QTreeWidgetItem* current = nullptr;
    for (const Customer& customer : book_) {
        auto* item = new QTreeWidgetItem(
            ui_.table, {to_qstring(customer.number), to_qstring(customer.name),
                        QString::number(customer.threshold_days)});
        item->setData(0, NUMBER_ROLE, to_qstring(customer.number));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // An empty focus matches no customer, so no row becomes current.
        if (!focus.empty() && customer.number == focus) current = item;
    }
    if (current != nullptr) {
        ui_.table->setCurrentItem(current);
        ui_.table->scrollToItem(current);
    }
}

}  // namespace kestrova::gui
