// kestrova-make-assets FOLDER
//
// Draws the program's image assets into FOLDER (made when missing):
//   icon.png             the application icon at 256 pixels
//   icon.ico             the icon for Windows at 16, 24, 32, 48, 64, 128 and
//                        256 pixels, each drawn at its own size
//   tarvik_wordmark.png  the maker's wordmark, 224 × 46 on a transparent
//                        background: the maker's mark and its name in the
//                        brand blue
// With --hicolor it draws the desktop icon theme's sizes instead (the package
// build does this). The asset files are committed in src/assets; the program
// never makes them. To
// make them again after a change to the drawing:
//   cmake --build build --target kestrova-make-assets
//   build/tools/kestrova-make-assets src/assets
// Runs on the toolkit's offscreen platform: no display is needed.

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/paths.hpp"
#include "gui/application.hpp"
#include "gui/style/branding.hpp"
#include "ico_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace branding = kestrova::branding;

constexpr int ICON_PNG_SIZE = 256;
constexpr int ICO_SIZES[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int WORDMARK_WIDTH = 224;
constexpr int WORDMARK_HEIGHT = 46;
constexpr const char* WORDMARK_TEXT = "TARVIK";
constexpr const char* WORDMARK_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode a PNG image");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + kestrova::path_to_utf8(path));
}

// The wordmark's font: DejaVu Sans Bold, which the build machine has; the
// tool refuses to draw the maker's name in whatever font happens to be there.
QFont wordmark_font() {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(WORDMARK_FONT));
    const QStringList families =
        id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        throw std::runtime_error(std::string("cannot load the wordmark's font ") + WORDMARK_FONT +
                                 " (Debian package fonts-dejavu-core)");
    }
    QFont font(families.front());
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPixelSize(100);
    return font;
}

// The maker's mark (the three swooshes without the check) in a square at the
// left, then the name in capitals, as large as fits beside it, centred on the
// mark. Drawn at four times the size and scaled down like the icon.
QImage draw_wordmark() {
    constexpr int k = branding::detail::SUPERSAMPLE;
    const int w = WORDMARK_WIDTH * k;
    const int h = WORDMARK_HEIGHT * k;
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const double cx = h / 2.0;
    const double cy = h / 2.0;
    const double r = branding::detail::mark_radius(h, false);
    const auto colour = [](const char* hex) { return QColor(QString::fromLatin1(hex)); };
    branding::detail::stroke(painter, cx, cy, r, 330.0, colour(branding::BRAND_GREY));
    branding::detail::stroke(painter, cx, cy, r, 90.0, colour(branding::BRAND_BLUE));
    branding::detail::stroke(painter, cx, cy, r, 210.0, colour(branding::BRAND_ORANGE));

    // The name's outline, measured by its ink: it fills the room right of the
    // mark (a gap of 8 pixels before it, 2 after) and never grows taller than
    // 60 % of the height, its capitals centred on the mark's centre.
    QPainterPath name;
    name.addText(0, 0, wordmark_font(), QString::fromLatin1(WORDMARK_TEXT));
    const QRectF ink = name.boundingRect();
    const double left = h + 8.0 * k;
    const double room = w - 2.0 * k - left;
    const double scale = std::min(room / ink.width(), 0.6 * h / ink.height());
    painter.translate(left + (room - ink.width() * scale) / 2.0 - ink.left() * scale,
                      cy - (ink.top() + ink.height() / 2.0) * scale);
    painter.scale(scale, scale);
    painter.setBrush(colour(branding::BRAND_BLUE));
    painter.drawPath(name);
    painter.end();

    return canvas
        .scaled(WORDMARK_WIDTH, WORDMARK_HEIGHT, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

void make_assets(const fs::path& folder) {
    fs::create_directories(folder);
    write_bytes(folder / branding::ICON_PNG, png_bytes(branding::draw_app_icon(ICON_PNG_SIZE)));

    std::vector<kestrova::tools::IcoImage> images;
    for (const int size : ICO_SIZES) {
        images.push_back({size, png_bytes(branding::draw_app_icon(size))});
    }
    write_bytes(folder / branding::ICON_ICO, kestrova::tools::ico_file(images));

    write_bytes(folder / branding::WORDMARK_FILE, png_bytes(draw_wordmark()));
}

}  // namespace

// The desktop's icon theme: FOLDER/{n}x{n}/apps/tarvik-kestrova.png at the
// sizes desktops look for, each drawn at its own size.
void make_hicolor_icons(const fs::path& folder) {
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const fs::path dir = folder / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::create_directories(dir);
        write_bytes(dir / "tarvik-kestrova.png", png_bytes(branding::draw_app_icon(size)));
    }
}

int main(int argc, char** argv) {
    const bool hicolor = argc == 3 && std::string(argv[1]) == "--hicolor";
    if (argc != 2 && !hicolor) {
        std::cerr << "usage: kestrova-make-assets FOLDER\n"
                     "       kestrova-make-assets --hicolor FOLDER\n";
        return 2;
    }
    try {
        kestrova::gui::ensure_application(true);
        if (hicolor) {
            make_hicolor_icons(kestrova::path_from_utf8(argv[2]));
        } else {
            make_assets(kestrova::path_from_utf8(argv[1]));
        }
    } catch (const std::exception& e) {
        std::cerr << "kestrova-make-assets: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
