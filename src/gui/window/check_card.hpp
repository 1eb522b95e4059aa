#pragma once
// The Check card: the check date, the inspector's name, the custom threshold
// (a switch and a field), the Run Check and Apply Stamp commands (the
// window's actions) and the progress of a running check. The commands sit at
// the right of the fields, or below them when the card is too narrow.

#include <QGroupBox>
#include <optional>
#include <string>

class QAction;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace kestrova::gui {

class DateEntry;
class ThresholdField;
class ToggleSwitch;

class CheckCard : public QGroupBox {
    Q_OBJECT

  public:
    // The fields start with today's date, the inspector's name and the
    // threshold number given; the threshold switch starts off.
    CheckCard(const QString& checked_by, int threshold_days, QAction* run, QAction* stamp,
              QWidget* parent = nullptr);

    QString check_date_text() const;
    // The inspector's name, trimmed.
    std::string checked_by() const;
    // The custom threshold, or absent when the switch is off. Throws
    // std::invalid_argument "Custom threshold must be a whole number of days
    // >= 0." for a switched-on field that is not a whole number.
    std::optional<int> threshold_override() const;

    // Shows or hides the progress of a check of `total` files.
    void set_busy(bool busy, int total = 0);
    // "Checking {n} of {total}: {name}" for the file at index `done`.
    void show_progress(std::size_t done, const QString& name);
    bool actions_wide() const { return actions_wide_; }

    // The parts, for the window's tab order and for tests.
    DateEntry* check_date() const { return date_; }
    QLineEdit* checked_by_field() const { return checked_by_; }
    ToggleSwitch* custom_threshold() const { return custom_; }
    ThresholdField* threshold() const { return threshold_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* progress_text() const { return progress_text_; }

  signals:
    // Return was pressed in one of the fields.
    void checkRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place_actions();

    QGridLayout* grid_ = nullptr;
    DateEntry* date_ = nullptr;
    QLineEdit* checked_by_ = nullptr;
    ToggleSwitch* custom_ = nullptr;
    ThresholdField* threshold_ = nullptr;
    QLabel* days_ = nullptr;
    QWidget* actions_ = nullptr;
    QWidget* progress_holder_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progress_text_ = nullptr;
    bool actions_wide_ = true;
};

}  // namespace kestrova::gui
