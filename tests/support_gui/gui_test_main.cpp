// The entry of the window tests: one application object on the offscreen
// platform (set by the test's environment, or here when unset), made before
// any test runs, so tests can build windows without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>

#ifdef KESTROVA_SANITIZE
// fontconfig, loaded by the toolkit's font database on first use, loses a few
// bytes of its own configuration; its frames carry no frame pointers, so the
// suppression names the library. Nothing of ours is covered. The CoC fixture
// generator carries the same suppression for the tests that draw with cairo;
// when a test links both, this weak copy gives way to that one.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libcrypto.so\n";
}
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Windows made by tests look for updates a few seconds after they open;
    // that check must never leave this machine. A closed local port answers
    // at once with no release. Tests that want a feed set their own.
    if (qEnvironmentVariableIsEmpty("KESTROVA_UPDATE_URL")) {
        qputenv("KESTROVA_UPDATE_URL", "https://127.0.0.1:1/latest.json");
    }
    int qt_argc = 1;
    char name[] = "kestrova-tests";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
