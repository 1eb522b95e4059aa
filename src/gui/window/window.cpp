// The main window's frame: construction, header, status line, verdict bar,
// commands, theme, geometry, drops and closing. Running a check and stamping
// live in window_check.cpp, the update check in window_update.cpp.
#include "gui/window/window.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/common/paths.hpp"
#include "core/version.hpp"
#include "gui/dialogs/about_dialog.hpp"
#include "gui/dialogs/customers_dialog.hpp"
#include "gui/dialogs/history_dialog.hpp"
#include "gui/dialogs/printer_dialog.hpp"
#include "gui/style/branding.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"
#include "gui/to_qstring.hpp"
#include "gui/widgets/toggle_switch.hpp"
#include "gui/window/check_card.hpp"
#include "gui/window/files_card.hpp"
#include "gui/window/results_table.hpp"
#include "gui/window/window_actions.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {

// An absent settings or customers path falls back to the default location, and settings are loaded
// from whichever settings path was chosen.
KestrovaApp::KestrovaApp(std::optional<std::filesystem::path> customers_path,
                         std::optional<std::filesystem::path> settings_path, WindowPrompts prompts,
                         OutsideServices services)
    : prompts_(complete_prompts(std::move(prompts), this)),
      services_(complete_services(std::move(services))),
      settings_path_(settings_path ? *settings_path : default_settings_path()),
      settings_(load_settings(settings_path_)),
      customers_path_(customers_path ? *customers_path : default_customers_path()) {
    // The theme is applied before fonts are read and any widget is built, so everything is created
    // in the stored mode; any word other than dark means light.
    apply_theme(settings_.theme_mode == "dark" ? ThemeMode::dark : ThemeMode::light);
    fonts_ = app_fonts();

    setWindowTitle(QString::fromUtf8(APP_NAME));
    const QIcon icon(branding::icon_photo(64));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    setMinimumSize(px(720), px(480));
    set_initial_geometry();

    // An unreadable customer list does not stop startup: the built-in defaults are used and the
    // error text is kept for a warning shown later.
    try {
        customers_ = std::make_shared<CustomerBook>(CustomerBook::load(customers_path_));
    } catch (const std::exception& e) {
        customers_ = std::make_shared<CustomerBook>(CustomerBook::defaults());
        customers_error_ = e.what();
    }

    actions_ = new WindowActions(this);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());

    auto* separator = new QFrame(central);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFixedHeight(1);
    column->addWidget(separator);

    auto* body = new QWidget(central);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(12, 8, 12, 8);
    body_layout->setSpacing(8);
    // The cards are handed the shared actions, so their buttons and the shortcuts trigger the same
    // QAction.
    files_ = new FilesCard(action("open_files"), action("remove_files"), action("clear_files"), body);
    check_ = new CheckCard(to_qstring(settings_.checked_by), settings_.custom_threshold_days,
                           action("run_check"), action("apply_stamp"), body);
    auto* results_card = new QGroupBox(QStringLiteral("Results"), body);
    auto* results_layout = new QVBoxLayout(results_card);
    results_layout->setContentsMargins(10, 6, 10, 8);
    results_ = new ResultsTable(results_card);
    // The saved flagged switch is restored here; its toggled signal refills the still empty table.
    results_->set_flagged_only(settings_.flagged_only);
    results_layout->addWidget(results_);
    body_layout->addWidget(files_);
    body_layout->addWidget(check_);
    body_layout->addWidget(results_card, 1);
    column->addWidget(body, 1);

    auto* status_row = new QWidget(central);
    auto* status_layout = new QHBoxLayout(status_row);
    status_layout->setContentsMargins(12, 2, 12, 2);
    status_line_ = new QLabel(QStringLiteral("v%1  \u00b7  Customer list: %2")
                                  .arg(QString::fromUtf8(VERSION), to_qstring(customers_path_)),
                              status_row);
    status_line_->setFont(fonts_.small);
    status_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    set_style_word(status_line_, "secondary");
    status_layout->addWidget(status_line_);
    column->addWidget(status_row);

    verdict_bar_ = new QLabel(QString::fromUtf8(IDLE_TEXT), central);
    verdict_bar_->setObjectName(QStringLiteral("verdictBar"));
    verdict_bar_->setAccessibleName(QStringLiteral("Verdict"));
    verdict_bar_->setFont(fonts_.bold);
    verdict_bar_->setContentsMargins(12, 8, 12, 8);
    verdict_bar_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verdict_bar_->setWordWrap(true);
    set_style_word(verdict_bar_, "secondary");
    column->addWidget(verdict_bar_);

    setCentralWidget(central);
    // bind_actions connects to files_, check_ and results_, so it has to run after the body is
    // built.
    bind_actions();

    // Files can be dropped anywhere on the window; Qt delivers them to the
    // window itself, whichever child is under the pointer, except to text
    // fields, which would paste them: those hand them on (eventFilter).
    setAcceptDrops(true);
    dnd_available_ = true;
    // Only line edits that exist at this point get the filter.
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->installEventFilter(this);

    connect(&theme_notifier(), &ThemeNotifier::themeChanged, this, [this] { refresh_icons(this); });
    reset_results();

    if (!customers_error_.empty()) {
        // A zero timer defers the warning until the event loop runs, so it shows after the window
        // instead of inside the constructor.
        QTimer::singleShot(0, this, [this] { show_customers_warning(); });
    }
    if (settings_.update_check) {
        // The automatic update check waits 2.5 seconds after startup.
        QTimer::singleShot(2500, this, [this] { check_for_updates(false); });
    }
}

KestrovaApp::~KestrovaApp() = default;

int KestrovaApp::px(double length) const { return gui::px(length, this); }

// Scales the screen width by 1000 / px(1000), e.g. 1920 with px(1000) = 1500 gives 1280; with no
// screen it assumes 1024, and max(1, ...) keeps the divisor from being zero.
int KestrovaApp::logical_screen_width() const {
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const int width = screen != nullptr ? screen->geometry().width() : 1024;
    return static_cast<int>(static_cast<long long>(width) * 1000 / std::max(1, px(1000)));
}

QAction* KestrovaApp::action(const char* name) const { return actions_->get(name); }

const std::vector<std::filesystem::path>& KestrovaApp::paths() const { return files_->paths(); }

const std::vector<FileCheck>& KestrovaApp::checks() const { return results_->checks(); }

QWidget* KestrovaApp::build_header() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);

    auto* logo = new QLabel(header);
    const int logo_size = px(40);
    // The pixmap is rendered in device pixels and tagged with the ratio, so it stays sharp on
    // scaled screens while taking logo_size logical pixels.
    QPixmap icon = branding::icon_photo(static_cast<int>(logo_size * devicePixelRatioF()));
    icon.setDevicePixelRatio(devicePixelRatioF());
    logo->setPixmap(icon);
    logo->setFixedSize(logo_size, logo_size);
    row->addWidget(logo);
    row->addSpacing(12);

    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    auto* name = new QLabel(QString::fromUtf8(APP_NAME), header);
    name->setFont(fonts_.title);
    auto* subtitle = new QLabel(QStringLiteral("Incoming material QC for Certificates of Conformity"), header);
    set_style_word(subtitle, "secondary");
    names->addWidget(name);
    names->addWidget(subtitle);
    row->addLayout(names);
    row->addStretch(1);

    // The wordmark appears only on screens at least 1000 logical units wide, and only if the image
    // loads.
    if (logical_screen_width() >= 1000) {
        if (auto mark = branding::wordmark_photo(static_cast<int>(px(30) * devicePixelRatioF()))) {
            mark->setDevicePixelRatio(devicePixelRatioF());
            wordmark_ = new QLabel(header);
            wordmark_->setPixmap(*mark);
            row->addWidget(wordmark_);
            row->addSpacing(20);
        }
    }
    bool first = true;
    for (const char* name_of : {"history", "printer", "customers", "toggle_theme", "about"}) {
        // Buttons are spaced 8 apart, with no gap before the first.
        if (!first) row->addSpacing(8);
        first = false;
        QPushButton* button = action_button(action(name_of), "outline-secondary", header);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    return header;
}

void KestrovaApp::bind_actions() {
    // Each named action's triggered signal runs the slot with this window as context, so the
    // connection goes away with the window.
    auto on = [this](const char* name, auto slot) { connect(action(name), &QAction::triggered, this, slot); };
    on("open_files", [this] { open_pdfs(); });
    on("run_check", [this] { run_check(); });
    on("apply_stamp", [this] { apply_stamp(); });
    on("customers", [this] { open_customers(); });
    on("history", [this] { open_history(); });
    on("printer", [this] { open_printer_settings(); });
    on("search", [this] { results_->focus_filter(); });
    on("toggle_theme", [this] { toggle_theme(); });
    on("quit", [this] { close(); });
    on("about", [this] { open_about(); });
    on("remove_files", [this] { files_->remove_selected(); });
    on("clear_files", [this] { files_->clear(); });

    // Any change to the file list drops the shown results.
    connect(files_, &FilesCard::filesChanged, this, [this] { reset_results(); });
    connect(files_, &FilesCard::fileActivated, this,
            [this](const std::filesystem::path& path) { services_.open_file(path); });
    // The check card's request triggers the run_check action, so it takes the same path as the
    // menu and shortcut.
    connect(check_, &CheckCard::checkRequested, action("run_check"), &QAction::trigger);
    connect(results_, &ResultsTable::fileActivated, this, [this](const std::filesystem::path& path) {
        std::error_code ec;
        // The file may have been moved or deleted since the check; the error_code form of exists
        // returns false rather than throwing.
        if (std::filesystem::exists(path, ec)) services_.open_file(path);
    });
}

void KestrovaApp::toggle_theme() {
    // Flips the mode and records its word in settings; it reaches the file at the next save, at
    // the latest on close.
    const ThemeMode next = current_theme() == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
    settings_.theme_mode = mode_word(next);
    apply_theme(next);
}

void KestrovaApp::set_initial_geometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen a 1280x800 area is assumed.
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1280, 800);
    const std::string text = initial_geometry(settings_.geometry, area.width(), area.height(),
                                              [this](double length) { return px(length); });
    // A string that does not parse leaves Qt's default size and place; offsets are relative to the
    // screen's origin, hence area.x and area.y are added.
    if (const auto g = parse_geometry(text)) {
        resize(g->width, g->height);
        move(area.x() + g->x, area.y() + g->y);
    }
}

void KestrovaApp::show_customers_warning() {
    prompts_.warning(QStringLiteral("Customer list unreadable"),
                     to_qstring(customers_error_) +
                         QStringLiteral("\n\nUsing the built-in default customers. Fix or delete "
                                        "the file, or edit the list via Customers."));
}

void KestrovaApp::open_pdfs() {
    std::error_code ec;
    // Starts in the last folder used if it is still a directory, otherwise in the home folder.
    QString start = to_qstring(settings_.last_dir);
    if (settings_.last_dir.empty() || !std::filesystem::is_directory(path_from_utf8(settings_.last_dir), ec)) {
        start = QDir::homePath();
    }
    const QStringList chosen = prompts_.open_files(QStringLiteral("Open CoC PDF"), start,
                                                   QStringLiteral("PDF files (*.pdf *.Pdf *.PDF);;All files (*)"));
    if (!chosen.isEmpty()) add_files(chosen, true);
}

// Returns how many files were added. A result without a folder means nothing usable was given: the
// warning is shown if asked for and the last folder stays. Otherwise the folder is remembered and
// saved at once.
int KestrovaApp::add_files(const QStringList& names, bool warn) {
    const FilesCard::Added added = files_->add(names);
    if (!added.folder) {
        if (warn) {
            prompts_.warning(QStringLiteral("No PDF files"),
                             QStringLiteral("Only PDF files (or folders containing PDFs) can be added."));
        }
        return 0;
    }
    settings_.last_dir = path_to_utf8(*added.folder);
    save_settings_now();
    return added.added;
}

void KestrovaApp::open_files_and_check(const QStringList& names) {
    // The check runs only when at least one file was added.
    if (add_files(names, true) > 0) run_check();
}

void KestrovaApp::open_customers() {
    CustomersDialog dialog(this, *customers_, customers_path_, prompts_);
    dialog.exec();
    // Shown results may rest on thresholds that have just changed.
    if (dialog.changed() && !checks().empty()) reset_results();
}

void KestrovaApp::open_printer_settings() {
    // Printer settings do not open while busy_ is set.
    if (busy_) return;
    PrinterDialog dialog(this, settings_, *customers_, prompts_, services_);
    // Kept and written at once: a test's values are in the file before it runs.
    connect(&dialog, &PrinterDialog::settingsApplied, this, [this](const Settings& applied) {
        settings_ = applied;
        save_settings_now();
    });
    dialog.exec();
}

void KestrovaApp::open_history() {
    std::string location;
    try {
        // A stored history location wins over one derived from settings; a derivation that throws
        // is reported and no dialog opens.
        location = history_ ? *history_ : history_location(settings_);
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Check history"), QString::fromUtf8(e.what()));
        return;
    }
    HistoryDialog dialog(this, location, prompts_, services_);
    dialog.exec();
}

void KestrovaApp::open_about() {
    // Modal like every dialog, yet nothing here waits for it: it deletes
    // itself when closed.
    auto* dialog = new AboutDialog(this, customers_path_, settings_path_, actions_->key_hints());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AboutDialog::updateCheckRequested, this, [this] { check_for_updates(true); });
    dialog->present();
}

void KestrovaApp::save_settings_now() { save_settings(settings_, settings_path_); }

void KestrovaApp::closeEvent(QCloseEvent* event) {
    // Width and height come from the geometry without frame, the position from pos(), which is the
    // frame's top-left.
    const QRect frame = geometry();
    const QPoint at = pos();
    // Stored as WIDTHxHEIGHT+X+Y, e.g. 1200x800+40+60, in the field set_initial_geometry hands to
    // initial_geometry.
    settings_.geometry = std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + "+" +
                         std::to_string(at.x()) + "+" + std::to_string(at.y());
    settings_.checked_by = check_->checked_by();
    settings_.flagged_only = results_->flagged_only();
    save_settings_now();
    event->accept();
}

void KestrovaApp::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL or text drag is accepted and lights the files card; what is usable is sorted out by
    // add_files on drop.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
        files_->set_drop_highlight(true);
        event->acceptProposedAction();
    }
}

void KestrovaApp::dragLeaveEvent(QDragLeaveEvent* event) {
    files_->set_drop_highlight(false);
    event->accept();
}

void KestrovaApp::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    add_dropped(event->mimeData());
}

void KestrovaApp::add_dropped(const QMimeData* dropped) {
    files_->set_drop_highlight(false);
    QStringList names;
    // URLs win over text, and only local-file URLs are kept; plain text is split into paths by
    // dropped_paths.
    if (dropped->hasUrls()) {
        for (const QUrl& url : dropped->urls()) {
            if (url.isLocalFile()) names << url.toLocalFile();
        }
    } else if (dropped->hasText()) {
        for (const std::string& path : dropped_paths(dropped->text().toStdString())) names << to_qstring(path);
    }
    add_files(names, true);
}

bool KestrovaApp::eventFilter(QObject* watched, QEvent* event) {
    // Only dragged files are taken from a text field; dragged text is its own.
    if (qobject_cast<QLineEdit*>(watched) != nullptr) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // A DragEnter event is also a QDragMoveEvent, so one cast serves both cases.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (!drag->mimeData()->hasUrls()) break;
                files_->set_drop_highlight(true);
                drag->acceptProposedAction();
                // Returning true keeps the line edit from handling the file drag itself.
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // Text drags break out here and reach the field as usual.
                if (!drop->mimeData()->hasUrls()) break;
                drop->acceptProposedAction();
                add_dropped(drop->mimeData());
                return true;
            }
            case QEvent::DragLeave:
                // Leaving a field clears the highlight but still lets the field see the event.
                files_->set_drop_highlight(false);
                break;
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kestrova::gui
