#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/cli.hpp"
#include "gui/application.hpp"
#include "gui/modes.hpp"
#include "gui/window/window.hpp"
#include "gui/background.hpp"

namespace kestrova::gui {

namespace {

// The toolkit ends the process when it finds no display, with its own
// message and a core dump; say it plainly instead.
bool display_available() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

}  // namespace

int window_mode(const std::vector<std::string>& args) {
    if (!display_available()) {
        std::cerr << "kestrova: no display to open the window on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set). Start it from a desktop session, or use "
                     "--print-job FILE on the command line.\n";
        return app::EXIT_FAILED;
    }
    QApplication& app = ensure_application();
    auto window = std::make_unique<KestrovaApp>();
    window->show();
    if (!args.empty()) {
        QStringList names;
        for (const std::string& arg : args) names << QString::fromStdString(arg);
        QTimer::singleShot(200, window.get(),
                           [w = window.get(), names] { w->open_files_and_check(names); });
    }
    // A window closed during a check, an update check or a download ends the
    // program at once: the thread must not keep it alive, nor run while the
    // program tears down.
    const int code = app.exec();
    const bool checking = window->busy() || background_threads_running();
    window.reset();
    if (checking) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return app::EXIT_OK;
}

}  // namespace kestrova::gui
