#include <iostream>

#include "app/cli.hpp"
#include "gui/modes.hpp"

namespace kestrova::gui {

int selftest_mode(const std::vector<std::string>&) {
    std::cerr << "kestrova: the self-test is not available in this build\n";
    return app::EXIT_FAILED;
}

}  // namespace kestrova::gui
