/*
 * Finds the icon set's folder and loads an SVG by name. It writes a colour into the SVG text and
 * renders it into a pixmap scaled for the display. named_icon wraps that pixmap with a faded copy
 * for the disabled state. set_button_icon stores the icon name in a dynamic property and picks the
 * colour from the button's style word. refresh_icons later finds every button marked this way
 * under a widget and draws its icon again in the current theme's colours.
 */
#include "gui/style/icons.hpp"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <cstdlib>
#include <system_error>

#include "core/common/paths.hpp"
#include "gui/style/theme.hpp"

namespace kestrova::gui {
namespace {

constexpr const char* ICON_PROPERTY = "bsIcon";

bool holds_icons(const std::filesystem::path& dir) {
    std::error_code ec;
    // A folder counts as holding the set only if this one file is present; any filesystem error
    // counts as absent.
    return std::filesystem::is_regular_file(dir / "info-circle.svg", ec);
}

// The colour of a button's text for its style word, which its icon takes.
QColor button_icon_color(const QAbstractButton* button) {
    const QString word = style_word(button);
    const ThemeMode mode = current_theme();
    // Filled button styles draw white text, so their icons are white too. An unstyled button takes
    // the body text colour, and any other word takes its style colour.
    if (word == QLatin1String("primary") || word == QLatin1String("success") ||
        word == QLatin1String("danger") || word == QLatin1String("secondary")) {
        return QColor(Qt::white);
    }
    if (word == QLatin1String("outline-secondary") && mode == ThemeMode::dark) {
        return QColor(QStringLiteral("#adb5bd"));
    }
    if (word.isEmpty()) return theme_colors(mode).body_fg;
    return style_color(word.toStdString(), mode);
}

}  // namespace

std::optional<std::filesystem::path> icons_dir() {
    // The environment variable wins over the build-time folder, which wins over the system folder.
    // An empty value, or one without the icons, falls through to the next.
    if (const char* env = std::getenv("KESTROVA_ICONS_DIR"); env != nullptr && *env != '\0') {
        if (holds_icons(env)) return std::filesystem::path(env);
    }
#ifdef KESTROVA_ICONS_DIR
    if (holds_icons(KESTROVA_ICONS_DIR)) return std::filesystem::path(KESTROVA_ICONS_DIR);
#endif
    const std::filesystem::path debian = "/usr/share/bootstrap-icons/svg";
    if (holds_icons(debian)) return debian;
    return std::nullopt;
}

QPixmap icon_pixmap(std::string_view name, const QColor& color, int size) {
    const auto dir = icons_dir();
    // Names containing a slash are refused, so the file looked up always sits directly in the icon
    // folder.
    if (!dir || name.empty() || name.find('/') != std::string_view::npos) return {};
    QFile file(QString::fromStdString(
        path_to_utf8(*dir / (std::string(name) + ".svg"))));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The set's files paint in "currentColor"; the colour is written in instead.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    // The size is rounded to the nearest device pixel, with at least 1: 16 logical pixels at ratio
    // 1.5 give 24.
    const int pixels = std::max(1, static_cast<int>(size * ratio + 0.5));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    // Marking the ratio makes the pixmap lay out at `size` logical pixels while holding the larger
    // image.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon named_icon(std::string_view name, const QColor& color, int size) {
    const QPixmap pixmap = icon_pixmap(name, color, size);
    if (pixmap.isNull()) return {};
    QIcon icon(pixmap);
    // Disabled buttons show the same drawing, faded.
    QPixmap faded(pixmap.size());
    faded.setDevicePixelRatio(pixmap.devicePixelRatio());
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        painter.setOpacity(0.45);
        painter.drawPixmap(0, 0, pixmap);
    }
    icon.addPixmap(faded, QIcon::Disabled);
    return icon;
}

void set_button_icon(QAbstractButton* button, std::string_view name) {
    // The style draws the icon right against the text; a blank keeps them apart.
    if (!button->text().isEmpty() && !button->text().startsWith(QLatin1Char(' '))) {
        button->setText(QLatin1Char(' ') + button->text());
    }
    button->setProperty(ICON_PROPERTY, QString::fromUtf8(name.data(),
                                                         static_cast<qsizetype>(name.size())));
    button->setIcon(named_icon(name, button_icon_color(button)));
}

void refresh_icons(QWidget* root) {
    QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    // findChildren leaves out root itself, so a root that is a button is added by hand.
    if (auto* self = qobject_cast<QAbstractButton*>(root)) buttons.append(self);
    for (QAbstractButton* button : buttons) {
        const QString name = button->property(ICON_PROPERTY).toString();
        if (!name.isEmpty()) {
            button->setIcon(named_icon(name.toStdString(), button_icon_color(button)));
        }
    }
}

}  // namespace kestrova::gui
