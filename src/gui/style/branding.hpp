#pragma once
// The application's name, the brand colours, the drawn application icon and
// the maker's wordmark image.
//
// The icon is drawn from geometry at whatever pixel size is asked for, so it is
// sharp at every display scale: the maker's mark (three swooshes that taper at
// both ends and follow one another around a circle, in grey, blue and orange)
// around a blue check mark, by default on a white rounded tile. Nothing is
// cached; every call draws anew.
//
// The asset files (the icon as PNG and ICO, the wordmark) are made by the
// kestrova-make-assets tool and committed; the program itself only loads the
// wordmark and checks that the icon files are present.

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/version.hpp"

class QColor;
class QPainter;

namespace kestrova::branding {

using kestrova::APP_NAME;

inline constexpr const char* BRAND_BLUE = "#014ea4";    // blue swoosh and the check
inline constexpr const char* BRAND_ORANGE = "#fe7c1d";  // orange swoosh
inline constexpr const char* BRAND_GREY = "#838383";    // grey swoosh

// File names of the assets inside assets_dir().
inline constexpr const char* ICON_PNG = "icon.png";
inline constexpr const char* ICON_ICO = "icon.ico";
inline constexpr const char* WORDMARK_FILE = "tarvik_wordmark.png";

// The environment variable that names the assets folder (tests use it to hide
// the assets).
inline constexpr const char* ASSETS_DIR_ENV = "KESTROVA_ASSETS_DIR";

// The folder of the asset files: KESTROVA_ASSETS_DIR when set and not empty
// (made absolute against the working folder); else, when the program runs
// from its build folder, the source tree's src/assets; else the installed
// folder "../share/tarvik-kestrova/assets" from the executable's folder. The
// folder is not required to exist.
std::filesystem::path assets_dir();
std::filesystem::path icon_png_path();  // assets_dir() / ICON_PNG
std::filesystem::path icon_ico_path();  // assets_dir() / ICON_ICO
std::filesystem::path wordmark_path();  // assets_dir() / WORDMARK_FILE

struct IconOptions {
    // A white rounded square behind the mark. Without it the background is
    // transparent and the mark fills more of the image.
    bool tile = true;
    // The blue check mark inside the mark.
    bool check = true;
    // Only without the tile: a white disc behind the check that keeps it
    // readable on dark backgrounds. Unset counts as on.
    std::optional<bool> disc;
};

// The icon as a size × size image (Format_ARGB32, transparent outside the
// drawing). A size below 1 gives a null image.
QImage draw_app_icon(int size, const IconOptions& options = {});

// The icon with the default options as an image for the toolkit. Needs the
// application object. The caller keeps it for as long as a window shows it.
QPixmap icon_photo(int size);

// The wordmark as a toolkit image; absent when the file does not exist. With a
// height that is smaller than the image's own (224 × 46) and above 0 it is
// scaled down to that height, its width in proportion (rounded to the nearest
// whole number, halves to the even one); it is never scaled up, so it stays
// sharp. Throws std::runtime_error naming the file when it exists but cannot
// be read as an image. Needs the application object.
std::optional<QPixmap> wordmark_photo(std::optional<int> height = std::nullopt);

namespace detail {

// The size of the wordmark for a requested height: `image` itself unless the
// height is given, above 0 and below the image's height.
QSize wordmark_size(QSize image, std::optional<int> height);

// The shape of one swoosh; lengths are relative to the mark's radius R.
struct StrokeParams {
    double sweep = 165.0;  // degrees swept counter-clockwise from the start angle
    double r_out = 0.99;   // centre-line radius at the start, times R
    double r_in = 0.7;     // centre-line radius at the end, times R
    double drift = 1.8;    // easing exponent of the spiral from r_out to r_in
    double w_max = 0.16;   // greatest width, times R, reached half-way
    double k = 0.6;        // exponent that shapes the swelling and tapering
    int steps = 160;       // segments along the stroke (steps + 1 points per edge)
};

// The outline of one swoosh around (cx, cy) with radius R, starting at
// `start_deg` (counter-clockwise with y up, in an image whose y grows
// downward): the steps + 1 outer points in order followed by the inner points
// in reverse order. Outer and inner points coincide where the width is zero,
// at both ends.
std::vector<QPointF> stroke_points(double cx, double cy, double r, double start_deg,
                                   const StrokeParams& params = {});

// Fills the swoosh's outline in `color` (with the painter's render hints).
void stroke(QPainter& painter, double cx, double cy, double r, double start_deg,
            const QColor& color, const StrokeParams& params = {});

// Geometry of the icon drawn on an s × s canvas (four times the output size).
int corner_radius(int s);              // of the tile: 0.22 s, cut to a whole number
double mark_radius(int s, bool tile);  // R: 0.4 s on the tile, 0.47 s without
double disc_radius(double r);          // 0.6 R
int check_width(double r);             // 0.14 R cut to a whole number, at least 4
// The check's start, knee and end: (cx - 0.34 R, cy + 0.02 R),
// (cx - 0.10 R, cy + 0.26 R) and (cx + 0.38 R, cy - 0.26 R).
std::array<QPointF, 3> check_points(double cx, double cy, double r);

// The supersampling factor of draw_app_icon.
inline constexpr int SUPERSAMPLE = 4;

// True when the running executable lies inside the build folder it was built
// in (tests and programs run from the build), false for an installed copy.
bool runs_from_build();

}  // namespace detail
}  // namespace kestrova::branding
