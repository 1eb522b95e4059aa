/*
 * Builds the Check card as a grid whose row 0 holds the labelled fields followed by the Run Check
 * and Apply Stamp buttons, with a hidden progress column on row 2. The window reads the fields
 * through the getters, and drives a running check by calling set_busy(true, total), then
 * show_progress for each file, then set_busy(false). After every resize a deferred place_actions
 * compares the card's width with the right edge of the fields and moves the buttons between the
 * end of row 0 and a row 1 of their own. Return in any of the three text fields emits
 * checkRequested.
 */
#include "gui/window/check_card.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/common/dates.hpp"
#include "gui/dialogs/dialog.hpp"
#include "gui/style/fonts.hpp"
#include "gui/style/theme.hpp"
#include "gui/to_qstring.hpp"
#include "gui/widgets/date_entry.hpp"
#include "gui/widgets/threshold_field.hpp"
#include "gui/widgets/toggle_switch.hpp"
#include "gui/window/window_actions.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {

CheckCard::CheckCard(const QString& checked_by, int threshold_days, QAction* run, QAction* stamp,
                     QWidget* parent)
    : QGroupBox(QStringLiteral("Check"), parent) {
    // The grid itself adds no gaps: each column's gap comes from the margins of its wrap holder,
    // so every column sets its own spacing.
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(10, 6, 10, 8);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(0);

    auto* date_label = new QLabel(QStringLiteral("Check date"), this);
    date_ = new DateEntry(this);
    // The date is held only as text; check_date_text hands it back unparsed, so a user's edits
    // reach the window as typed.
    date_->setText(to_qstring(format_date(today())));
    date_->setToolTip(QStringLiteral("Date the material will be used; defaults to today (DD/MM/YYYY)"));
    date_->line_edit()->setAccessibleName(QStringLiteral("Check date"));
    date_->line_edit()->setAccessibleDescription(date_->toolTip());
    date_label->setBuddy(date_->line_edit());
    auto* by_label = new QLabel(QStringLiteral("Checked by"), this);
    checked_by_ = new QLineEdit(checked_by, this);
    checked_by_->setObjectName(QStringLiteral("checked_by"));
    checked_by_->setFixedWidth(KestrovaDialog::chars_wide(checked_by_, 14));
    checked_by_->setToolTip(QStringLiteral("Inspector name printed on the stamp (optional)"));
    checked_by_->setAccessibleName(QStringLiteral("Checked by"));
    checked_by_->setAccessibleDescription(checked_by_->toolTip());
    by_label->setBuddy(checked_by_);
    custom_ = new ToggleSwitch(QStringLiteral("Custom threshold"), this);
    custom_->setObjectName(QStringLiteral("custom_threshold"));
    custom_->setToolTip(QStringLiteral("Use one threshold for all files instead of the customer list"));
    custom_->setAccessibleDescription(custom_->toolTip());
    threshold_ = new ThresholdField(this);
    threshold_->setObjectName(QStringLiteral("threshold"));
    threshold_->setText(QString::number(threshold_days));
    threshold_->setFixedWidth(KestrovaDialog::chars_wide(threshold_, 5) + 40);
    // Disabled until the switch turns on; the toggled handler below enables it.
    threshold_->setEnabled(false);
    threshold_->setAccessibleName(QStringLiteral("Custom threshold in days"));
    threshold_->setAccessibleDescription(
        QStringLiteral("Days of shelf life every file must have left while the switch is on"));
    days_ = new QLabel(QStringLiteral("days"), this);
    set_style_word(days_, "secondary");

    // Each widget gets its own holder whose margins carry the gaps. place_actions measures the
    // "days" holder through parentWidget(), so the "days" label has to stay wrapped.
    auto wrap = [this](QWidget* widget, int right_gap, int left_gap = 0) {
        auto* holder = new QWidget(this);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(left_gap, 0, right_gap, 0);
        row->addWidget(widget);
        return holder;
    };
    grid_->addWidget(wrap(date_label, 6), 0, 0);
    grid_->addWidget(wrap(date_, 16), 0, 1);
    grid_->addWidget(wrap(by_label, 6), 0, 2);
    grid_->addWidget(wrap(checked_by_, 16), 0, 3);
    grid_->addWidget(wrap(custom_, 6), 0, 4);
    grid_->addWidget(threshold_, 0, 5);
    // The "days" label ends the fields: place_actions measures up to its edge.
    grid_->addWidget(wrap(days_, 0, 4), 0, 6);
    // Column 7 is the only one that stretches, which pushes column 8 (the actions) to the right
    // edge and keeps columns 0 to 6 packed on the left.
    grid_->setColumnStretch(7, 1);

    actions_ = new QWidget(this);
    auto* actions = new QHBoxLayout(actions_);
    actions->setContentsMargins(12, 0, 0, 0);
    actions->setSpacing(6);
    actions->addWidget(action_button(run, "primary", actions_));
    actions->addWidget(action_button(stamp, "success", actions_));
    // Starts in the wide position to match actions_wide_ = true; place_actions only regrids when
    // its measurement disagrees with this.
    grid_->addWidget(actions_, 0, 8, 1, 1, Qt::AlignRight | Qt::AlignVCenter);

    progress_ = new QProgressBar(this);
    set_style_word(progress_, "striped-primary");
    progress_->setTextVisible(false);
    progress_->setVisible(false);
    progress_->setAccessibleName(QStringLiteral("Check progress"));
    progress_text_ = new QLabel(this);
    progress_text_->setFont(app_fonts().small);
    set_style_word(progress_text_, "secondary");
    progress_text_->setVisible(false);
    progress_holder_ = new QWidget(this);
    auto* progress_column = new QVBoxLayout(progress_holder_);
    progress_column->setContentsMargins(0, 8, 0, 0);
    progress_column->setSpacing(2);
    progress_column->addWidget(progress_);
    progress_column->addWidget(progress_text_);
    // Row 2 spans all nine columns, so the progress stays below the actions even after they move
    // down to row 1.
    grid_->addWidget(progress_holder_, 2, 0, 1, 9);
    progress_holder_->setVisible(false);

    // Turning the switch off keeps the typed number, so it comes back when the switch is turned on
    // again.
    connect(custom_, &QCheckBox::toggled, this, [this](bool on) {
        threshold_->setEnabled(on);
        if (on) threshold_->setFocus(Qt::OtherFocusReason);
    });
    // The cast gives the initializer list a single element type; the threshold field is connected
    // as the QLineEdit it derives from.
    for (QLineEdit* field : {date_->line_edit(), checked_by_, static_cast<QLineEdit*>(threshold_)}) {
        connect(field, &QLineEdit::returnPressed, this, &CheckCard::checkRequested);
    }
}

QString CheckCard::check_date_text() const { return date_->text(); }

std::string CheckCard::checked_by() const { return checked_by_->text().trimmed().toStdString(); }

// The digit loop comes first because toInt alone accepts a sign: "-3" and "+3" would pass it, and
// the loop rejects both. Empty text fails the loop. toInt's ok flag then catches digit strings too
// large for int, such as "99999999999".
std::optional<int> CheckCard::threshold_override() const {
    if (!custom_->isChecked()) return std::nullopt;
    const QString text = threshold_->text().trimmed();
    bool digits = !text.isEmpty();
    for (const QChar c : text) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!digits || !ok) {
        throw std::invalid_argument("Custom threshold must be a whole number of days >= 0.");
    }
    return value;
}

void CheckCard::set_busy(bool busy, int total) {
    if (busy) {
        // At least 1, because a bar whose maximum and minimum are both 0 shows Qt's busy animation
        // instead of a fill. A total of 0 therefore reads as 1.
        progress_->setMaximum(std::max(1, total));
        progress_->setValue(0);
    }
    // Hiding leaves the maximum and value as they were; the next set_busy(true) resets them.
    progress_holder_->setVisible(busy);
    progress_->setVisible(busy);
    progress_text_->setVisible(busy);
}

// `done` is the zero-based index of the file now being read: with 3 files, done = 0 leaves the bar
// empty and reads "Checking 1 of 3". The total comes from the bar's maximum, not from the caller.
void CheckCard::show_progress(std::size_t done, const QString& name) {
    progress_->setValue(static_cast<int>(done));
    progress_text_->setText(
        QStringLiteral("Checking %1 of %2: %3").arg(done + 1).arg(progress_->maximum()).arg(name));
}

void CheckCard::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // The layout settles the children's positions first.
    QTimer::singleShot(0, this, [this] { place_actions(); });
}

// needed = the right edge of the "days" holder + the buttons' preferred width + 40 scaled pixels.
// With an edge of 600, a hint of 260 and px(40) = 40, needed is 900, so a width of 899 puts the
// buttons on row 1. The early return keeps repeated resizes from rebuilding the grid.
void CheckCard::place_actions() {
    const QWidget* days = days_->parentWidget();
    const int edge = days->x() + days->width();
    const int needed = edge + actions_->sizeHint().width() + px(40, this);
    const bool wide = width() >= needed;
    if (wide == actions_wide_) return;
    actions_wide_ = wide;
    // The widget must leave its old cell before it is added again. The margins swap with the
    // position: a 12-pixel left gap beside the fields, an 8-pixel top gap on a row of its own.
    grid_->removeWidget(actions_);
    auto* actions = qobject_cast<QHBoxLayout*>(actions_->layout());
    if (wide) {
        actions->setContentsMargins(12, 0, 0, 0);
        grid_->addWidget(actions_, 0, 8, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        actions->setContentsMargins(0, 8, 0, 0);
        grid_->addWidget(actions_, 1, 0, 1, 9, Qt::AlignRight | Qt::AlignVCenter);
    }
}

}  // namespace kestrova::gui
