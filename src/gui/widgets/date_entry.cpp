#include "gui/widgets/date_entry.hpp"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"

namespace kestrova::gui {
namespace {

// The form the calendar writes: day first, leading zeros, four-digit year.
const QString DATE_FORM = QStringLiteral("dd/MM/yyyy");
constexpr int FIELD_CHARS = 11;

// Fits the calendar to the theme that is current when it opens: no red
// weekends, today in bold, muted weekday names and navigation arrows drawn in
// the bar's text colour.
void dress_calendar(QCalendarWidget* calendar) {
    const ThemeColors& colors = theme_colors(current_theme());
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        calendar->setWeekdayTextFormat(day, QTextCharFormat());
    }
    QTextCharFormat header;
    header.setForeground(colors.muted);
    header.setBackground(colors.input_bg);
    header.setFontWeight(QFont::DemiBold);
    calendar->setHeaderTextFormat(header);
    QTextCharFormat today;
    today.setFontWeight(QFont::Bold);
    today.setFontUnderline(true);
    calendar->setDateTextFormat(QDate::currentDate(), today);
    const std::pair<const char*, const char*> arrows[] = {
        {"qt_calendar_prevmonth", "chevron-left"}, {"qt_calendar_nextmonth", "chevron-right"}};
    for (const auto& [object, icon] : arrows) {
        if (auto* button = calendar->findChild<QToolButton*>(QLatin1String(object))) {
            button->setIcon(named_icon(icon, Qt::white, 14));
            button->setIconSize(QSize(14, 14));
        }
    }
}

}  // namespace

DateEntry::DateEntry(QWidget* parent) : QWidget(parent) {
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("dateField"));
    edit_->installEventFilter(this);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("dateButton"));
    // Alt+Down opens the calendar from the keyboard, so the button need not be
    // a tab stop between the date and the next field.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setAccessibleName(QStringLiteral("Choose a date"));
    button_->setCursor(Qt::PointingHandCursor);
    set_style_word(button_, "primary");
    set_button_icon(button_, "calendar3");

    // Field and button are joined into one group; the application's sheet
    // squares the corners where they meet.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit_);
    row->addWidget(button_);
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(edit_, &QLineEdit::textChanged, this, &DateEntry::textChanged);
    connect(button_, &QToolButton::clicked, this, &DateEntry::open_calendar);
    fit_field_width();
}

QString DateEntry::text() const { return edit_->text(); }

void DateEntry::setText(const QString& text) { edit_->setText(text); }

std::optional<QDate> DateEntry::read_date(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(),
                     match.captured(1).toInt());
    if (!date.isValid()) return std::nullopt;
    return date;
}

void DateEntry::open_calendar() {
    if (popup_ != nullptr) return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("datePopup"));
    popup->setFrameShape(QFrame::StyledPanel);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setSelectedDate(read_date(edit_->text()).value_or(QDate::currentDate()));
    dress_calendar(calendar);
    auto* box = new QVBoxLayout(popup);
    box->setContentsMargins(1, 1, 1, 1);
    box->addWidget(calendar);
    // A click on a day, or Enter (which the calendar reports as activated).
    connect(calendar, &QCalendarWidget::clicked, this, &DateEntry::choose);
    connect(calendar, &QCalendarWidget::activated, this, &DateEntry::choose);
    popup->installEventFilter(this);
    popup_ = popup;
    calendar_ = calendar;

    popup->adjustSize();
    const QSize size = popup->size();
    QPoint at = mapToGlobal(QPoint(0, height() + 2));
    if (QScreen* here = screen()) {
        const QRect area = here->availableGeometry();
        if (at.y() + size.height() > area.bottom() + 1) {
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height() - 2);
        }
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::max(at.y(), area.top()));
    }
    popup->move(at);
    popup->show();
    calendar->setFocus(Qt::PopupFocusReason);
}

void DateEntry::choose(QDate date) {
    if (!date.isValid()) return;
    edit_->setText(date.toString(DATE_FORM));
    if (popup_ != nullptr) popup_->close();
}

void DateEntry::fit_field_width() {
    // Room for eleven digits, as the field's frame and padding need it.
    const QFontMetrics metrics(edit_->font());
    QStyleOptionFrame option;
    option.initFrom(edit_);
    option.lineWidth = edit_->hasFrame() ? edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, edit_)
                                         : 0;
    const QSize text(metrics.horizontalAdvance(QLatin1Char('0')) * FIELD_CHARS + 4,
                     metrics.height());
    const QSize field = edit_->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit_);
    edit_->setFixedWidth(field.width());
    const int height = edit_->sizeHint().height();
    button_->setFixedSize(std::max(height, 24) + 6, height);
}

bool DateEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                if ((key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier) ||
                    (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier)) {
                    open_calendar();
                    return true;
                }
                break;
            }
            case QEvent::StyleChange:
            case QEvent::FontChange:
                // The new sheet or font is in force once this event is handled.
                QMetaObject::invokeMethod(this, &DateEntry::fit_field_width, Qt::QueuedConnection);
                break;
            default:
                break;
        }
    } else if (watched == popup_ && event->type() == QEvent::Hide) {
        // Closed by a choice, Escape or a click elsewhere: from now on there is
        // no calendar, and the field has the focus again.
        QWidget* popup = popup_;
        popup_ = nullptr;
        calendar_ = nullptr;
        popup->deleteLater();
        edit_->setFocus(Qt::PopupFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrova::gui
