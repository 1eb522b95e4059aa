#pragma once
// Toast notifications: small cards in the bottom-right corner of the primary
// screen that tell the user something and go away by themselves. They need no
// window of ours: the print agent shows them with none open.

#include <QString>
#include <QWidget>
#include <string_view>
#include <vector>

class QLabel;
class QTimer;
class QToolButton;

namespace kestrova::gui {

// One toast. Made only by show_toast; it owns itself and deletes itself once
// it is closed (by its timer, a click on it, its close button or close()).
// Closing a toast never ends the application, even when it was the last
// window shown.
class Toast : public QWidget {
    Q_OBJECT

  public:
    ~Toast() override;

    QString title() const { return title_; }
    // The whole message, also when the card shows it cut short.
    QString message() const { return message_; }
    QString style() const { return style_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    Toast(const QString& title, const QString& message, std::string_view style,
          std::string_view icon, int duration_ms);
    // Colours, icons and wrapped texts of the current theme.
    void apply_look();

    friend Toast* show_toast(const QString&, const QString&, std::string_view, std::string_view,
                             int);

    QString title_, message_, style_, icon_;
    int duration_ms_ = 0;
    bool applied_dark_ = false;
    bool look_applied_ = false;
    bool timer_started_ = false;
    QLabel* icon_label_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* message_label_ = nullptr;
    QToolButton* close_button_ = nullptr;
    QTimer* timer_ = nullptr;
};

// Shows a toast with `title` in bold over `message` (several lines allowed;
// long lines are wrapped and the text is cut with an ellipsis after eight
// lines), an accent and the Bootstrap icon `icon` (none when empty or unknown)
// in the colour of the style word `style` ("success", "danger", "warning",
// "info", "primary", "secondary"), drawn in the current theme. It closes after
// `duration_ms` milliseconds counted from when it appears; with 0 or less it
// stays until the user closes it.
//
// Toasts stack upward from the corner in the order they were shown and never
// overlap; when one closes, those above it move down. A toast that no longer
// fits on the screen waits hidden until enough room is free, and its time
// starts when it appears. Needs a QApplication; call on its thread. The
// returned pointer stays valid until the toast closes (hold it in a QPointer).
Toast* show_toast(const QString& title, const QString& message, std::string_view style,
                  std::string_view icon, int duration_ms);

// The toasts not yet closed, from the bottom of the stack upward (the oldest
// first), including those still waiting for room.
std::vector<Toast*> open_toasts();

}  // namespace kestrova::gui
