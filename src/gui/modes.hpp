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

// "--selftest": checks that the build is complete without a display: the
// toolkit with its themes and named icons, the PDF libraries and the text
// helper program, the image assets and, when Tesseract is found, OCR of a
// rendered line. Writes "OCR ok: {tesseract}" (or that OCR is optional here)
// and "selftest ok: {APP_NAME} {VERSION}" on standard output and returns 0.
// Missing assets ("missing assets: {paths}") and a failed OCR reading ("OCR
// smoke test failed; read: {quoted text}") are written on the error stream and
// return 1; a component that does not work throws.
int selftest_mode(const std::vector<std::string>& args);

// "--submit FILE...": hands the files to a running print agent, or checks,
// stamps and prints them here, saying each outcome in a toast.
int submit_mode(const std::vector<std::string>& args);

// The command-line table of app::mode_table with the entries of this front end.
app::ModeTable mode_table();

}  // namespace kestrova::gui
