#include "gui/dialog.hpp"

#include <QApplication>
#include <QLabel>
#include <algorithm>

#include "gui/theme.hpp"
#include "gui/window.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

// The main window this dialog belongs to, directly or through the dialog it
// was opened from.
const KestrovaApp* main_window_of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (const auto* app = qobject_cast<const KestrovaApp*>(w)) return app;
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
    if (const KestrovaApp* app = main_window_of(parentWidget())) return app->px(length);
    return static_cast<int>(length);
}

QFont KestrovaDialog::font_title() const {
    if (const KestrovaApp* app = main_window_of(parentWidget())) return app->font_title();
    return QApplication::font();
}

QFont KestrovaDialog::font_bold() const {
    if (const KestrovaApp* app = main_window_of(parentWidget())) return app->font_bold();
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

int KestrovaDialog::chars_wide(const QWidget* widget, int chars) {
    return widget->fontMetrics().averageCharWidth() * chars + 24;
}

}  // namespace kestrova::gui
