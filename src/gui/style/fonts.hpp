#pragma once
// The window's derived fonts, from the toolkit's default font in its own unit
// (points, or pixels where the default is set in pixels).

#include <QFont>

namespace kestrova::gui {

struct Fonts {
    QFont title;  // the window's and dialogs' headings: 7 larger, bold
    QFont bold;   // the verdict bar, file nodes, dialog headings: 1 larger, bold
    QFont small;  // the status line, progress text: 1 smaller, at least 8
};

// The fonts as the toolkit's default font is now. Needs a QApplication.
Fonts app_fonts();

}  // namespace kestrova::gui
