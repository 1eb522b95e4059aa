#pragma once
// Driving windows and modal dialogs from a test, through the toolkit's own
// test library: keys and clicks reach a widget as a user's would, waiting
// processes events. A dialog that waits (exec) runs its own event loop, so the
// test's next line only runs once the dialog has closed; what the user would
// do meanwhile is scheduled beforehand with WhenShown, whose timer also fires
// inside that loop.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kestrova::testing {

// Processes events until `done` holds or `limit_ms` has passed; returns
// whether it holds.
inline bool wait_until(const std::function<bool()>& done, int limit_ms = 10000) {
    return QTest::qWaitFor(done, limit_ms);
}

// Processes events for `ms` milliseconds.
inline void pump(int ms) { QTest::qWait(ms); }

// Lets posted events and zero-length timers (layouts settling) run.
inline void settle() { QTest::qWait(30); }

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
inline void press_key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
}

// A left click in the middle of the widget (or at `at`).
inline void click(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

// The action of that object name among `owner`'s children; fails the test
// when there is none.
inline QAction* action_named(QObject* owner, const char* name) {
    auto* action = owner->findChild<QAction*>(QString::fromLatin1(name));
    if (action == nullptr) ADD_FAILURE() << "no action named " << name;
    return action;
}

}  // namespace kestrova::testing
