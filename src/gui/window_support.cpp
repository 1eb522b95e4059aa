/*
 * Window helpers: scaling logical lengths by the screen's logical DPI, centring a window over its
 * parent or screen and clamping it there, choosing and parsing "WxH+X+Y" geometry text, and
 * splitting dropped text into paths. floor_div and whole_number supply the arithmetic and strict
 * number parsing that the geometry functions rely on, and screen_of picks the widget's screen or
 * the primary one. center_over makes coordinates screen-relative for centered_position and
 * converts the result back to global ones.
 */
#include "gui/window_support.hpp"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "core/common/paths.hpp"

namespace kestrova::gui {
namespace {

// Division rounding towards minus infinity, also for negative numerators.
int floor_div(int a, int b) {
    // Example floor_div(-5, 2): division truncates to -2, the remainder -1 is not zero and the
    // signs differ, so the result is -3.
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The whole text must be one int: "12px", "", "-" or a value beyond int's range give nullopt; a
// leading '-' is accepted and a '+' is not.
std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Falls back to the primary screen, which may itself be null; callers handle that.
QScreen* screen_of(const QWidget* widget) {
    if (widget != nullptr && widget->screen() != nullptr) return widget->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

int px(double length, const QWidget* on) {
    const QScreen* screen = screen_of(on);
    const double dpi = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    // Example: 10 logical pixels at 120 dpi is 12.5, cut to 12; a DPI that is not positive counts
    // as 96.
    return static_cast<int>(length * (dpi > 0 ? dpi : 96.0) / 96.0);
}

std::pair<int, int> centered_position(int parent_x, int parent_y, int parent_width,
                                      int parent_height, int width, int height,
                                      int screen_width, int screen_height) {
    // Example: an 800x600 parent at the origin and a 1000x400 window give x = -100, clamped to 0,
    // and y = 100.
    int x = parent_x + floor_div(parent_width - width, 2);
    int y = parent_y + floor_div(parent_height - height, 2);
    x = std::max(0, std::min(x, screen_width - width));
    y = std::max(0, std::min(y, screen_height - height));
    return {x, y};
}

void center_over(QWidget* window, const QWidget* parent) {
    window->adjustSize();
    const QSize size = window->sizeHint().expandedTo(window->minimumSizeHint());
    // The larger of the size hint and the current size, so a window the user has enlarged is not
    // shrunk.
    const int width = std::max(size.width(), window->width());
    const int height = std::max(size.height(), window->height());
    const QScreen* screen = screen_of(parent != nullptr ? parent : window);
    // Without any screen, a 1024x768 area at the origin is assumed.
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    QRect box(0, 0, area.width(), area.height());
    if (parent != nullptr && parent->isVisible()) {
        // The parent's box is made relative to the screen's origin, so the clamping can work in 0
        // to the screen width; a hidden parent leaves the whole screen as the box.
        const QPoint at = parent->mapToGlobal(QPoint(0, 0)) - area.topLeft();
        box = QRect(at, parent->size());
    }
    const auto [x, y] = centered_position(box.x(), box.y(), box.width(), box.height(), width,
                                          height, area.width(), area.height());
    // The screen's origin is added back to get global coordinates.
    window->move(area.x() + x, area.y() + y);
    window->show();
}

// Splits at the first '+', the size at its 'x', and the rest at its next '+': "800x600+10+20"
// gives {800, 600, 10, 20}, while "800x600+10" fails and "800x600+10+20+5" fails because y is
// "20+5".
std::optional<Geometry> parse_geometry(std::string_view text) {
    const auto plus = text.find('+');
    if (plus == std::string_view::npos) return std::nullopt;
    const std::string_view size = text.substr(0, plus);
    const auto times = size.find('x');
    if (times == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(plus + 1);
    const auto plus2 = rest.find('+');
    if (plus2 == std::string_view::npos) return std::nullopt;
    const auto w = whole_number(size.substr(0, times));
    const auto h = whole_number(size.substr(times + 1));
    const auto x = whole_number(rest.substr(0, plus2));
    const auto y = whole_number(rest.substr(plus2 + 1));
    if (!w || !h || !x || !y) return std::nullopt;
    return Geometry{*w, *h, *x, *y};
}

std::string initial_geometry(std::string_view saved, int screen_width, int screen_height,
                             const std::function<int(double)>& px_of) {
    if (const auto plus = saved.find('+'); plus != std::string_view::npos) {
        const std::string_view size = saved.substr(0, plus);
        if (const auto times = size.find('x'); times != std::string_view::npos) {
            const auto w = whole_number(size.substr(0, times));
            const auto h = whole_number(size.substr(times + 1));
            // On a 1920x1080 screen, "2000x800+0+0" is refused because of its width, and so is any
            // text whose position does not parse.
            if (w && h && *w > 200 && *w <= screen_width && *h > 200 && *h <= screen_height &&
                parse_geometry(saved)) {
                return std::string(saved);
            }
        }
    }
    // Example at 96 dpi on 1366x768: width min(1100, 1326) = 1100, height min(720, 678) = 678, x =
    // 133, y = 30, giving "1100x678+133+30".
    const int width = std::min(px_of(1100), screen_width - px_of(40));
    const int height = std::min(px_of(720), screen_height - px_of(90));
    const int x = std::max(0, floor_div(screen_width - width, 2));
    const int y = std::max(0, floor_div(screen_height - height, 3));
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

std::vector<std::string> dropped_paths(std::string_view data) {
    std::vector<std::string> paths;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < data.size()) {
        while (i < data.size() && blank(data[i])) ++i;
        if (i >= data.size()) break;
        // A braced element runs to the next '}' with no nesting; "{/a b/c.pdf} /d.pdf" gives "/a
        // b/c.pdf" and "/d.pdf", and "{}" gives an empty path.
        if (data[i] == '{') {
            const auto close = data.find('}', i + 1);
            if (close == std::string_view::npos) {
                // An unclosed brace takes the rest of the text as one path.
                paths.emplace_back(data.substr(i + 1));
                break;
            }
            paths.emplace_back(data.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < data.size() && !blank(data[end])) ++end;
            paths.emplace_back(data.substr(i, end - i));
            i = end;
        }
    }
    return paths;
}

}  // namespace kestrova::gui
