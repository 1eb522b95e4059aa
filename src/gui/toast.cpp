/*
 * show_toast creates a Toast holding the title and message and adds it to a global list;
 * open_toasts returns a copy of that list.
 */
#include "gui/toast.hpp"
namespace kestrova::gui {
namespace { std::vector<Toast*> g; }
Toast* show_toast(const QString& title, const QString& message, std::string_view, std::string_view, int) {
    auto* t = new Toast; t->title_ = title; t->message_ = message; g.push_back(t); return t;
}
std::vector<Toast*> open_toasts() { return g; }
}  // namespace kestrova::gui
