#pragma once
// Named icons: the SVG files of the Bootstrap icon set, drawn in a given
// colour so that they follow the theme.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <filesystem>
#include <optional>
#include <string_view>

class QAbstractButton;
class QWidget;

namespace kestrova::gui {

// The folder holding the set's SVG files: KESTROVA_ICONS_DIR when set, the
// folder found at build time, or the Debian package's folder. Absent when none
// holds the files.
std::optional<std::filesystem::path> icons_dir();

// The icon `name` ("info-circle", "printer", ...) drawn in `color` at `size`
// logical pixels (sharp on scaled displays). A null pixmap when the icon set or
// the name is missing; windows then simply show no icon.
QPixmap icon_pixmap(std::string_view name, const QColor& color, int size = 16);
QIcon named_icon(std::string_view name, const QColor& color, int size = 16);

// Gives a button the named icon, drawn in the colour of its style word, and
// remembers the name so that refresh_icons can draw it again after a theme
// change.
void set_button_icon(QAbstractButton* button, std::string_view name);

// Draws again the icons of every button below `root` (and `root` itself) that
// got one through set_button_icon, in the current theme's colours.
void refresh_icons(QWidget* root);

}  // namespace kestrova::gui
