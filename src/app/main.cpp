// The executable's start-up: everything else lives in the front-end libraries.
#include <clocale>

#include "app/cli.hpp"
#include "gui/modes.hpp"

#ifdef KESTROVA_SANITIZE
// Read by LeakSanitizer when the process starts. fontconfig, which the
// toolkit's font database loads on first use, loses a few bytes of its own
// configuration while it parses it. Its frames carry no frame pointers, so the
// fast unwinder sees only the library: the suppression names the library, and
// covers memory that fontconfig itself allocates, nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The list of suppressions used would land on the error stream, which the
// command-line modes own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
    // Numbers must always be read and written with a '.': PDF writers format numbers
    // by the locale. The window toolkit sets the locale from the environment when
    // it starts, so the window mode pins this again after that.
    std::setlocale(LC_NUMERIC, "C");
    kestrova::app::record_process_arguments(argc, argv);
    return kestrova::app::main(kestrova::gui::mode_table());
}
