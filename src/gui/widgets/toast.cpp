#include "gui/widgets/toast.hpp"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"

namespace kestrova::gui {
namespace {

// Sizes in logical pixels.
constexpr int TOAST_WIDTH = 340;
constexpr int SCREEN_MARGIN = 16;  // between the stack and the screen's edges
constexpr int STACK_GAP = 10;      // between two toasts
constexpr int RADIUS = 8;
constexpr int ACCENT_WIDTH = 4;
constexpr int ICON_SIZE = 20;
constexpr int CLOSE_SIZE = 20;
constexpr int CLOSE_ICON_SIZE = 12;
constexpr int PAD_LEFT = ACCENT_WIDTH + 12;
constexpr int PAD_TOP = 12;
constexpr int PAD_RIGHT = 8;
constexpr int PAD_BOTTOM = 12;
constexpr int SPACING = 10;
constexpr int MAX_TITLE_LINES = 2;
constexpr int MAX_MESSAGE_LINES = 8;

const QChar ELLIPSIS(0x2026);

// The open toasts, the oldest (lowest) first.
std::vector<Toast*>& stack() {
    static std::vector<Toast*> toasts;
    return toasts;
}

QString hex(const QColor& color) { return color.name(QColor::HexRgb); }

QColor mix(const QColor& a, const QColor& b, double part) {
    auto channel = [part](int x, int y) { return static_cast<int>(x + (y - x) * part + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

QColor card_color(ThemeMode mode) {
    const ThemeColors& t = theme_colors(mode);
    // In the dark theme the card is a step lighter than windows, so that it
    // stands out on a dark desktop.
    return mode == ThemeMode::dark ? t.header_bg : t.input_bg;
}

QString without_trailing_blanks(QString text) {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

// `text` broken into lines at most `width` pixels wide in `font`, at word
// boundaries (inside a word only when the word alone is wider), keeping the
// text's own line breaks. When more than `max_lines` lines would be needed,
// the last line kept ends with an ellipsis. Sets `cut` when text was dropped.
QStringList wrap_lines(const QString& text, const QFont& font, int width, int max_lines,
                       bool& cut) {
    cut = false;
    width = std::max(width, 1);
    const QString trimmed = without_trailing_blanks(text);
    const QFontMetrics metrics(font);
    QStringList lines;
    const QStringList paragraphs = trimmed.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString paragraph = without_trailing_blanks(paragraphs[p]);
        const bool more_paragraphs = p + 1 < paragraphs.size();
        if (paragraph.isEmpty()) {
            if (static_cast<int>(lines.size()) == max_lines - 1 && more_paragraphs) {
                lines.append(QString(ELLIPSIS));
                cut = true;
                return lines;
            }
            lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int start = line.textStart();
            const bool last_of_paragraph = start + line.textLength() >= paragraph.size();
            if (static_cast<int>(lines.size()) == max_lines - 1 &&
                (!last_of_paragraph || more_paragraphs)) {
                // The last line allowed takes the rest of the paragraph, cut
                // short; the ellipsis also marks paragraphs left out.
                QString rest = paragraph.mid(start);
                if (more_paragraphs) rest += ELLIPSIS;
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                cut = true;
                layout.endLayout();
                return lines;
            }
            lines.append(without_trailing_blanks(paragraph.mid(start, line.textLength())));
        }
        layout.endLayout();
    }
    return lines;
}

// Places the toasts from the corner upward and shows those that fit.
void restack() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;  // the application is going away
    const QRect area = screen->availableGeometry();
    const int top_limit = area.top() + SCREEN_MARGIN;
    int bottom = area.top() + area.height() - SCREEN_MARGIN;  // first row below the stack
    bool waiting = false;
    for (Toast* toast : stack()) {
        const int y = bottom - toast->height();
        if (!toast->isVisible()) {
            // Later toasts never pass one that waits, so the order on screen
            // stays the order they were shown in. The lowest toast always
            // shows, even on a screen too small for it.
            if (waiting || (y < top_limit && toast != stack().front())) {
                waiting = true;
                continue;
            }
        }
        toast->move(area.left() + area.width() - SCREEN_MARGIN - toast->width(), y);
        if (!toast->isVisible()) toast->show();
        bottom = y - STACK_GAP;
    }
}

void forget(Toast* toast) {
    auto& toasts = stack();
    const auto found = std::find(toasts.begin(), toasts.end(), toast);
    if (found == toasts.end()) return;
    toasts.erase(found);
    restack();
}

}  // namespace

Toast::Toast(const QString& title, const QString& message, std::string_view style,
             std::string_view icon, int duration_ms)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      title_(title),
      message_(message),
      style_(QString::fromUtf8(style.data(), static_cast<qsizetype>(style.size()))),
      icon_(QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size()))),
      duration_ms_(duration_ms) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);  // the rounded corners
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    // The agent shows toasts with no other window; the last one closing must
    // not end its event loop.
    setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName(QStringLiteral("toast"));
    setWindowTitle(title);
    setAccessibleName(title);
    setAccessibleDescription(message);
    setCursor(Qt::PointingHandCursor);

    icon_label_ = new QLabel(this);
    icon_label_->setFixedSize(ICON_SIZE, ICON_SIZE);
    title_label_ = new QLabel(this);
    title_label_->setObjectName(QStringLiteral("toastTitle"));
    message_label_ = new QLabel(this);
    message_label_->setObjectName(QStringLiteral("toastMessage"));
    // File names may look like markup; they are shown as they are.
    for (QLabel* label : {title_label_, message_label_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    QFont bold = title_label_->font();
    bold.setBold(true);
    title_label_->setFont(bold);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("toastClose"));
    close->setFixedSize(CLOSE_SIZE, CLOSE_SIZE);
    close->setIconSize(QSize(CLOSE_ICON_SIZE, CLOSE_ICON_SIZE));
    close->setFocusPolicy(Qt::NoFocus);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setCursor(Qt::ArrowCursor);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    close_button_ = close;

    const bool has_icon = !icon_pixmap(icon_.toStdString(), Qt::black, ICON_SIZE).isNull();
    icon_label_->setVisible(has_icon);
    const int text_width = TOAST_WIDTH - PAD_LEFT - PAD_RIGHT - CLOSE_SIZE - SPACING -
                           (has_icon ? ICON_SIZE + SPACING : 0);
    bool cut = false;
    title_label_->setText(wrap_lines(title_, title_label_->font(), text_width, MAX_TITLE_LINES, cut)
                              .join(QLatin1Char('\n')));
    if (cut) title_label_->setToolTip(title_);
    message_label_->setText(
        wrap_lines(message_, message_label_->font(), text_width, MAX_MESSAGE_LINES, cut)
            .join(QLatin1Char('\n')));
    if (cut) message_label_->setToolTip(message_);
    message_label_->setVisible(!message_.isEmpty());

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 1, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(title_label_);
    texts->addWidget(message_label_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(PAD_LEFT, PAD_TOP, PAD_RIGHT, PAD_BOTTOM);
    row->setSpacing(SPACING);
    row->addWidget(icon_label_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(close, 0, Qt::AlignTop);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &QWidget::close);

    apply_look();
    ensurePolished();
    setFixedSize(TOAST_WIDTH, std::max(row->sizeHint().height(), 2 * RADIUS + 8));
}

Toast::~Toast() { forget(this); }

void Toast::apply_look() {
    const ThemeMode mode = current_theme();
    const ThemeColors& t = theme_colors(mode);
    applied_dark_ = mode == ThemeMode::dark;
    look_applied_ = true;
    const QColor card = card_color(mode);
    // A local sheet, so that the application's button rules (frames, padding)
    // do not reach the close button and the toast looks the same without one.
    setStyleSheet(QStringLiteral("QLabel { background: transparent; color: %1; }"
                                 "QLabel#toastMessage { color: %2; }"
                                 "QToolButton#toastClose { background: transparent; border: none;"
                                 " border-radius: 4px; padding: 0px; margin: 0px; }"
                                 "QToolButton#toastClose:hover { background: %3; }"
                                 "QToolButton#toastClose:pressed { background: %4; }")
                      .arg(hex(t.body_fg), hex(mix(t.body_fg, card, 0.2)),
                           hex(mix(card, t.body_fg, 0.08)), hex(mix(card, t.body_fg, 0.16))));
    icon_label_->setPixmap(
        icon_pixmap(icon_.toStdString(), style_color(style_.toStdString(), mode), ICON_SIZE));
    close_button_->setIcon(named_icon("x-lg", t.muted, CLOSE_ICON_SIZE));
    update();
}

void Toast::paintEvent(QPaintEvent*) {
    const ThemeMode mode = applied_dark_ ? ThemeMode::dark : ThemeMode::light;
    const ThemeColors& t = theme_colors(mode);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), RADIUS, RADIUS);
    painter.fillPath(card, card_color(mode));
    painter.save();
    painter.setClipPath(card);
    painter.fillRect(QRectF(0, 0, ACCENT_WIDTH, height()), style_color(style_.toStdString(), mode));
    painter.restore();
    painter.setPen(QPen(mode == ThemeMode::dark ? t.border.lighter(115) : t.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
}

void Toast::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        close();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Toast::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The time counts from when the toast appears, not from when it waited.
    if (!timer_started_ && duration_ms_ > 0) {
        timer_started_ = true;
        timer_->start(duration_ms_);
    }
}

void Toast::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        timer_->stop();
        forget(this);
    }
}

void Toast::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // apply_theme changes the application's palette and sheet; a toast that is
    // open then takes the new theme's colours.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) &&
        look_applied_ && applied_dark_ != (current_theme() == ThemeMode::dark)) {
        apply_look();
    }
}

Toast* show_toast(const QString& title, const QString& message, std::string_view style,
                  std::string_view icon, int duration_ms) {
    auto* toast = new Toast(title, message, style, icon, duration_ms);
    stack().push_back(toast);
    restack();
    return toast;
}

std::vector<Toast*> open_toasts() { return stack(); }

}  // namespace kestrova::gui
