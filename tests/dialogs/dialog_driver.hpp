#pragma once
// Driving modal dialogs from a test. A dialog that waits (exec) runs its own
// event loop, so the test's next line only runs once the dialog has closed;
// what the user would do meanwhile is scheduled beforehand with WhenShown,
// whose timer also fires inside that loop.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kestrova::testing {

// Processes events until `done` holds or `limit_ms` has passed; returns
// whether it holds.
inline bool wait_until(const std::function<bool()>& done, int limit_ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Processes events for `ms` milliseconds.
inline void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The shown top-level widget of type T, or null.
template <class T>
T* shown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible()) return t;
    }
    return nullptr;
}

// Runs `act` once on the first shown top-level widget of type T, from the
// event loop, looking every 10 ms for up to `limit_ms`.
template <class T>
class WhenShown {
  public:
    explicit WhenShown(std::function<void(T&)> act, int limit_ms = 15000) : act_(std::move(act)) {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, limit_ms] {
            if (clock_.elapsed() > limit_ms) {
                timer_.stop();
                return;
            }
            T* widget = shown<T>();
            if (widget == nullptr) return;
            // The action may open a modal dialog of its own: no second run.
            timer_.stop();
            happened_ = true;
            act_(*widget);
        });
        timer_.start();
    }
    bool happened() const { return happened_; }

  private:
    std::function<void(T&)> act_;
    QElapsedTimer clock_;
    QTimer timer_;
    bool happened_ = false;
};

// A key press and release sent to the widget as the user's keyboard would.
inline void press_key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

}  // namespace kestrova::testing
