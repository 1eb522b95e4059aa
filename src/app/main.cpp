// The executable's start-up: everything else lives in the front-end libraries.
#include <clocale>

#include "app/cli.hpp"
#include "gui/modes.hpp"

int main(int argc, char** argv) {
    // Numbers must always be read and written with a '.': PDF writers format numbers
    // by the locale. The window toolkit sets the locale from the environment when
    // it starts, so the window mode pins this again after that.
    std::setlocale(LC_NUMERIC, "C");
    kestrova::app::record_process_arguments(argc, argv);
    return kestrova::app::main(kestrova::gui::mode_table());
}
