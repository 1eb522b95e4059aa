/*
 * Wraps a single line edit with zero margins and passes its text, its setter and its change signal
 * through as the widget's own, so callers never touch the inner edit except through line_edit().
 */
#pragma once
// Placeholder until the date entry lands.
#include <QLineEdit>
#include <QHBoxLayout>
#include <QWidget>
namespace kestrova::gui {
class DateEntry : public QWidget {
    Q_OBJECT
  public:
    explicit DateEntry(QWidget* parent = nullptr) : QWidget(parent), edit_(new QLineEdit(this)) {
        auto* l = new QHBoxLayout(this); l->setContentsMargins(0,0,0,0); l->addWidget(edit_);
        // A signal-to-signal connection, so every change of the inner edit, whether typed or made
        // by setText, is re-emitted as this widget's textChanged.
        connect(edit_, &QLineEdit::textChanged, this, &DateEntry::textChanged);
    }
    QLineEdit* line_edit() const { return edit_; }
    QString text() const { return edit_->text(); }
    void setText(const QString& t) { edit_->setText(t); }
  signals:
    void textChanged(const QString&);
  private:
    QLineEdit* edit_;
};
}  // namespace kestrova::gui
