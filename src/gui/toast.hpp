/*
 * A QWidget subclass that carries a title and a message as public strings with getters, plus the
 * functions that create one and list those made so far.
 */
#pragma once
// Placeholder until the toast widget lands.
#include <QString>
#include <QWidget>
#include <string_view>
#include <vector>
namespace kestrova::gui {
class Toast : public QWidget {
  public:
    QString title() const { return title_; }
    QString message() const { return message_; }
    QString title_, message_;
};
Toast* show_toast(const QString& title, const QString& message, std::string_view style,
                  std::string_view icon, int duration_ms);
std::vector<Toast*> open_toasts();
}  // namespace kestrova::gui
