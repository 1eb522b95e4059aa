/*
 * Builds the About dialog as one grid of seven rows: the icon beside name and version, a
 * description, the storage paths, a separator, the shortcut table and the buttons. Its "Check for
 * updates" button closes the dialog and hands the check to the main window.
 */
#include "gui/about_dialog.hpp"

#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/check_log/check_log.hpp"
#include "core/common/paths.hpp"
#include "core/version.hpp"
#include "gui/branding.hpp"
#include "gui/icons.hpp"
#include "gui/theme.hpp"
#include "gui/window.hpp"

namespace kestrova::gui {
namespace {

// Gives the path as UTF-8 text with the platform's own separators, so on Windows the paths read
// with backslashes.
QString qpath(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path_to_utf8(path)));
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent, const std::filesystem::path& customers_path,
                         const std::filesystem::path& settings_path)
    : KestrovaDialog(parent) {
    setWindowTitle(QStringLiteral("About %1").arg(QString::fromUtf8(APP_NAME)));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // The dialog takes its layout's size and cannot be resized, so the fixed-width labels below
    // set its width.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel(this);
    const int size = px(56);
    // Rendered at physical pixels, then tagged with the ratio, so it stays sharp on high-density
    // screens: at a ratio of 1.5, a size of 56 asks for an 84-pixel photo shown in 56 units.
    QPixmap photo = branding::icon_photo(static_cast<int>(size * devicePixelRatioF()));
    photo.setDevicePixelRatio(devicePixelRatioF());
    icon->setPixmap(photo);
    icon->setFixedSize(size, size);
    auto* icon_cell = new QWidget(this);
    auto* icon_box = new QHBoxLayout(icon_cell);
    icon_box->setContentsMargins(0, 0, 14, 0);
    icon_box->addWidget(icon);
    // Spanning rows 0 and 1 lets the name, aligned to its bottom, and the version, aligned to its
    // top, meet beside the icon's middle.
    grid->addWidget(icon_cell, 0, 0, 2, 1, Qt::AlignTop);

    auto* name = new QLabel(QString::fromUtf8(APP_NAME), this);
    name->setFont(font_title());
    grid->addWidget(name, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(muted_label(QStringLiteral("Version %1").arg(QString::fromUtf8(VERSION))), 1, 1,
                    Qt::AlignLeft | Qt::AlignTop);

    QLabel* what = wrapped_label(
        QStringLiteral("Checks every material batch and item expiry date on a Tarvik Certificate "
                       "of Conformity against the customer's shelf-life threshold, and stamps a "
                       "PASS / ATTENTION copy of the PDF."),
        420);
    what->setContentsMargins(0, 14, 0, 10);
    grid->addWidget(what, 2, 0, 1, 2);

    QLabel* storage = muted_label(QStringLiteral("Customer list: %1\nSettings: %2\nCheck log: %3")
                                      .arg(qpath(customers_path), qpath(settings_path),
                                           qpath(check_log_path())),
                                  420);
    // Paths break anywhere, not only at blanks.
    storage->setWordWrap(true);
    storage->setFixedWidth(px(420));
    // Lets the user select the paths and copy them.
    storage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(storage, 3, 0, 1, 2);

    auto* line_cell = new QWidget(this);
    auto* line_box = new QVBoxLayout(line_cell);
    line_box->setContentsMargins(0, 12, 0, 12);
    auto* line = new QFrame(line_cell);
    line->setObjectName(QStringLiteral("separator"));
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line_box->addWidget(line);
    grid->addWidget(line_cell, 4, 0, 1, 2);

    auto* keys = new QWidget(this);
    auto* keys_grid = new QGridLayout(keys);
    keys_grid->setContentsMargins(0, 0, 0, 0);
    keys_grid->setHorizontalSpacing(8);
    keys_grid->setVerticalSpacing(2);
    int row = 0;
    for (const Shortcut& shortcut : SHORTCUTS) {
        auto* key = new QLabel(QString::fromLatin1(shortcut.keys), keys);
        key->setFont(font_bold());
        // Every key column is eight average characters wide whatever its text, so all the
        // descriptions start at the same place.
        key->setFixedWidth(key->fontMetrics().averageCharWidth() * 8);
        keys_grid->addWidget(key, row, 0);
        keys_grid->addWidget(new QLabel(QString::fromUtf8(shortcut.wording), keys), row, 1);
        ++row;
    }
    keys_grid->setColumnStretch(1, 1);
    grid->addWidget(keys, 5, 0, 1, 2);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 16, 0, 0);
    ui_.check_updates = new QPushButton(QStringLiteral("Check for updates"), this);
    set_style_word(ui_.check_updates, "outline-primary");
    set_button_icon(ui_.check_updates, "arrow-repeat");
    ui_.check_updates->setAutoDefault(false);
    ui_.close = new QPushButton(QStringLiteral("Close"), this);
    set_style_word(ui_.close, "primary");
    ui_.close->setAutoDefault(false);
    buttons->addWidget(ui_.check_updates);
    buttons->addStretch(1);
    buttons->addWidget(ui_.close);
    grid->addLayout(buttons, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(ui_.check_updates, &QPushButton::clicked, this, [this] { check_updates(); });
    connect(ui_.close, &QPushButton::clicked, this, [this] { close(); });
    // Close is focused although "Check for updates" comes first, so the dialog opens on its
    // harmless action.
    ui_.close->setFocus(Qt::OtherFocusReason);
}

void AboutDialog::check_updates() {
    // The dialog may delete itself on closing: take the window first.
    QPointer<KestrovaApp> window = qobject_cast<KestrovaApp*>(parentWidget());
    close();
    if (window) window->check_for_updates(true);
}

}  // namespace kestrova::gui
