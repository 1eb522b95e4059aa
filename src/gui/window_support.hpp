#pragma once
// What every window of the desktop front end shares: the pixel-scaling rule,
// placement, the initial geometry rule and the file-drop notation. The pure parts are free of widgets, so they
// are tested as plain functions.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace kestrova::gui {

// A length in logical pixels at 96 dots per inch, converted to the display's
// pixels by the screen's logical DPI and cut to a whole number. Qt's own
// device-pixel scaling comes on top of this, so a 150 % display is right
// whichever of the two the desktop uses.
int px(double length, const QWidget* on = nullptr);

// The top-left corner that centres a window of `size` over the parent box
// (x, y, width, height), kept on the screen: divisions round towards minus
// infinity, then x is clamped to [0, screen width - width] and y likewise,
// the lower bound winning for a window larger than the screen.
std::pair<int, int> centered_position(int parent_x, int parent_y, int parent_width,
                                      int parent_height, int width, int height,
                                      int screen_width, int screen_height);

// Lays the window out, centres it over a shown parent (else the screen) and
// shows it.
void center_over(QWidget* window, const QWidget* parent = nullptr);

// The main window's first geometry "{w}x{h}+{x}+{y}": the saved text when its
// size parses (the part before the first "+", split at "x") and fits the
// screen (200 < w <= screen width, 200 < h <= screen height), else a default
// of at most 1100x720 logical pixels (scaled by `px`) sitting a third of the
// free height from the top.
std::string initial_geometry(std::string_view saved, int screen_width, int screen_height,
                             const std::function<int(double)>& px);

// A geometry text taken apart: size and position. Absent when it is not of
// the form "{w}x{h}+{x}+{y}" with whole numbers.
struct Geometry {
    int width = 0, height = 0, x = 0, y = 0;
};
std::optional<Geometry> parse_geometry(std::string_view text);

// The paths of dropped text in the list notation: elements separated by
// white space, an element holding white space enclosed in braces.
std::vector<std::string> dropped_paths(std::string_view data);

}  // namespace kestrova::gui
