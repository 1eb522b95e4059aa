#pragma once
// What every dialog of the window shares: it is a top-level window transient
// for its parent, built hidden, then centred over the parent, shown and made
// modal; Escape closes it. Lengths and fonts come from the main window when it
// is the parent (or the parent's parent, for a dialog opened from a dialog);
// without one, lengths are used unscaled and the toolkit's default font is
// used.

#include <QDialog>
#include <QFont>

class QGridLayout;
class QLabel;
class QPushButton;

namespace kestrova::gui {

class KestrovaDialog : public QDialog {
    Q_OBJECT

  public:
    explicit KestrovaDialog(QWidget* parent);

    // A length in logical pixels in the parent's display pixels (the main
    // window's px), unscaled without such a parent.
    int px(double length) const;
    // The main window's title and bold fonts, else the default font.
    QFont font_title() const;
    QFont font_bold() const;

    // Places the dialog centred over its parent (over the screen when the
    // parent is not shown) and shows it modal. Does not wait.
    void present();
    // Presents the dialog unless it is shown already and waits until it is
    // closed; returns the QDialog result.
    int exec() override;

    // A grey hint or text ("secondary"), wrapped at `wrap` logical pixels when
    // longer, left-justified.
    QLabel* muted_label(const QString& text, int wrap = 0);
    // A label whose lines wrap at `wrap` logical pixels (px applied here) when
    // they are longer, and keep their natural width otherwise.
    QLabel* wrapped_label(const QString& text, int wrap);

    // A button in the given style word ("primary", "outline-secondary", ...)
    // with an optional named icon. It never takes Return by itself: a form
    // makes its own button the default where it wants one.
    static QPushButton* make_button(QWidget* parent, const QString& text, const char* word,
                                    const char* icon = nullptr);
    // The program's icon, `size` logical pixels square, in the grid's first
    // column spanning rows 0 and 1 with a gap after it: the heading of the
    // About and update dialogs.
    void add_icon_header(QGridLayout* grid, double size);

    // The width of a field that holds `chars` average characters.
    static int chars_wide(const QWidget* widget, int chars);
};

}  // namespace kestrova::gui
