/*
 * A line edit for a day count with two trailing arrow actions. The arrows, the Up/Down keys and
 * the wheel all go through step_by, which reads the text, clamps the stepped value to
 * MINIMUM..MAXIMUM and replaces the text. Typed text is never clamped. The arrow icons are
 * recoloured whenever the enabled state, palette or style changes.
 */
#include "gui/widgets/threshold_field.hpp"

#include <QAction>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>

#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"

namespace kestrova::gui {

ThresholdField::ThresholdField(QWidget* parent) : QLineEdit(parent) {
    up_ = addAction(QIcon(), QLineEdit::TrailingPosition);
    down_ = addAction(QIcon(), QLineEdit::TrailingPosition);
    up_->setToolTip(QStringLiteral("More days"));
    down_->setToolTip(QStringLiteral("Fewer days"));
    // Both actions get empty icons here; refresh_arrows fills them once both exist.
    connect(up_, &QAction::triggered, this, [this] { step_by(1); });
    connect(down_, &QAction::triggered, this, [this] { step_by(-1); });
    refresh_arrows();
}

void ThresholdField::step_by(int steps) {
    bool ok = false;
    const int now = text().trimmed().toInt(&ok);
    // "12a" fails toInt, so stepping up gives 1. "5000" steps down to 3650, because the clamp
    // comes after adding.
    const int from = ok ? now : MINIMUM;
    setText(QString::number(std::clamp(from + steps, MINIMUM, MAXIMUM)));
}

void ThresholdField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step_by(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ThresholdField::wheelEvent(QWheelEvent* event) {
    // Unfocused wheel events go to the base, so scrolling a form past the field leaves it
    // unchanged.
    if (!isEnabled() || !hasFocus()) {
        QLineEdit::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    // One step per wheel event, whatever its size.
    if (delta != 0) step_by(delta > 0 ? 1 : -1);
    event->accept();
}

void ThresholdField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange) {
        refresh_arrows();
    }
}

void ThresholdField::refresh_arrows() {
    // Disabled arrows take the theme's border colour.
    const QColor color = isEnabled() ? style_color("secondary", current_theme())
                                     : theme_colors(current_theme()).border;
    up_->setIcon(named_icon("chevron-up", color, 12));
    down_->setIcon(named_icon("chevron-down", color, 12));
}

}  // namespace kestrova::gui
