#pragma once
// The custom threshold's field: free text with step arrows. The arrows and the
// Up/Down keys step a whole number within 0..3650; whatever is typed stays as
// typed (also 5000, or "12a"), so the window can refuse a bad value instead of
// silently checking with another one.

#include <QLineEdit>

namespace kestrova::gui {

class ThresholdField : public QLineEdit {
    Q_OBJECT

  public:
    static constexpr int MINIMUM = 0;
    static constexpr int MAXIMUM = 3650;

    explicit ThresholdField(QWidget* parent = nullptr);

    // Steps the shown number by `steps` within the arrows' range; a text that
    // is not a number starts from the range's lower end.
    void step_by(int steps);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh_arrows();
    QAction* up_;
    QAction* down_;
};

}  // namespace kestrova::gui
