#pragma once
// The entries of the modes that need the widget toolkit, and the program's full
// mode table.

#include <string>
#include <vector>

#include "app/cli.hpp"

namespace kestrova::gui {

// The window mode: opens the main window and, when names are given, adds and
// checks them 200 ms after the window is built. Returns 0 when the window is
// closed.
int window_mode(const std::vector<std::string>& args);

// "--selftest": checks that the build is complete (toolkit, themes, icons,
// assets, OCR) without a display. 0 when complete, 1 otherwise.
int selftest_mode(const std::vector<std::string>& args);

// The command-line table of app::mode_table with the entries of this front end.
app::ModeTable mode_table();

}  // namespace kestrova::gui
