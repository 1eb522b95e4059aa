#pragma once
// A check box drawn as a rounded on/off switch, its text to the right. It is a
// QCheckBox in every other way: checked state, toggled/stateChanged, Space to
// toggle, mnemonics in the text. It has two states; a tristate box is not
// supported.

#include <QCheckBox>

class QVariantAnimation;

namespace kestrova::gui {

class ToggleSwitch : public QCheckBox {
    Q_OBJECT

  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the track is drawn, in the widget's coordinates.
    QRect track_rect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The track, the text and the gap between them take a click; the empty
    // room of a widget stretched by its layout does not.
    bool hitButton(const QPoint& pos) const override;

  private:
    // The width the text needs, its mnemonic marks left out.
    int text_width() const;
    QRect content_rect() const;

    // Where the knob is drawn, from 0 (off) to 1 (on); it slides when the
    // state changes while the switch is shown.
    qreal knob_ = 0;
    QVariantAnimation* slide_ = nullptr;
};

}  // namespace kestrova::gui
