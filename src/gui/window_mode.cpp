/*
 * Fallback window mode: ignores its arguments, reports on stderr that it is unavailable, returns
 * failure.
 */
#include <iostream>

#include "app/cli.hpp"
#include "gui/modes.hpp"

namespace kestrova::gui {

int window_mode(const std::vector<std::string>&) {
    std::cerr << "kestrova: the window mode is not available in this build\n";
    return app::EXIT_FAILED;
}

}  // namespace kestrova::gui
