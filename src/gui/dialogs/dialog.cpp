#include "gui/dialogs/dialog.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <algorithm>

#include "gui/style/branding.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"
#include "gui/style/fonts.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

// The main window this dialog belongs to, directly or through the dialog it
// was opened from.
const QMainWindow* main_window_of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (const auto* window = qobject_cast<const QMainWindow*>(w)) return window;
    }
    return nullptr;
}

}  // namespace

KestrovaDialog::KestrovaDialog(QWidget* parent) : QDialog(parent) {
    // A parented QDialog is a transient top-level window; modality must be
    // set before it is first shown to take effect.
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);
}

int KestrovaDialog::px(double length) const {
    if (const QMainWindow* window = main_window_of(parentWidget())) return gui::px(length, window);
    return static_cast<int>(length);
}

QFont KestrovaDialog::font_title() const {
    if (main_window_of(parentWidget()) != nullptr) return app_fonts().title;
    return QApplication::font();
}

QFont KestrovaDialog::font_bold() const {
    if (main_window_of(parentWidget()) != nullptr) return app_fonts().bold;
    return QApplication::font();
}

void KestrovaDialog::present() { center_over(this, parentWidget()); }

int KestrovaDialog::exec() {
    if (!isVisible()) present();
    return QDialog::exec();
}

QLabel* KestrovaDialog::wrapped_label(const QString& text, int wrap) {
    auto* label = new QLabel(text, this);
    // Texts here come from files and the update site as well as from the
    // program: none is markup, whatever it looks like.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (wrap > 0) {
        const int width = px(wrap);
        int longest = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            longest = std::max(longest, label->fontMetrics().horizontalAdvance(line));
        }
        // A word-wrapped label without a fixed width guesses its own width;
        // fixing it makes the text break exactly at the wrap length.
        if (longest > width) {
            label->setWordWrap(true);
            label->setFixedWidth(width);
        }
    }
    return label;
}

QLabel* KestrovaDialog::muted_label(const QString& text, int wrap) {
    QLabel* label = wrapped_label(text, wrap);
    set_style_word(label, "secondary");
    return label;
}

QPushButton* KestrovaDialog::make_button(QWidget* parent, const QString& text, const char* word,
                                         const char* icon) {
    auto* button = new QPushButton(text, parent);
    set_style_word(button, word);
    if (icon != nullptr) set_button_icon(button, icon);
    button->setAutoDefault(false);
    return button;
}

void KestrovaDialog::add_icon_header(QGridLayout* grid, double size) {
    auto* icon = new QLabel(this);
    const int side = px(size);
    QPixmap photo = branding::icon_photo(static_cast<int>(side * devicePixelRatioF()));
    photo.setDevicePixelRatio(devicePixelRatioF());
    icon->setPixmap(photo);
    icon->setFixedSize(side, side);
    auto* cell = new QWidget(this);
    auto* box = new QHBoxLayout(cell);
    box->setContentsMargins(0, 0, 14, 0);
    box->addWidget(icon);
    grid->addWidget(cell, 0, 0, 2, 1, Qt::AlignTop);
}

int KestrovaDialog::chars_wide(const QWidget* widget, int chars) {
    return widget->fontMetrics().averageCharWidth() * chars + 24;
}

}  // namespace kestrova::gui
