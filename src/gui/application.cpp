#include "gui/application.hpp"

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "core/version.hpp"

namespace kestrova::gui {

QApplication& ensure_application(bool headless) {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "kestrova";
    static char* argv[] = {name, nullptr};
    // Made once and never destroyed: tearing the toolkit down among the
    // program's static destructors at exit is not safe, and the process ends
    // right after anyway.
    auto* app = new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    QApplication::setApplicationVersion(QString::fromUtf8(VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tarvik-kestrova"));
    return *app;
}

}  // namespace kestrova::gui
