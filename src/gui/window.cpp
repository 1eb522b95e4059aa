// The main window's frame: construction, header, status line, verdict bar,
// shortcuts, theme, geometry, drops and closing. The cards live in their own
// files (window_files.cpp, window_check.cpp, window_results.cpp,
// window_stamp.cpp).
#include "gui/window.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/launch.hpp"
#include "core/common/paths.hpp"
#include "core/printer/printer_output.hpp"
#include "core/version.hpp"
#include "gui/about_dialog.hpp"
#include "gui/history_dialog.hpp"
#include "gui/branding.hpp"
#include "gui/customers_dialog.hpp"
#include "gui/icons.hpp"
#include "gui/printer_dialog.hpp"
#include "gui/results_model.hpp"
#include "gui/theme.hpp"
#include "gui/toggle_switch.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

// Reads the std::string as UTF-8.
QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Keeps every hook the caller filled in and gives each empty one a default: Qt message boxes and
// file dialogs for the questions, and the launcher, printer and updater calls for the rest.
WindowPrompts complete_prompts(WindowPrompts prompts, QWidget* owner) {
    // A box belongs over the dialog the user is looking at: a modal dialog in
    // front takes all input, so a box parented elsewhere would open behind it.
    QPointer<QWidget> fallback(owner);
    // Looked up at each call rather than once, so a box opens over whichever modal dialog is
    // showing at that moment.
    auto over = [fallback]() -> QWidget* {
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        return fallback.data();
    };
    // The boxes' texts carry file names and messages from elsewhere (the
    // update site among them): shown as plain text, never as markup.
    auto box = [over](QMessageBox::Icon icon) {
        return [over, icon](const QString& title, const QString& text) {
            // exec() blocks in a local event loop until the user closes the box.
            QMessageBox message(icon, title, text, QMessageBox::Ok, over());
            message.setTextFormat(Qt::PlainText);
            message.exec();
        };
    };
    if (!prompts.information) prompts.information = box(QMessageBox::Information);
    if (!prompts.warning) prompts.warning = box(QMessageBox::Warning);
    if (!prompts.error) prompts.error = box(QMessageBox::Critical);
    if (!prompts.ask_yes_no) {
        prompts.ask_yes_no = [over](const QString& title, const QString& text) {
            QMessageBox message(QMessageBox::Question, title, text,
                                QMessageBox::Yes | QMessageBox::No, over());
            message.setTextFormat(Qt::PlainText);
            // Any result other than Yes counts as a no.
            return message.exec() == QMessageBox::Yes;
        };
    }
    if (!prompts.open_files) {
        prompts.open_files = [over](const QString& title, const QString& folder,
                                    const QString& filters) {
            return QFileDialog::getOpenFileNames(over(), title, folder, filters);
        };
    }
    if (!prompts.open_file_name) {
        prompts.open_file_name = [over](const QString& title, const QString& folder,
                                        const QString& filters) {
            return QFileDialog::getOpenFileName(over(), title, folder, filters);
        };
    }
    if (!prompts.save_file) {
        prompts.save_file = [over](const QString& title, const QString& folder,
                                   const QString& proposed, const QString& filters) {
            QFileDialog dialog(over(), title, folder, filters);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // A name typed without a suffix gets ".pdf" appended.
            dialog.setDefaultSuffix(QStringLiteral("pdf"));
            dialog.selectFile(proposed);
            // A cancelled dialog or an empty selection gives an empty string.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
                return QString();
            }
            return dialog.selectedFiles().front();
        };
    }
    if (!prompts.choose_folder) {
        prompts.choose_folder = [over](const QString& title, const QString& folder) {
            return QFileDialog::getExistingDirectory(over(), title, folder,
                                                     QFileDialog::ShowDirsOnly);
        };
    }
    if (!prompts.open_file) prompts.open_file = open_with_default_app;
    if (!prompts.start_agent) prompts.start_agent = [] { app::launch_agent(); };
    if (!prompts.print_backend) {
        prompts.print_backend = [](const std::filesystem::path& pdf, const std::string& printer) {
            printer::send_to_printer(pdf, printer);
        };
    }
    if (!prompts.check_for_update) {
        prompts.check_for_update = [] { return updater::look_for_update(); };
    }
    if (!prompts.can_install_here) prompts.can_install_here = [] { return updater::can_install_here(); };
    if (!prompts.download) {
        prompts.download = [](const updater::Release& release,
                              const updater::ProgressFunction& progress) {
            return updater::download(release, std::nullopt, progress);
        };
    }
    if (!prompts.install) {
        prompts.install = [](const std::filesystem::path& installer) { updater::install(installer); };
    }
    if (!prompts.open_download_page) prompts.open_download_page = [] { updater::open_download_page(); };
    return prompts;
}

// The order matters: settings come before the theme and geometry that read them, the cards before
// apply_theme_colors() and the refreshes that use the widgets those cards create, and the deferred
// warnings last.
KestrovaApp::KestrovaApp(std::optional<std::filesystem::path> customers_path,
                         std::optional<std::filesystem::path> settings_path, WindowPrompts prompts)
    : prompts_(complete_prompts(std::move(prompts), this)) {
    settings_path_ = settings_path ? *settings_path : default_settings_path();
    settings_ = load_settings(settings_path_);
    // Any stored theme word other than "dark" gives the light theme.
    apply_theme(settings_.theme_mode == "dark" ? ThemeMode::dark : ThemeMode::light);

    setWindowTitle(QString::fromUtf8(APP_NAME));
    const QIcon icon(branding::icon_photo(64));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    // The derived fonts follow the toolkit's default font, in its own unit.
    const QFont base = QApplication::font();
    // Adds delta in points when the base font is sized in points, otherwise in pixels, with
    // at_least as the floor. Example: a 9 pt base gives a 16 pt bold title, 10 pt bold text and 8
    // pt small text (9 - 1 = 8, at the floor).
    auto sized = [&base](double delta, bool bold, double at_least) {
        QFont font = base;
        if (base.pointSizeF() > 0) {
            font.setPointSizeF(std::max(base.pointSizeF() + delta, at_least));
        } else {
            font.setPixelSize(static_cast<int>(std::max(base.pixelSize() + delta, at_least)));
        }
        font.setBold(bold);
        // Each font lives on the heap behind a unique_ptr, and the font_*() accessors hand out
        // references to it.
        return std::make_unique<QFont>(font);
    };
    font_title_ = sized(7, true, 1);
    font_bold_ = sized(1, true, 1);
    font_small_ = sized(-1, false, 8);

    setMinimumSize(px(720), px(480));
    // Runs after load_settings() because it reads settings_.geometry.
    set_initial_geometry();

    customers_path_ = customers_path ? *customers_path : default_customers_path();
    // An unreadable customer list does not stop the window: the built-in defaults are used and the
    // error text is kept for show_customers_warning().
    try {
        customers_ = std::make_shared<CustomerBook>(CustomerBook::load(customers_path_));
    } catch (const std::exception& e) {
        customers_ = std::make_shared<CustomerBook>(CustomerBook::defaults());
        customers_error_ = e.what();
    }

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(central);
    build_header(header);
    column->addWidget(header);

    auto* separator = new QFrame(central);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFixedHeight(1);
    column->addWidget(separator);

    auto* body = new QWidget(central);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(12, 8, 12, 8);
    body_layout->setSpacing(8);
    auto* files_card = new QGroupBox(QStringLiteral("Files"), body);
    auto* check_card = new QGroupBox(QStringLiteral("Check"), body);
    auto* results_card = new QGroupBox(QStringLiteral("Results"), body);
    build_files_card(files_card);
    build_check_card(check_card);
    build_results_card(results_card);
    body_layout->addWidget(files_card);
    body_layout->addWidget(check_card);
    // Only the results card gets stretch, so it takes all extra height.
    body_layout->addWidget(results_card, 1);
    column->addWidget(body, 1);

    auto* status_row = new QWidget(central);
    auto* status_layout = new QHBoxLayout(status_row);
    status_layout->setContentsMargins(12, 2, 12, 2);
    // Shows the version and the customer list's path; the text can be selected with the mouse, so
    // the path can be copied.
    ui_.status_line = new QLabel(
        QStringLiteral("v%1  \u00b7  Customer list: %2")
            .arg(QString::fromUtf8(VERSION), qs(path_to_utf8(customers_path_))),
        status_row);
    ui_.status_line->setFont(*font_small_);
    ui_.status_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    set_style_word(ui_.status_line, "secondary");
    status_layout->addWidget(ui_.status_line);
    column->addWidget(status_row);

    ui_.verdict_bar = new QLabel(QString::fromUtf8(IDLE_TEXT), central);
    ui_.verdict_bar->setObjectName(QStringLiteral("verdictBar"));
    ui_.verdict_bar->setFont(*font_bold_);
    ui_.verdict_bar->setContentsMargins(12, 8, 12, 8);
    ui_.verdict_bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui_.verdict_bar->setWordWrap(true);
    set_style_word(ui_.verdict_bar, "secondary");
    column->addWidget(ui_.verdict_bar);

    setCentralWidget(central);
    bind_shortcuts();

    // Files can be dropped anywhere on the window; Qt delivers them to the
    // window itself, whichever child is under the pointer.
    setAcceptDrops(true);
    dnd_available_ = true;

    // Needs the results model, file list and filter placeholder that the build_*_card calls
    // created above.
    apply_theme_colors();
    refresh_files();
    refresh_results();

    if (!customers_error_.empty()) {
        // A zero-delay timer fires once the event loop runs, so the warning appears after
        // construction has finished rather than inside it.
        QTimer::singleShot(0, this, [this] { show_customers_warning(); });
    }
    if (settings_.update_check) {
        // The update check waits 2.5 seconds after the window is built.
        QTimer::singleShot(2500, this, [this] { check_for_updates(false); });
    }
}

KestrovaApp::~KestrovaApp() = default;

// Passes this widget so that the scaling follows the screen the window is on.
int KestrovaApp::px(double length) const { return gui::px(length, this); }

// The screen width expressed in the same units px() scales from. Example: a screen 2560 pixels
// wide with px(1000) = 1500 gives 2560 * 1000 / 1500 = 1706. With no screen at all, 1024 is
// assumed; the max(1, …) keeps the division away from zero.
int KestrovaApp::logical_screen_width() const {
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const int width = screen != nullptr ? screen->geometry().width() : 1024;
    return static_cast<int>(static_cast<long long>(width) * 1000 / std::max(1, px(1000)));
}

const QFont& KestrovaApp::font_title() const { return *font_title_; }
const QFont& KestrovaApp::font_bold() const { return *font_bold_; }
const QFont& KestrovaApp::font_small() const { return *font_small_; }

void KestrovaApp::build_header(QWidget* header) {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);

    auto* logo = new QLabel(header);
    const int logo_size = px(40);
    // The pixmap is rendered at device-pixel size and tagged with the ratio, so a 40-pixel logo on
    // a ratio-2 screen uses an 80-pixel image and stays sharp.
    QPixmap icon = branding::icon_photo(static_cast<int>(logo_size * devicePixelRatioF()));
    icon.setDevicePixelRatio(devicePixelRatioF());
    logo->setPixmap(icon);
    logo->setFixedSize(logo_size, logo_size);
    row->addWidget(logo);
    row->addSpacing(12);

    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    auto* name = new QLabel(QString::fromUtf8(APP_NAME), header);
    name->setFont(*font_title_);
    auto* subtitle =
        new QLabel(QStringLiteral("Incoming material QC for Certificates of Conformity"), header);
    set_style_word(subtitle, "secondary");
    names->addWidget(name);
    names->addWidget(subtitle);
    row->addLayout(names);
    row->addStretch(1);

    // The wordmark is shown only on screens at least 1000 units wide, and only when the branding
    // returns one; otherwise ui_.wordmark stays null.
    ui_.wordmark = nullptr;
    if (logical_screen_width() >= 1000) {
        if (auto mark = branding::wordmark_photo(static_cast<int>(px(30) * devicePixelRatioF()))) {
            mark->setDevicePixelRatio(devicePixelRatioF());
            ui_.wordmark = new QLabel(header);
            ui_.wordmark->setPixmap(*mark);
            row->addWidget(ui_.wordmark);
            row->addSpacing(20);
        }
    }

    auto button = [header](const char* text, const char* icon_name, const QString& tip) {
        auto* b = new QPushButton(QString::fromUtf8(text), header);
        set_style_word(b, "outline-secondary");
        set_button_icon(b, icon_name);
        if (!tip.isEmpty()) b->setToolTip(tip);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    // The tooltips name the shortcuts that bind_shortcuts() sets up.
    ui_.printer_button = button(
        "Printer", "printer",
        QStringLiteral("Settings for the \"%1\" printer (Ctrl+P)").arg(QString::fromUtf8(APP_NAME)));
    ui_.customers_button =
        button("Customers", "people", QStringLiteral("Customer numbers and expiry thresholds (Ctrl+K)"));
    ui_.history_button = button("History", "clock-history",
                                QStringLiteral("Search the checked batches and vendors (Ctrl+H)"));
    ui_.theme_button =
        button("Theme", "circle-half", QStringLiteral("Switch between light and dark mode (Ctrl+D)"));
    ui_.about_button = button("About", "info-circle", QString());
    row->addWidget(ui_.history_button);
    row->addSpacing(8);
    row->addWidget(ui_.printer_button);
    row->addSpacing(8);
    row->addWidget(ui_.customers_button);
    row->addSpacing(8);
    row->addWidget(ui_.theme_button);
    row->addSpacing(8);
    row->addWidget(ui_.about_button);

    connect(ui_.printer_button, &QPushButton::clicked, this, [this] { on_printer(); });
    connect(ui_.customers_button, &QPushButton::clicked, this, [this] { on_customers(); });
    connect(ui_.history_button, &QPushButton::clicked, this, [this] { on_history(); });
    connect(ui_.theme_button, &QPushButton::clicked, this, [this] { on_toggle_theme(); });
    connect(ui_.about_button, &QPushButton::clicked, this, [this] { on_about(); });
}

void KestrovaApp::bind_shortcuts() {
    // WindowShortcut keeps these keys active only while this window is the active one, so they do
    // not fire while a separate dialog window is active.
    auto bind = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    // Ctrl+O, Ctrl+K and Ctrl+P check busy() here; F5, Ctrl+S, Ctrl+H and Ctrl+D call their
    // handlers directly.
    bind(QKeySequence(QStringLiteral("Ctrl+O")), [this] {
        if (!busy()) on_open();
    });
    bind(QKeySequence(Qt::Key_F5), [this] { on_run_check(); });
    bind(QKeySequence(QStringLiteral("Ctrl+S")), [this] { on_apply_stamp(); });
    bind(QKeySequence(QStringLiteral("Ctrl+K")), [this] {
        if (!busy()) on_customers();
    });
    bind(QKeySequence(QStringLiteral("Ctrl+H")), [this] { on_history(); });
    bind(QKeySequence(QStringLiteral("Ctrl+P")), [this] {
        if (!busy()) on_printer();
    });
    // Focuses the filter and selects its text, so typing replaces the old filter.
    bind(QKeySequence(QStringLiteral("Ctrl+F")), [this] {
        ui_.filter->setFocus(Qt::ShortcutFocusReason);
        ui_.filter->selectAll();
    });
    bind(QKeySequence(QStringLiteral("Ctrl+D")), [this] { on_toggle_theme(); });
    // Goes through close(), so closeEvent() saves the settings as usual.
    bind(QKeySequence(QStringLiteral("Ctrl+Q")), [this] { close(); });
}

// Applies the colours that depend on the current theme: tag colours and fonts in the results
// model, file-list stripes, the filter placeholder's background and the icons. Run again after
// each theme switch.
void KestrovaApp::apply_theme_colors() {
    const ThemeMode mode = current_theme();
    const char* word = mode_word(mode);
    for (const char* status : {"EXPIRED", "BELOW_THRESHOLD"}) {
        QColor background, text;
        status_colors(status, word, background, text);
        ui_.results_model->set_tag_colors(QString::fromLatin1(status), background, text);
    }
    const QColor stripe = stripe_color(mode);
    ui_.results_model->set_tag_colors(QStringLiteral("stripe"), stripe, QColor());
    ui_.results_model->set_tag_font(QStringLiteral("file"), *font_bold_);
    // The file list is a handful of rows: its stripes are set on the items.
    for (int i = 0; i < ui_.file_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ui_.file_list->topLevelItem(i);
        for (int c = 0; c < 2; ++c) {
            // Odd rows (the second, fourth and so on) get the stripe in both columns; even rows
            // get an empty brush, which also removes a stripe left over from the previous theme.
            item->setBackground(c, i % 2 == 1 ? QBrush(stripe) : QBrush());
        }
    }
    QPalette hint = ui_.filter_placeholder->palette();
    hint.setColor(QPalette::Window, theme_colors(mode).input_bg);
    ui_.filter_placeholder->setPalette(hint);
    ui_.filter_placeholder->setAutoFillBackground(true);
    // The background is set both in the palette and in a style sheet.
    ui_.filter_placeholder->setStyleSheet(
        QStringLiteral("background: %1;").arg(theme_colors(mode).input_bg.name()));
    refresh_icons(this);
    // Repaints the results at once so the model's new colours show without waiting for other
    // changes.
    ui_.results->viewport()->update();
}

void KestrovaApp::on_toggle_theme() {
    const ThemeMode next = current_theme() == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
    apply_theme(next);
    // Kept in memory here; closeEvent() writes the settings to disk.
    settings_.theme_mode = mode_word(next);
    apply_theme_colors();
}

void KestrovaApp::set_initial_geometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1280 x 800 area is assumed.
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1280, 800);
    const std::string text = initial_geometry(settings_.geometry, area.width(), area.height(),
                                              [this](double length) { return px(length); });
    // If the geometry text does not parse, the window keeps its default size and position; parsed
    // offsets are relative to the screen's origin.
    if (const auto g = parse_geometry(text)) {
        resize(g->width, g->height);
        move(area.x() + g->x, area.y() + g->y);
    }
}

void KestrovaApp::show_customers_warning() {
    prompts_.warning(QStringLiteral("Customer list unreadable"),
                     qs(customers_error_) +
                         QStringLiteral("\n\nUsing the built-in default customers. Fix or delete "
                                        "the file, or edit the list via Customers."));
}

// Nothing opens while busy(); results are reset only when the dialog reports a change and checks
// are shown.
void KestrovaApp::on_customers() {
    if (busy()) return;
    CustomersDialog dialog(this, *customers_, customers_path_, prompts_);
    dialog.exec();
    // Shown results may rest on thresholds that have just changed.
    if (dialog.changed() && !checks_.empty()) reset_results();
}

void KestrovaApp::on_printer() {
    if (busy()) return;
    PrinterDialog dialog(this, settings_, settings_path_, *customers_, prompts_);
    dialog.exec();
}

void KestrovaApp::on_history() {
    std::string location;
    try {
        // A history_ value takes precedence over the location derived from the settings; if
        // deriving it throws, the error is shown and no dialog opens.
        location = history_ ? *history_ : history_location(settings_);
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Check history"), QString::fromUtf8(e.what()));
        return;
    }
    HistoryDialog dialog(this, location, prompts_);
    dialog.exec();
}

void KestrovaApp::on_about() {
    // Modal like every dialog, yet nothing here waits for it: it deletes
    // itself when closed.
    auto* dialog = new AboutDialog(this, customers_path_, settings_path_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->present();
}

void KestrovaApp::save_settings_now() { save_settings(settings_, settings_path_); }

void KestrovaApp::closeEvent(QCloseEvent* event) {
    // Stored as "WxH+X+Y" from the window's size and its frame position, for example
    // "1000x700+120+80"; set_initial_geometry() reads it back at the next start.
    const QRect frame = geometry();
    const QPoint at = pos();
    settings_.geometry = std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
                         "+" + std::to_string(at.x()) + "+" + std::to_string(at.y());
    settings_.checked_by = ui_.checked_by->text().trimmed().toStdString();
    settings_.flagged_only = ui_.flagged_only->isChecked();
    save_settings_now();
    // The close is always accepted; the settings are saved first.
    event->accept();
}

void KestrovaApp::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs or text are accepted and highlighted; any other drag is ignored,
    // so it can't be dropped.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
        set_drop_highlight(true);
        event->acceptProposedAction();
    }
}

void KestrovaApp::dragLeaveEvent(QDragLeaveEvent* event) {
    // Clears the highlight when the drag leaves without dropping.
    set_drop_highlight(false);
    event->accept();
}

void KestrovaApp::dropEvent(QDropEvent* event) {
    set_drop_highlight(false);
    QStringList names;
    const QMimeData* dropped = event->mimeData();
    // URLs take precedence over text; of the URLs, only local files are kept. Text is split into
    // paths by dropped_paths().
    if (dropped->hasUrls()) {
        for (const QUrl& url : dropped->urls()) {
            if (url.isLocalFile()) names << url.toLocalFile();
        }
    } else if (dropped->hasText()) {
        for (const std::string& path : dropped_paths(dropped->text().toStdString())) {
            names << qs(path);
        }
    }
    event->acceptProposedAction();
    // Called even when no usable name was found, with an empty list.
    add_files(names, true);
}

}  // namespace kestrova::gui
