/*
 * Holds the two fixed colour tables and the process-wide current mode. It turns a mode into what
 * apply_theme installs: the Fusion style, a palette and one application style sheet. The sheet is
 * put together from string templates whose %n slots take colours from the table, some of them
 * derived through mix, darker and lighter. Buttons, labels, bars and scroll bars are selected by
 * the bsStyle dynamic property that set_style_word writes. style_color, status_colors and
 * stripe_color hand the same colours to code that colours things itself. apply_theme emits
 * themeChanged last, after everything is installed.
 */
#include "gui/style/theme.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>

namespace kestrova::gui {
namespace {

// A plain global without locking. apply_theme writes it before restyling, so current_theme already
// returns the new mode during restyling and inside themeChanged listeners.
ThemeMode g_current = ThemeMode::light;

QColor c(const char* hex) { return QColor(QString::fromLatin1(hex)); }

const ThemeColors& light_colors() {
    // Built once, on the first call, as a function-local static and returned by reference, so
    // callers may keep the reference.
    static const ThemeColors colors{
        .primary = c("#0d6efd"),
        .secondary = c("#6c757d"),
        .success = c("#198754"),
        .danger = c("#dc3545"),
        .warning = c("#ffc107"),
        .info = c("#0dcaf0"),
        .light = c("#f8f9fa"),
        .dark = c("#212529"),
        .body_bg = c("#f3f5f7"),
        .body_fg = c("#212529"),
        .input_bg = c("#ffffff"),
        .input_fg = c("#212529"),
        .border = c("#dee2e6"),
        .muted = c("#6c757d"),
        .header_bg = c("#f8f9fa"),
    };
    return colors;
}

const ThemeColors& dark_colors() {
    // The accent colours are the same as in the light table; only the background, text, border,
    // muted and header entries differ.
    static const ThemeColors colors{
        .primary = c("#0d6efd"),
        .secondary = c("#6c757d"),
        .success = c("#198754"),
        .danger = c("#dc3545"),
        .warning = c("#ffc107"),
        .info = c("#0dcaf0"),
        .light = c("#f8f9fa"),
        .dark = c("#212529"),
        .body_bg = c("#1a1d21"),
        .body_fg = c("#dee2e6"),
        .input_bg = c("#212529"),
        .input_fg = c("#dee2e6"),
        .border = c("#3b4148"),
        .muted = c("#9aa3ab"),
        .header_bg = c("#2b3035"),
    };
    return colors;
}

// Always six-digit #rrggbb text without alpha, which is the form the style sheet slots receive.
QString hex(const QColor& color) { return color.name(QColor::HexRgb); }

// A colour mixed with another: part 0 keeps `a`, part 1 gives `b`.
QColor mix(const QColor& a, const QColor& b, double part) {
    // Each channel moves `part` of the way and is rounded half up. Example: light disabled text
    // mixes #212529 toward #f3f5f7 at 0.55; red is 33 + 210 × 0.55 = 148.5, and adding 0.5 gives
    // 149. The result is (149, 151, 154), and alpha is dropped.
    auto channel = [part](int x, int y) { return static_cast<int>(x + (y - x) * part + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

// One rule set for a filled button in `color`, and its outline twin.
QString filled_button(const char* word, const QColor& color, const QColor& disabled_bg) {
    // darker(115) divides the colour's value by 1.15 and darker(125) by 1.25, so pressing looks
    // deeper than hovering.
    const QColor hover = color.darker(115);
    const QColor pressed = color.darker(125);
    // %1 is the style word in every selector. QPushButton and QToolButton share all the rules, and
    // the text of filled buttons is white in both themes.
    return QStringLiteral(
               "QPushButton[bsStyle=\"%1\"], QToolButton[bsStyle=\"%1\"] {"
               " background: %2; color: #ffffff; border: 1px solid %2; }"
               "QPushButton[bsStyle=\"%1\"]:hover, QToolButton[bsStyle=\"%1\"]:hover {"
               " background: %3; border-color: %3; }"
               "QPushButton[bsStyle=\"%1\"]:pressed, QToolButton[bsStyle=\"%1\"]:pressed {"
               " background: %4; border-color: %4; }"
               "QPushButton[bsStyle=\"%1\"]:disabled, QToolButton[bsStyle=\"%1\"]:disabled {"
               " background: %5; border-color: %5; color: rgba(255,255,255,0.85); }")
        .arg(QLatin1String(word), hex(color), hex(hover), hex(pressed), hex(disabled_bg));
}

QString outline_button(const char* word, const QColor& color, const QColor& text,
                       const QColor& disabled) {
    // The border takes `color` and the text takes `text`. Hover fills with `color`, press fills
    // with `color` darkened by darker(120), and both show white text.
    return QStringLiteral(
               "QPushButton[bsStyle=\"%1\"], QToolButton[bsStyle=\"%1\"] {"
               " background: transparent; color: %3; border: 1px solid %2; }"
               "QPushButton[bsStyle=\"%1\"]:hover, QToolButton[bsStyle=\"%1\"]:hover {"
               " background: %2; color: #ffffff; }"
               "QPushButton[bsStyle=\"%1\"]:pressed, QToolButton[bsStyle=\"%1\"]:pressed {"
               " background: %4; color: #ffffff; }"
               "QPushButton[bsStyle=\"%1\"]:disabled, QToolButton[bsStyle=\"%1\"]:disabled {"
               " color: %5; border-color: %5; }")
        .arg(QLatin1String(word), hex(color), hex(text), hex(color.darker(120)), hex(disabled));
}

// Rebuilt on every call from the table and the mode passed in; nothing is cached.
QString style_sheet(ThemeMode mode) {
    const ThemeColors& t = theme_colors(mode);
    const bool dark = mode == ThemeMode::dark;
    // Field borders, the dark outline grey and the scroll thumb use fixed greys chosen by mode,
    // outside the colour table.
    const QColor field_border = dark ? c("#495057") : c("#ced4da");
    const QColor focus_border = c("#86b7fe");
    // palette_for computes the same 0.55 mix. If one is changed without the other, the palette and
    // the sheet disagree on disabled text.
    const QColor disabled_text = mix(t.body_fg, t.body_bg, 0.55);
    const QColor outline_grey = dark ? c("#adb5bd") : t.secondary;
    const QColor thumb = dark ? c("#5c636a") : c("#adb5bd");

    QString css;
    // Tooltips invert the theme: near-black text on near-white in dark mode, and white on
    // near-black in light mode.
    css += QStringLiteral(
               "QToolTip { background: %1; color: %2; border: 1px solid %1; border-radius: 4px;"
               " padding: 4px 8px; }")
               .arg(hex(dark ? c("#f8f9fa") : c("#212529")),
                    hex(dark ? c("#212529") : c("#ffffff")));
    // Cards: labelled frames drawn as rounded panels.
    css += QStringLiteral(
               "QGroupBox { background: %1; border: 1px solid %2; border-radius: 8px;"
               " margin-top: 1.4em; padding-top: 0.3em; font-weight: 600; }"
               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
               " left: 10px; padding: 0 4px; color: %3; }")
               .arg(hex(t.input_bg), hex(t.border), hex(t.body_fg));
    // These base rules apply to every button. The style-word rules that follow carry a [bsStyle]
    // selector, so they are more specific and override them.
    css += QStringLiteral(
               "QPushButton, QToolButton { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: 6px; padding: 5px 12px; }"
               "QPushButton:hover, QToolButton:hover { background: %4; }"
               "QPushButton:disabled, QToolButton:disabled { color: %5; }")
               .arg(hex(t.input_bg), hex(t.body_fg), hex(field_border),
                    hex(mix(t.input_bg, t.body_fg, 0.06)), hex(disabled_text));
    // Only secondary fades toward a fixed grey when disabled; primary, success and danger fade 45%
    // toward the window background.
    const QColor disabled_fill = mix(t.body_bg, c("#6c757d"), 0.45);
    css += filled_button("primary", t.primary, mix(t.primary, t.body_bg, 0.45));
    css += filled_button("success", t.success, mix(t.success, t.body_bg, 0.45));
    css += filled_button("danger", t.danger, mix(t.danger, t.body_bg, 0.45));
    css += filled_button("secondary", t.secondary, disabled_fill);
    css += outline_button("outline-secondary", outline_grey, outline_grey, disabled_text);
    // In dark mode, outline-primary and outline-danger switch their text to lighter tints. The
    // border and the hover fill keep the base colour.
    css += outline_button("outline-primary", t.primary, dark ? c("#6ea8fe") : t.primary,
                          disabled_text);
    css += outline_button("outline-danger", t.danger, dark ? c("#ea868f") : t.danger,
                          disabled_text);
    // Link-style buttons have no border or fill: muted text that turns to the body colour on
    // hover.
    css += QStringLiteral(
               "QPushButton[bsStyle=\"link-secondary\"], QToolButton[bsStyle=\"link-secondary\"] {"
               " background: transparent; border: none; color: %1; padding: 2px 4px; }"
               "QPushButton[bsStyle=\"link-secondary\"]:hover,"
               " QToolButton[bsStyle=\"link-secondary\"]:hover { color: %2; }")
               .arg(hex(t.muted), hex(t.body_fg));
    // Fields.
    css += QStringLiteral(
               "QLineEdit, QSpinBox, QComboBox { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: 6px; padding: 4px 8px; selection-background-color: %5; }"
               "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: %4; }"
               "QLineEdit:disabled, QSpinBox:disabled { background: %6; color: %7; }")
               .arg(hex(t.input_bg), hex(t.input_fg), hex(field_border), hex(focus_border),
                    hex(t.primary), hex(mix(t.input_bg, t.body_bg, 0.7)), hex(disabled_text));
    // Lists and tables.
    css += QStringLiteral(
               "QTreeView, QTreeWidget, QListView, QTableView { background: %1; color: %2;"
               " border: 1px solid %3; border-radius: 6px; outline: 0; }"
               "QTreeView::item { padding: 2px 0; }"
               "QTreeView::item:selected { background: %4; color: #ffffff; }"
               "QHeaderView { background: transparent; }"
               "QHeaderView::section { background: %5; color: %2; border: none;"
               " border-bottom: 1px solid %3; border-right: 1px solid %3; padding: 4px 6px;"
               " font-weight: 600; }")
               .arg(hex(t.input_bg), hex(t.input_fg), hex(t.border), hex(t.primary),
                    hex(t.header_bg));
    // Labels by style word.
    css += QStringLiteral(
               "QLabel[bsStyle=\"secondary\"] { color: %1; }"
               "QLabel[bsStyle=\"primary\"] { color: %2; }"
               "QLabel[bsStyle=\"success\"] { color: %3; }"
               "QLabel[bsStyle=\"danger\"] { color: %4; }")
               .arg(hex(t.muted), hex(dark ? c("#6ea8fe") : t.primary),
                    hex(dark ? c("#75b798") : t.success), hex(dark ? c("#ea868f") : t.danger));
    // The verdict bar fills its background with the state's colour.
    css += QStringLiteral(
               "QLabel#verdictBar { border-top: 1px solid %1; }"
               "QLabel#verdictBar[bsStyle=\"secondary\"] { background: %2; color: %3; }"
               "QLabel#verdictBar[bsStyle=\"success\"] { background: %4; color: #ffffff; }"
               "QLabel#verdictBar[bsStyle=\"danger\"] { background: %5; color: #ffffff; }")
               .arg(hex(t.border), hex(t.body_bg), hex(t.muted), hex(t.success), hex(t.danger));
    // Progress bar, striped in the accent colour.
    css += QStringLiteral(
               "QProgressBar { background: %1; border: none; border-radius: 5px; max-height: 10px;"
               " text-align: center; color: transparent; }"
               "QProgressBar[bsStyle=\"striped-primary\"]::chunk { border-radius: 5px;"
               " background: qlineargradient(spread:repeat, x1:0, y1:0, x2:0.025, y2:0.6,"
               " stop:0 %2, stop:0.5 %2, stop:0.501 %3, stop:1 %3); }")
               .arg(hex(mix(t.input_bg, t.body_fg, 0.1)), hex(t.primary),
                    hex(t.primary.lighter(118)));
    // Scroll bars with a rounded thumb.
    css += QStringLiteral(
               "QScrollBar[bsStyle=\"round\"]:vertical { background: transparent; width: 10px;"
               " margin: 2px; }"
               "QScrollBar[bsStyle=\"round\"]:horizontal { background: transparent; height: 10px;"
               " margin: 2px; }"
               "QScrollBar[bsStyle=\"round\"]::handle { background: %1; border-radius: 3px;"
               " min-height: 24px; min-width: 24px; }"
               "QScrollBar[bsStyle=\"round\"]::handle:hover { background: %2; }"
               "QScrollBar[bsStyle=\"round\"]::add-line, QScrollBar[bsStyle=\"round\"]::sub-line"
               " { width: 0; height: 0; }"
               "QScrollBar[bsStyle=\"round\"]::add-page, QScrollBar[bsStyle=\"round\"]::sub-page"
               " { background: transparent; }")
               .arg(hex(thumb), hex(t.secondary));
    // A frame named separator becomes a one-pixel rule in the border colour.
    css += QStringLiteral("QFrame#separator { background: %1; max-height: 1px; border: none; }")
               .arg(hex(t.border));
    // The date entry: field and calendar button joined into one group.
    css += QStringLiteral(
        "QLineEdit#dateField { border-top-right-radius: 0px; border-bottom-right-radius: 0px; }"
        "QToolButton#dateButton { border-top-left-radius: 0px; border-bottom-left-radius: 0px;"
        " padding: 0px; }");
    // Its calendar pop-up: an accent bar with the month, plain day cells.
    css += QStringLiteral(
               "QFrame#datePopup { background: %1; border: 1px solid %2; }"
               "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %3; }"
               "QCalendarWidget QToolButton { background: transparent; color: #ffffff;"
               " border: none; border-radius: 4px; padding: 4px 6px; font-weight: 600; }"
               "QCalendarWidget QToolButton:hover { background: %4; }"
               "QCalendarWidget QToolButton:pressed { background: %5; }"
               "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }"
               "QCalendarWidget QSpinBox { padding: 1px 4px; }"
               "QCalendarWidget QTableView { background: %1; border: none;"
               " border-radius: 0px; selection-background-color: %3; selection-color: #ffffff;"
               " outline: 0; }"
               // Days of the months before and after, which the calendar draws
               // in the disabled text colour.
               "QCalendarWidget QTableView:disabled { color: %6; }")
               .arg(hex(t.input_bg), hex(field_border), hex(t.primary),
                    hex(t.primary.lighter(118)), hex(t.primary.darker(118)),
                    hex(mix(t.input_fg, t.input_bg, 0.6)));
    // Keyboard focus, last so that it wins over every button style: a ring
    // two pixels wide in both themes, the padding one pixel less so that the
    // button keeps its size. The window's buttons take focus from the
    // keyboard only, so the ring marks where Tab has led.
    const QColor ring = dark ? c("#9ec5fe") : c("#084298");
    // Link-style buttons swap the ring for an underline and keep their usual padding. Trees take
    // the same focus blue that fields use.
    css += QStringLiteral(
               "QPushButton:focus, QToolButton:focus { border: 2px solid %1; padding: 4px 11px; }"
               "QPushButton[bsStyle=\"link-secondary\"]:focus, QToolButton[bsStyle=\"link-secondary\"]:focus"
               " { border: none; padding: 2px 4px; text-decoration: underline; }"
               "QTreeView:focus, QTreeWidget:focus { border: 1px solid %2; }")
               .arg(hex(ring), hex(focus_border));
    return css;
}

QPalette palette_for(ThemeMode mode) {
    const ThemeColors& t = theme_colors(mode);
    QPalette p;
    const QColor disabled_text = mix(t.body_fg, t.body_bg, 0.55);
    p.setColor(QPalette::Window, t.body_bg);
    p.setColor(QPalette::WindowText, t.body_fg);
    p.setColor(QPalette::Base, t.input_bg);
    // AlternateBase comes from stripe_color, a shade of input_bg, because list rows lie on Base.
    p.setColor(QPalette::AlternateBase, stripe_color(mode));
    p.setColor(QPalette::Text, t.input_fg);
    p.setColor(QPalette::Button, t.input_bg);
    p.setColor(QPalette::ButtonText, t.body_fg);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    // Tooltip colours use the same inversion as the QToolTip rule in the sheet: the theme's light
    // colour behind dark text in dark mode, the reverse in light mode.
    p.setColor(QPalette::ToolTipBase, mode == ThemeMode::dark ? t.light : t.dark);
    p.setColor(QPalette::ToolTipText, mode == ThemeMode::dark ? t.dark : t.light);
    p.setColor(QPalette::PlaceholderText, t.muted);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::Light, mix(t.body_bg, QColor(Qt::white), 0.5));
    p.setColor(QPalette::Mid, t.border);
    p.setColor(QPalette::Dark, t.border.darker(130));
    // setColor without a group fills all three groups, so only these three text roles change when
    // a widget is disabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled_text);
    }
    return p;
}

}  // namespace

const char* mode_word(ThemeMode mode) { return mode == ThemeMode::dark ? "dark" : "light"; }

const char* theme_name(ThemeMode mode) {
    return mode == ThemeMode::dark ? DARK_THEME : LIGHT_THEME;
}

// Returns a reference to one of the static tables; any mode other than dark gets the light table.
const ThemeColors& theme_colors(ThemeMode mode) {
    return mode == ThemeMode::dark ? dark_colors() : light_colors();
}

ThemeMode current_theme() { return g_current; }

void apply_theme(ThemeMode mode) {
    // Set first, so that anything reading current_theme during restyling or in a themeChanged
    // listener sees the new mode.
    g_current = mode;
    // If Fusion cannot be created, the current style stays. Otherwise QApplication takes ownership
    // of the new style object.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(palette_for(mode));
    // The sheet is set after the palette; wherever a rule sets a colour, it overrides the
    // palette's.
    qApp->setStyleSheet(style_sheet(mode));
    // Emitted last, so listeners restyle against the finished style, palette and sheet.
    emit theme_notifier().themeChanged(mode);
}

ThemeNotifier& theme_notifier() {
    // Never deleted, so no QObject destructor runs during static destruction at exit, after the
    // application is gone.
    static ThemeNotifier* notifier = new ThemeNotifier;  // lives as long as the process
    return *notifier;
}

void set_style_word(QWidget* widget, std::string_view word) {
    // The view is copied by its size, so it does not need to be null-terminated.
    widget->setProperty(STYLE_PROPERTY,
                        QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())));
    // The style sheet reads dynamic properties only when the widget is polished.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Schedules a repaint, so the new colours show without waiting for another event.
    widget->update();
}

QString style_word(const QWidget* widget) { return widget->property(STYLE_PROPERTY).toString(); }

QColor style_color(std::string_view word, ThemeMode mode) {
    const ThemeColors& t = theme_colors(mode);
    // Outline, striped and link variants map to their base colour. Every form of secondary gives
    // muted (#6c757d light, #9aa3ab dark) rather than the secondary entry.
    if (word == "primary" || word == "outline-primary" || word == "striped-primary") return t.primary;
    if (word == "success") return t.success;
    if (word == "danger" || word == "outline-danger") return t.danger;
    if (word == "warning") return t.warning;
    if (word == "info") return t.info;
    if (word == "secondary" || word == "outline-secondary" || word == "link-secondary") {
        return t.muted;
    }
    // Any other word, such as round or round-toggle, falls back to the body text colour.
    return t.body_fg;
}

std::optional<StatusColors> status_colors(Status status, ThemeMode mode) {
    const bool dark = mode == ThemeMode::dark;
    // Only expired and below_threshold get colours. ok breaks out to nullopt, and a Status value
    // outside the three reaches nullopt the same way.
    switch (status) {
        case Status::expired:
            return StatusColors{c(dark ? "#5c1e24" : "#f8d7da"), c(dark ? "#f1aeb5" : "#842029")};
        case Status::below_threshold:
            return StatusColors{c(dark ? "#5c4a03" : "#fff3cd"), c(dark ? "#ffe69c" : "#664d03")};
        case Status::ok:
            break;
    }
    return std::nullopt;
}

QColor stripe_color(ThemeMode mode) {
    const ThemeColors& t = theme_colors(mode);
    // The rows lie on the input background, so that is the colour that is shaded.
    const QColor base = t.input_bg;
    float h = 0, s = 0, v = 0, a = 1;
    base.getHsvF(&h, &s, &v, &a);
    // Falls back to the table's light or dark entry when input_bg is invalid or its value comes
    // back negative.
    if (!base.isValid() || v < 0) {
        return mode == ThemeMode::dark ? t.dark : t.light;
    }
    // Dark rows are lightened by 0.08 and light rows darkened by 0.04, clamped to 0..1. Example:
    // white input_bg has value 1.0 and becomes 0.96; #212529 has value 41/255 ≈ 0.161 and becomes
    // about 0.241.
    const float shifted =
        std::clamp(mode == ThemeMode::dark ? v + 0.08F : v - 0.04F, 0.0F, 1.0F);
    // Achromatic colours report hue -1; a negative hue is passed on as 0.
    return QColor::fromHsvF(h < 0 ? 0 : h, s, shifted, a);
}

}  // namespace kestrova::gui
