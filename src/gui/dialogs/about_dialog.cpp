/*
 * Builds the About dialog as one fixed-size grid. The icon header sits beside the program name and
 * version, followed by a description, the paths of the customer list, settings and check log, a
 * separator, the given key hints, the licence with a two-column table of third-party licences, and
 * the buttons. Check for updates does no checking here: it emits updateCheckRequested and closes,
 * leaving the check to whoever listens.
 */
#include "gui/dialogs/about_dialog.hpp"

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
#include "gui/style/branding.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"
#include "gui/to_qstring.hpp"

namespace kestrova::gui {
namespace {

// The program's own licence.
constexpr const char* PROGRAM_LICENCE = "AGPL-3.0-or-later";

// The third-party components the program is built from, with their licences
// (SPDX identifiers), as the About dialog lists them.
struct Notice {
    // Both fields point at literals in the table below and are read as UTF-8 when shown.
    const char* component;
    const char* licence;
};
// Shown in this order, two entries to a row, so each second entry added opens a new row.
constexpr Notice THIRD_PARTY_NOTICES[] = {
    {"MuPDF", "AGPL-3.0-or-later"},
    {"Poppler", "GPL-2.0-or-later"},
    {"Qt 6", "LGPL-3.0-only"},
    {"qpdf", "Apache-2.0"},
    {"libharu", "Zlib"},
    {"PCRE2", "BSD-3-Clause"},
    {"nlohmann/json", "MIT"},
    {"libcurl", "curl"},
    {"OpenSSL", "Apache-2.0"},
    {"SQLite", "public domain"},
    {"libpq", "PostgreSQL"},
    {"Tesseract", "Apache-2.0"},
    {"Bootstrap Icons", "MIT"},
};

}  // namespace

// keys_shown is only read, and each hint becomes one row of the key grid.
AboutDialog::AboutDialog(QWidget* parent, const std::filesystem::path& customers_path,
                         const std::filesystem::path& settings_path, std::vector<KeyHint> keys_shown)
    : KestrovaDialog(parent) {
    setWindowTitle(QStringLiteral("About %1").arg(QString::fromUtf8(APP_NAME)));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized and grows to
    // fit every row added below.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    add_icon_header(grid, 56);

    auto* name = new QLabel(QString::fromUtf8(APP_NAME), this);
    name->setFont(font_title());
    // Name and version take column 1 of rows 0 and 1, bottom- and top-aligned so the two meet at
    // the row boundary.
    grid->addWidget(name, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(muted_label(QStringLiteral("Version %1").arg(QString::fromUtf8(VERSION))), 1, 1,
                    Qt::AlignLeft | Qt::AlignTop);

    // With a wrap of 420, wrapped_label breaks the text at px(420) only when its longest line is
    // wider than that.
    QLabel* what = wrapped_label(
        QStringLiteral("Checks every material batch and item expiry date on a Tarvik Certificate "
                       "of Conformity against the customer's shelf-life threshold, and stamps a "
                       "PASS / ATTENTION copy of the PDF."),
        420);
    what->setContentsMargins(0, 14, 0, 10);
    // From row 2 on, rows span both columns, under the header and the name alike.
    grid->addWidget(what, 2, 0, 1, 2);

    QLabel* storage = muted_label(QStringLiteral("Customer list: %1\nSettings: %2\nCheck log: %3")
                                      .arg(to_qstring(customers_path), to_qstring(settings_path),
                                           to_qstring(check_log_path())),
                                  420);
    // Paths break anywhere, not only at blanks.
    storage->setWordWrap(true);
    // Fixed to the same width the wrapped labels use, since word wrap is turned on even when every
    // path is shorter than px(420).
    storage->setFixedWidth(px(420));
    // Selectable with the mouse, so a path can be copied.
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
    for (const KeyHint& shortcut : keys_shown) {
        auto* key = new QLabel(shortcut.keys, keys);
        key->setFont(font_bold());
        // Eight average characters wide, so the wording of every hint starts in one column.
        key->setFixedWidth(key->fontMetrics().averageCharWidth() * 8);
        keys_grid->addWidget(key, row, 0);
        keys_grid->addWidget(new QLabel(shortcut.wording, keys), row, 1);
        ++row;
    }
    // Column 1 takes the spare width, keeping the keys column at its fixed size.
    keys_grid->setColumnStretch(1, 1);
    grid->addWidget(keys, 5, 0, 1, 2);

    // The licence, and the components the program is built from with theirs.
    auto* notices = new QWidget(this);
    auto* notices_grid = new QGridLayout(notices);
    notices_grid->setContentsMargins(0, 14, 0, 0);
    notices_grid->setHorizontalSpacing(8);
    notices_grid->setVerticalSpacing(2);
    ui_.licence = muted_label(QStringLiteral("Licence: %1").arg(QString::fromLatin1(PROGRAM_LICENCE)));
    ui_.licence->setObjectName(QStringLiteral("licence"));
    // The licence and the heading span all four columns, above the pairs.
    notices_grid->addWidget(ui_.licence, 0, 0, 1, 4);
    auto* heading = new QLabel(QStringLiteral("Third-party notices"), notices);
    heading->setFont(font_bold());
    heading->setContentsMargins(0, 8, 0, 2);
    notices_grid->addWidget(heading, 1, 0, 1, 4);
    int at = 0;
    for (const Notice& notice : THIRD_PARTY_NOTICES) {
        // Two components a line, each its name and then its licence in grey.
        const int grid_row = 2 + at / 2;
        // Entry number at goes to row 2 + at / 2, in columns 0 and 1 when even, 2 and 3 when odd;
        // e.g. at 5 lands in row 4, columns 2 and 3.
        const int column = (at % 2) * 2;
        notices_grid->addWidget(new QLabel(QString::fromUtf8(notice.component), notices), grid_row, column);
        QLabel* licence = muted_label(QString::fromUtf8(notice.licence));
        notices_grid->addWidget(licence, grid_row, column + 1);
        ++at;
    }
    // Spare width goes to the licence columns 1 and 3, so names stay tight and the two pairs share
    // the rest.
    notices_grid->setColumnStretch(1, 1);
    notices_grid->setColumnStretch(3, 1);
    grid->addWidget(notices, 6, 0, 1, 2);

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
    grid->addLayout(buttons, 7, 0, 1, 2);
    // Column 1 of the main grid absorbs extra width, so the icon column keeps its own size.
    grid->setColumnStretch(1, 1);

    // The dialog is the context of both connections, so the lambdas are dropped together with it.
    connect(ui_.check_updates, &QPushButton::clicked, this, [this] { check_updates(); });
    connect(ui_.close, &QPushButton::clicked, this, [this] { close(); });
    ui_.close->setFocus(Qt::OtherFocusReason);
}

void AboutDialog::check_updates() {
    // Asked before closing, since the dialog may delete itself on closing;
    // the answer comes later, from the window's background check.
    emit updateCheckRequested();
    close();
}

}  // namespace kestrova::gui
