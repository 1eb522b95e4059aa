#include "gui/modes.hpp"

namespace kestrova::gui {

app::ModeTable mode_table() {
    app::ModeTable table = app::mode_table();
    table[app::Mode::gui] = window_mode;
    table[app::Mode::selftest] = selftest_mode;
    return table;
}

}  // namespace kestrova::gui
