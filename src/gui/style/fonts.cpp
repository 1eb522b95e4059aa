/*
 * Builds the window's three fonts from the application's default font. Each size is shifted in
 * whichever unit the default uses, points or pixels, and never drops below a floor.
 */
#include "gui/style/fonts.hpp"

#include <QApplication>
#include <algorithm>

namespace kestrova::gui {

Fonts app_fonts() {
    const QFont base = QApplication::font();
    auto sized = [&base](double delta, bool bold, double at_least) {
        QFont font = base;
        if (base.pointSizeF() > 0) {
            font.setPointSizeF(std::max(base.pointSizeF() + delta, at_least));
        } else {
            font.setPixelSize(static_cast<int>(std::max(base.pixelSize() + delta, at_least)));
        }
        font.setBold(bold);
        return font;
    };
    // With a 9-point default the title is 16 points, bold is 10, and small is max(8, 8) = 8.
    return Fonts{sized(7, true, 1), sized(1, true, 1), sized(-1, false, 8)};
}

}  // namespace kestrova::gui
