/*
 * Builds one QAction per WINDOW_ACTIONS row, parented to and added to the window, and keeps an
 * entry per action holding its table row and an availability flag. Any change to the busy state or
 * to an action's availability re-applies the enabled state of every action at once. The tip and
 * icon name are stored on each action as dynamic properties, so action_tooltip and action_button
 * can work from the QAction alone. A button from action_button mirrors its action through
 * QAction::changed and triggers it when clicked.
 */
#include "gui/window/window_actions.hpp"

#include <QAction>
#include <QPushButton>
#include <QWidget>

#include "core/version.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"

namespace kestrova::gui {
namespace {

// Property names for the plain tip (without its key) and the icon name, written by the constructor
// and read back by action_tooltip and action_button.
constexpr const char* TIP_PROPERTY = "kestrovaTip";
constexpr const char* ICON_NAME_PROPERTY = "kestrovaIcon";

}  // namespace

// Entries point into the static table, which outlives every action; the actions and this object
// are children of the window.
WindowActions::WindowActions(QWidget* window) : QObject(window) {
    for (const ActionSpec& spec : WINDOW_ACTIONS) {
        auto* action = new QAction(QString::fromUtf8(spec.text), window);
        action->setObjectName(QString::fromLatin1(spec.name));
        if (spec.keys != nullptr) {
            // PortableText makes "Ctrl+O" in the table parse the same on every platform;
            // WindowShortcut lets the key fire anywhere in the window once the action is added to
            // it.
            action->setShortcut(QKeySequence(QString::fromLatin1(spec.keys), QKeySequence::PortableText));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (spec.tip != nullptr) {
            QString tip = QString::fromUtf8(spec.tip);
            // Only a tip containing %1 gets the program's name, as the printer row does.
            if (tip.contains(QLatin1String("%1"))) tip = tip.arg(QString::fromUtf8(APP_NAME));
            action->setProperty(TIP_PROPERTY, tip);
        }
        if (spec.icon != nullptr) action->setProperty(ICON_NAME_PROPERTY, QByteArray(spec.icon));
        // Must come after the shortcut and tip are set, because action_tooltip reads both.
        action->setToolTip(action_tooltip(action));
        window->addAction(action);
        entries_.push_back({&spec, action});
    }
}

// Matches on the table's name, a linear search over a dozen rows.
QAction* WindowActions::get(const char* name) const {
    for (const Entry& entry : entries_) {
        if (qstrcmp(entry.spec->name, name) == 0) return entry.action;
    }
    return nullptr;
}

void WindowActions::set_busy(bool busy) {
    busy_ = busy;
    update_enabled();
}

void WindowActions::set_available(const char* name, bool available) {
    for (Entry& entry : entries_) {
        // Every entry with that name changes; an unknown name changes nothing but still re-applies
        // enabling.
        if (qstrcmp(entry.spec->name, name) == 0) entry.available = available;
    }
    update_enabled();
}

void WindowActions::update_enabled() {
    for (const Entry& entry : entries_) {
        // Examples: apply_stamp unavailable is disabled whether busy or not; history stays enabled
        // during a check because while_busy is true; run_check is disabled while busy.
        entry.action->setEnabled(entry.available && (!busy_ || entry.spec->while_busy));
    }
}

std::vector<KeyHint> WindowActions::key_hints() const {
    std::vector<KeyHint> hints;
    for (const Entry& entry : entries_) {
        // Rows without About wording or with no key are left out; the list keeps table order.
        if (entry.spec->about == nullptr || entry.action->shortcut().isEmpty()) continue;
        hints.push_back({entry.action->shortcut().toString(QKeySequence::NativeText),
                         QString::fromUtf8(entry.spec->about)});
    }
    return hints;
}

QString action_tooltip(const QAction* action) {
    const QString tip = action->property(TIP_PROPERTY).toString();
    if (tip.isEmpty()) return {};
    if (action->shortcut().isEmpty()) return tip;
    return QStringLiteral("%1 (%2)").arg(tip, action->shortcut().toString(QKeySequence::NativeText));
}

QPushButton* action_button(QAction* action, const char* style_word, QWidget* parent) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(action->objectName() + QStringLiteral("_button"));
    set_style_word(button, style_word);
    // Reached with Tab, not taken by a click: a click leaves the focus (and
    // its ring) where the keyboard left it.
    button->setFocusPolicy(Qt::TabFocus);
    const QByteArray icon = action->property(ICON_NAME_PROPERTY).toByteArray();
    // Sized explicitly from the byte array rather than relying on a terminator.
    if (!icon.isEmpty()) set_button_icon(button, std::string_view(icon.constData(), static_cast<std::size_t>(icon.size())));
    // Reruns on every QAction::changed, so a key, text or enabled change reaches the button; the
    // connection has the button as context and ends with it.
    auto sync = [button, action] {
        button->setText(action->text());
        button->setToolTip(action_tooltip(action));
        button->setEnabled(action->isEnabled());
        const QString tip = action->property(TIP_PROPERTY).toString();
        // Without a tip (for example Quit) the action's text serves as the description.
        button->setAccessibleDescription(tip.isEmpty() ? action->text() : tip);
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

}  // namespace kestrova::gui
