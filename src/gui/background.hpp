#pragma once
// Work off the window thread: a check, an update check, a download, a history
// search, the print agent's job. run_in_background owns the thread and its
// mark, catches what the work throws (once, here), and hands the outcome to a
// callback on the window thread. The window thread looks at the work with a
// timer that belongs to `context`: a widget that is gone (a dialog closed
// meanwhile) polls no more, and its callback is dropped. The thread keeps its
// own share of the outcome, so nothing is left dangling; it is detached and
// never keeps the program alive.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace kestrova::gui {

// Marks a background thread of the window process for as long as it runs.
// The program ends without tearing down the libraries under such threads
// while any is still running.
class BackgroundThreadMark {
  public:
    BackgroundThreadMark();
    ~BackgroundThreadMark();
    BackgroundThreadMark(const BackgroundThreadMark&) = delete;
    BackgroundThreadMark& operator=(const BackgroundThreadMark&) = delete;
};
// How many marked threads run now.
int background_threads_running();

// How often the window thread looks: first after `first_ms`, then every
// `every_ms` until the work has ended.
struct PollTimes {
    int first_ms;
    int every_ms;
};

// What the work gave: its value, or what it threw: the exception's text, or
// an empty text for a throw that is not a std::exception.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::optional<std::string> error;
};

// Runs `work()` on a thread of its own and calls `done(Outcome)` on the window
// thread at the first look after it ended; `tick()`, when given, is called at
// every earlier look (to show progress the work publishes). `work` must touch
// no widget. Call on the window thread.
template <class Work, class Done>
void run_in_background(QObject* context, PollTimes poll, Work work, Done done,
                       std::function<void()> tick = {}) {
    using Result = std::invoke_result_t<Work&>;
    struct Shared {
        std::atomic<bool> finished{false};
        Outcome<Result> outcome;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)]() mutable {
        const BackgroundThreadMark mark;
        try {
            shared->outcome.value.emplace(work());
        } catch (const std::exception& e) {
            shared->outcome.error = e.what();
        } catch (...) {
            shared->outcome.error.emplace();
        }
        shared->finished.store(true, std::memory_order_release);
    }).detach();

    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context,
                     [timer, shared, every = poll.every_ms, done = std::move(done), tick = std::move(tick)]() mutable {
                         if (!shared->finished.load(std::memory_order_acquire)) {
                             if (tick) tick();
                             timer->start(every);
                             return;
                         }
                         timer->deleteLater();
                         done(std::move(shared->outcome));
                     });
    timer->start(poll.first_ms);
}

}  // namespace kestrova::gui
