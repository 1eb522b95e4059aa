#pragma once
// A date field with a calendar pop-up. The field stays free text: the window
// parses what was typed when it needs the date, so forms such as "1/2/2025"
// can be typed; the calendar only ever writes "dd/MM/yyyy".

#include <QCalendarWidget>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QToolButton;

namespace kestrova::gui {

class DateEntry : public QWidget {
    Q_OBJECT

  public:
    explicit DateEntry(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* line_edit() const { return edit_; }

    // Opens the calendar below the field (above it when the screen has no
    // room below). It opens at the date in the field when that reads as a
    // day-first date (d/M/yyyy, leading zeros optional), otherwise at today.
    // A day clicked, or chosen with Enter, is written into the field as
    // "dd/MM/yyyy" and the calendar closes; Escape or a click elsewhere closes
    // it and leaves the field alone. Does nothing while it is open already.
    // Alt+Down and F4 in the field open it as well.
    void open_calendar();
    // The open calendar, null while it is closed.
    QCalendarWidget* calendar() const { return calendar_; }

    // The date a day-first text "d/M/yyyy" stands for; nothing when the text is
    // not such a date (surrounding blanks are allowed).
    static std::optional<QDate> read_date(const QString& text);

  signals:
    void textChanged(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void choose(QDate date);
    void fit_field_width();

    QLineEdit* edit_ = nullptr;
    QToolButton* button_ = nullptr;
    QPointer<QWidget> popup_;
    QPointer<QCalendarWidget> calendar_;
};

}  // namespace kestrova::gui
