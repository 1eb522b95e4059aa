#pragma once
// Placeholder until the switch lands.
#include <QCheckBox>
namespace kestrova::gui {
class ToggleSwitch : public QCheckBox {
  public:
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr) : QCheckBox(text, parent) {}
};
}  // namespace kestrova::gui
