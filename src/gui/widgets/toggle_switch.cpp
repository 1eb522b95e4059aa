/*
 * Draws a two-state QCheckBox as a rounded track with a sliding knob, followed by its text. Every
 * size comes from track_size() of the current font, so sizeHint(), track_rect(), content_rect()
 * and paintEvent() agree on where the track, knob and text sit, and QStyle::visualRect mirrors
 * each of them for right-to-left layouts. The knob position knob_ runs from 0 to 1: the
 * constructor's toggled handler either animates it through slide_ or sets it at once, and
 * paintEvent() blends every off colour into its on colour by that fraction, so frames drawn
 * mid-slide show in-between colours.
 */
#include "gui/widgets/toggle_switch.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVariantAnimation>
#include <algorithm>

#include "gui/style/theme.hpp"

namespace kestrova::gui {
namespace {

constexpr int RING = 3;     // room for the focus ring around the track
constexpr int SPACING = 8;  // between the track and the text
// Gap between the track's edge and the knob on every side; for a track 20 high the knob is 20 -
// 2*3 = 14 across.
constexpr int KNOB_INSET = 3;
// Milliseconds for each slide; a slide that is interrupted restarts from the knob's current place,
// so it again takes this long.
constexpr int SLIDE_MS = 120;

// Blends each channel, alpha included, linearly from a (part 0) to b (part 1); parts outside that
// range are clamped, so the result never leaves the span between the two colours.
QColor mix(const QColor& a, const QColor& b, qreal part) {
    part = std::clamp<qreal>(part, 0, 1);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * part),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * part),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * part),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * part));
}

// The track's size follows the font, so the switch matches the text beside it.
QSize track_size(const QFontMetrics& metrics) {
    // Example: a font 19 pixels high gives height qRound(19.95) = 20 and width qRound(37.0) = 37;
    // very small fonts are held at 16 high, giving qRound(29.6) = 30 wide.
    const int height = std::max(16, qRound(metrics.height() * 1.05));
    return {qRound(height * 1.85), height};
}

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : ToggleSwitch(QString(), parent) {}

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // The knob only knows off (0) and on (1), so a third state is switched off.
    setTristate(false);
    // Needed for State_MouseOver to reach the style option and for repaints on enter and leave;
    // the hover colours depend on it.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    set_style_word(this, "round-toggle");

    slide_ = new QVariantAnimation(this);
    slide_->setDuration(SLIDE_MS);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    // Every animation step stores the new knob position and schedules a repaint.
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        knob_ = value.toReal();
        update();
    });
    // stop() comes first so that a second toggle during a slide turns back from where the knob is;
    // a hidden switch jumps straight to its end position, which also covers setChecked() before
    // the widget is first shown.
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        const qreal target = on ? 1.0 : 0.0;
        slide_->stop();
        if (isVisible()) {
            slide_->setStartValue(knob_);
            slide_->setEndValue(target);
            slide_->start();
        } else {
            knob_ = target;
            update();
        }
    });
}

int ToggleSwitch::text_width() const {
    // No text means no text width and, in sizeHint(), no SPACING either.
    if (text().isEmpty()) return 0;
    return fontMetrics().size(Qt::TextShowMnemonic, text()).width();
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QSize track = track_size(metrics);
    const int text = text_width();
    // Example with a 37 x 20 track: no text gives 3 + 37 + 3 = 43; text 50 wide gives 3 + 37 + 8 +
    // 50 + 1 = 99.
    const int width = RING + track.width() + (text > 0 ? SPACING + text + 1 : RING);
    // The track with ring room above and below, or the font's height plus 2, whichever is taller:
    // 20 + 6 = 26 against 21 gives 26.
    const int height = std::max(track.height() + 2 * RING, metrics.height() + 2);
    return {width, height};
}

// A layout is never allowed to squeeze the switch below the size that fits both track and text.
QSize ToggleSwitch::minimumSizeHint() const { return sizeHint(); }

QRect ToggleSwitch::track_rect() const {
    const QSize track = track_size(fontMetrics());
    const QRect logical(RING, (height() - track.height()) / 2, track.width(), track.height());
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

QRect ToggleSwitch::content_rect() const {
    // Capped at sizeHint()'s width, so the stretched empty room is excluded; mirrored to the right
    // edge in right-to-left layouts.
    const QRect logical(0, 0, std::min(width(), sizeHint().width()), height());
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

bool ToggleSwitch::hitButton(const QPoint& pos) const { return content_rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);
    const bool enabled = isEnabled();
    // A disabled switch never shows hover colours.
    const bool hovered = enabled && (option.state & QStyle::State_MouseOver);
    // The ring shows for keyboard focus only, as on the web's :focus-visible.
    const bool ring = (option.state & QStyle::State_HasFocus) &&
                      (option.state & QStyle::State_KeyboardFocusChange);
    const ThemeMode mode = current_theme();
    const ThemeColors& colors = theme_colors(mode);
    const bool dark = mode == ThemeMode::dark;

    const QColor accent = hovered ? colors.primary.darker(112) : colors.primary;
    const QColor off_fill = colors.input_bg;
    QColor off_border = dark ? QColor(0x6c, 0x75, 0x7d) : QColor(0xad, 0xb5, 0xbd);
    if (hovered) off_border = dark ? QColor(0x9a, 0xa3, 0xab) : QColor(0x86, 0x8e, 0x96);
    // The focus ring's border takes precedence over the hover border.
    if (ring) off_border = QColor(0x86, 0xb7, 0xfe);
    const QColor off_knob = dark ? QColor(0x8c, 0x94, 0x9c) : QColor(0xa9, 0xb0, 0xb7);
    const QColor on_knob = Qt::white;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shrinking by half a pixel puts the 1-pixel pen on pixel centres, so the antialiased outline
    // stays sharp.
    const QRectF track = QRectF(track_rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    // Track and knob are drawn at half opacity; opacity returns to 1 before the text, which gets
    // its disabled look from drawItemText's enabled flag instead.
    if (!enabled) painter.setOpacity(0.5);
    if (ring) {
        QColor glow = colors.primary;
        glow.setAlpha(dark ? 110 : 70);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        // The glow reaches about RING pixels past the track, and its corner radius grows by RING
        // too, so its curve follows the track's.
        painter.drawRoundedRect(track.adjusted(-RING + 0.5, -RING + 0.5, RING - 0.5, RING - 0.5),
                                radius + RING, radius + RING);
    }
    painter.setPen(QPen(mix(off_border, accent, knob_), 1));
    painter.setBrush(mix(off_fill, accent, knob_));
    painter.drawRoundedRect(track, radius, radius);

    // Example: the 37 x 20 track shrinks to 36 x 19, so the knob is 13 across and travels 36 - 6 -
    // 13 = 17 pixels between off and on.
    const qreal diameter = track.height() - 2 * KNOB_INSET;
    const qreal travel = track.width() - 2 * KNOB_INSET - diameter;
    qreal left = track.left() + KNOB_INSET + knob_ * travel;
    if (layoutDirection() == Qt::RightToLeft) {
        // In right-to-left layouts the off position is at the right end and the knob slides left.
        left = track.right() - KNOB_INSET - diameter - knob_ * travel;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(off_knob, on_knob, knob_));
    painter.drawEllipse(QRectF(left, track.top() + KNOB_INSET, diameter, diameter));
    painter.setOpacity(1.0);

    if (!text().isEmpty()) {
        // Same x as sizeHint()'s layout: ring, track, then SPACING.
        const int x = RING + track_size(fontMetrics()).width() + SPACING;
        const QRect logical(x, 0, std::max(0, width() - x), height());
        const QRect text_rect = QStyle::visualRect(layoutDirection(), rect(), logical);
        style()->drawItemText(
            &painter, text_rect,
            QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter) |
                Qt::TextShowMnemonic,
            palette(), enabled, text(), QPalette::WindowText);
    }
}

}  // namespace kestrova::gui
