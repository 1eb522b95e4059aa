/*
 * Builds the program's full command-line mode table: the core table, with the gui, selftest, agent
 * and submit entries replaced by this front end's functions.
 */
#include "gui/modes.hpp"

#include "gui/agent/print_agent.hpp"

namespace kestrova::gui {

app::ModeTable mode_table() {
    app::ModeTable table = app::mode_table();
    table[app::Mode::gui] = window_mode;
    table[app::Mode::selftest] = selftest_mode;
    table[app::Mode::agent] = print_agent_mode;
    table[app::Mode::submit] = submit_mode;
    return table;
}

}  // namespace kestrova::gui
