#pragma once
// The two themes in the bootstrap manner, the style words every window uses,
// and the status colours of results rows. One theme is current per process;
// it is applied to the whole application (style, palette and style sheet).

#include <QColor>
#include <QObject>
#include <QString>
#include <optional>
#include <string_view>

#include "core/common/verdict.hpp"

class QWidget;

namespace kestrova::gui {

inline constexpr const char* LIGHT_THEME = "bootstrap-light";
inline constexpr const char* DARK_THEME = "bootstrap-dark";

enum class ThemeMode { light, dark };

// "light" or "dark", the word stored in the settings' theme_mode.
const char* mode_word(ThemeMode mode);
// The theme's name (LIGHT_THEME or DARK_THEME).
const char* theme_name(ThemeMode mode);

// The colours of one theme.
struct ThemeColors {
    QColor primary, secondary, success, danger, warning, info;
    QColor light, dark;        // the theme's "light" and "dark" colours
    QColor body_bg, body_fg;   // window background and text
    QColor input_bg, input_fg; // fields, lists and trees
    QColor border;             // frames and field borders
    QColor muted;              // grey hints and labels ("secondary" text)
    QColor header_bg;          // table headings
};

const ThemeColors& theme_colors(ThemeMode mode);

// The theme the application shows now (light until apply_theme is called).
ThemeMode current_theme();

// Makes `mode` the application's theme: the Fusion style, a palette and one
// style sheet built from the theme's colours, then tells theme_notifier()'s
// listeners. Needs a QApplication. Widgets that paint themselves follow on
// the next repaint; widgets that keep colours or named icons of their own
// restyle themselves on themeChanged.
void apply_theme(ThemeMode mode);

// Announces each applied theme. One per process, made on first use on the
// window thread; widgets connect to it with themselves as the context, so a
// closed widget is no longer told.
class ThemeNotifier : public QObject {
    Q_OBJECT

  signals:
    // After apply_theme has set the style, palette and style sheet.
    void themeChanged(kestrova::gui::ThemeMode mode);
};
ThemeNotifier& theme_notifier();

// The property that carries a widget's style word; the style sheet selects on it.
inline constexpr const char* STYLE_PROPERTY = "bsStyle";

// Gives the widget one of the style words ("primary", "secondary", "success",
// "danger", "outline-secondary", "outline-primary", "outline-danger",
// "link-secondary", "striped-primary", "round-toggle", "round") and makes the
// style sheet look again.
void set_style_word(QWidget* widget, std::string_view word);
// The widget's style word, empty when it has none.
QString style_word(const QWidget* widget);

// The colour a style word stands for in a theme ("primary" -> the accent
// blue); the theme's text colour for words without one.
QColor style_color(std::string_view word, ThemeMode mode);

// Background and text colour of a results row of a flagged status (expired,
// below threshold) in a theme; absent for OK rows, which keep the list's own.
struct StatusColors {
    QColor background, text;
};
std::optional<StatusColors> status_colors(Status status, ThemeMode mode);

// The background of every second list row: the theme's background with its
// HSV value lowered by 0.04 (light) or raised by 0.08 (dark), or the theme's
// "light" / "dark" colour when that cannot be computed.
QColor stripe_color(ThemeMode mode);

}  // namespace kestrova::gui
