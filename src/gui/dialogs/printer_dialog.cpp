/*
 * Shows whether the virtual printer is installed and whether the print agent runs, lets the user
 * edit the print settings, and runs one chosen PDF through the print-job pipeline as a test. The
 * constructor queries the system's printers once and splits them into the installed flag and the
 * list of targets. It then builds a three-column grid (labels, inputs, hints or side buttons),
 * fills the status and wires the buttons. Save and Test both copy the inputs into the dialog's own
 * settings through apply_to_settings and emit settingsApplied; Cancel only rejects.
 */
#include "gui/dialogs/printer_dialog.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <system_error>

#include "core/common/paths.hpp"
#include "core/common/temp_folder.hpp"
#include "core/print_agent/agent_lock.hpp"
#include "core/printer/job.hpp"
#include "core/printer/printer_output.hpp"
#include "core/printer/spool.hpp"
#include "core/version.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"
#include "gui/widgets/toggle_switch.hpp"
#include "gui/to_qstring.hpp"

namespace kestrova::gui {
namespace {

namespace fs = std::filesystem;

// The virtual printer's name as this system shows it.
#ifdef _WIN32
constexpr const char* SHOWN_PRINTER_NAME = printer::PRINTER_NAME;
#else
// The window title still uses PRINTER_NAME on every system; only the "is installed" status line
// uses this name.
constexpr const char* SHOWN_PRINTER_NAME = printer::QUEUE_NAME;
#endif

// A widget in a holder with the given margins, for gaps the grid does not
// have between single cells.
QWidget* padded(QWidget* parent, QWidget* widget, int left, int top, int right, int bottom,
                Qt::Alignment align = {}) {
    // The holder belongs to `parent`, and the layout moves `widget` into it, so the caller places
    // the holder in the grid, not the widget itself.
    auto* holder = new QWidget(parent);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(widget, 0, align);
    // With left alignment, the stretch takes the rest of the cell's width, so the widget keeps its
    // own width at the left edge instead of being spread out.
    if (align & Qt::AlignLeft) box->addStretch(1);
    return holder;
}

// An editable drop-down whose arrow is the icon set's chevron in the theme's
// muted colour, like the other named icons, instead of the style's bare box.
class ChevronComboBox : public QComboBox {
  public:
    // The style sheet reserves 26 px on the right and shrinks the style's own arrow to nothing, so
    // the only arrow seen is the one paintEvent draws.
    explicit ChevronComboBox(QWidget* parent) : QComboBox(parent) {
        setStyleSheet(QStringLiteral(
            "QComboBox { padding-right: 26px; }"
            "QComboBox::drop-down { border: none; width: 24px; }"
            "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }"));
    }

  protected:
    // The box is painted normally first and the chevron goes on top; when the icon cannot be made,
    // the box is left with no arrow at all.
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        const QPixmap chevron =
            icon_pixmap("chevron-down", theme_colors(current_theme()).muted, 12);
        if (chevron.isNull()) return;
        QPainter painter(this);
        const QSize size = chevron.deviceIndependentSize().toSize();
        // For a 12 px chevron the icon spans width-18 to width-6, inside the 24 px drop-down area;
        // in a 30 px tall box it is drawn at y = 9.
        painter.drawPixmap(width() - 18, (height() - size.height()) / 2, chevron);
    }
};

// Puts the normal pointer back however the test ends.
class BusyPointer {
  public:
    // Handling pending events, without user input, lets the wait cursor appear before the blocking
    // job starts, and clicks are not let through meanwhile.
    explicit BusyPointer(QWidget* widget) : widget_(widget) {
        widget_->setCursor(Qt::WaitCursor);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~BusyPointer() { widget_->unsetCursor(); }
    // A copy would restore the pointer twice, so copying is not allowed.
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

  private:
    QWidget* widget_;
};

}  // namespace

// `customers` is kept by reference, so the book must outlive the dialog, because test() hands it
// to the pipeline.
PrinterDialog::PrinterDialog(QWidget* parent, Settings settings, const CustomerBook& customers,
                             WindowPrompts prompts, OutsideServices services)
    : KestrovaDialog(parent),
      settings_(std::move(settings)),
      customers_(customers),
      prompts_(complete_prompts(std::move(prompts), this)),
      services_(complete_services(std::move(services))) {
    const QString name = QString::fromUtf8(printer::PRINTER_NAME);
    setWindowTitle(QStringLiteral("\"%1\" printer").arg(name));

    // One query of the system's printers serves both the list and the
    // installed line: each can take up to the query's time limit.
    const std::vector<std::string> all = printer::list_printers();
    // Any printer the check counts as virtual only sets the installed flag and is never offered as
    // a target; several such printers still give one flag.
    for (const std::string& p : all) {
        if (printer::is_virtual_printer(p)) {
            printer_installed_ = true;
        } else {
            printers_.push_back(p);
        }
    }

    // Both spacings are zero; every gap comes from the margins given to padded(). Column 1,
    // holding the inputs, takes any spare width.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);

    QLabel* intro = wrapped_label(
        QStringLiteral("Print any CoC to the printer \"%1\" from any program. It is checked with "
                       "today's date and the customer list, a stamped copy is saved, and the "
                       "stamped copy is printed on the printer chosen below.")
            .arg(name),
        560);
    intro->setContentsMargins(0, 0, 0, 10);
    grid->addWidget(intro, 0, 0, 1, 3);

    // The status spans columns 0 and 1 of row 1, and the agent button sits in column 2, pinned to
    // the top right.
    ui_.status = muted_label(QString(), 0);
    ui_.status->setWordWrap(true);
    ui_.status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui_.status->setContentsMargins(0, 0, 0, 12);
    grid->addWidget(ui_.status, 1, 0, 1, 2);
    ui_.start_agent = make_button(this, "Start print agent", "outline-primary", "play-circle");
    grid->addWidget(padded(this, ui_.start_agent, 8, 0, 0, 0), 1, 2, Qt::AlignRight | Qt::AlignTop);

    auto row_label = [this](const char* text) {
        return padded(this, new QLabel(QString::fromUtf8(text), this), 0, 4, 10, 4);
    };
    grid->addWidget(row_label("Print stamped copy on"), 2, 0);
    ui_.printer = new ChevronComboBox(this);
    ui_.printer->setEditable(true);
    ui_.printer->setInsertPolicy(QComboBox::NoInsert);
    // The first, blank entry stands for the system default printer. Because the box is editable
    // but adds nothing to the list, a typed name that is not listed is kept only as the edit text.
    ui_.printer->addItem(QString());
    for (const std::string& p : printers_) ui_.printer->addItem(to_qstring(p));
    // The saved target is shown as text even when it is not among the listed printers.
    ui_.printer->setEditText(to_qstring(settings_.print_target));
    ui_.printer->setFixedWidth(chars_wide(ui_.printer, 32));
    grid->addWidget(padded(this, ui_.printer, 0, 4, 0, 4, Qt::AlignLeft), 2, 1);
    QLabel* printer_hint = muted_label(QStringLiteral("blank = system default printer"));
    grid->addWidget(padded(this, printer_hint, 8, 4, 0, 4), 2, 2);

    // Each switch fills all three columns of its row; a tooltip is set only when one is given.
    auto add_switch = [&](int row, const QString& text, bool on, const QString& tip) {
        auto* toggle = new ToggleSwitch(text, this);
        toggle->setChecked(on);
        if (!tip.isEmpty()) toggle->setToolTip(tip);
        grid->addWidget(padded(this, toggle, 0, 4, 0, 4, Qt::AlignLeft), row, 0, 1, 3);
        return toggle;
    };
    ui_.print_stamped = add_switch(3, QStringLiteral("Print the stamped copy after checking"),
                                   settings_.print_stamped, {});
    ui_.open_attention =
        add_switch(4, QStringLiteral("Open the results window when the verdict is ATTENTION"),
                   settings_.print_open_attention, {});
    ui_.ocr = add_switch(
        5, QStringLiteral("Read prints without text (Edge, Chrome) with OCR; two readings must agree"),
        settings_.ocr_fallback,
        QStringLiteral("Edge and Chrome print PDFs as pictures. With this on, such prints are read "
                       "twice by OCR and only accepted when both readings agree on every number; "
                       "results are marked 'text read by OCR'. Off: they are refused."));
    ui_.downloads = add_switch(
        6, QStringLiteral("Also check new CoC PDFs saved to %1").arg(to_qstring(printer::downloads_dir())),
        settings_.watch_downloads,
        QStringLiteral("Download the attachment instead of printing it: the original file is read "
                       "exactly and goes through the same check, stamp and print."));

    grid->addWidget(row_label("Save stamped copies in"), 7, 0);
    ui_.output_dir = new QLineEdit(to_qstring(settings_.print_output_dir), this);
    ui_.output_dir->setFixedWidth(chars_wide(ui_.output_dir, 34));
    grid->addWidget(padded(this, ui_.output_dir, 0, 4, 0, 4, Qt::AlignLeft), 7, 1);
    ui_.browse = make_button(this, "Browse", "outline-secondary", "folder2-open");
    grid->addWidget(padded(this, ui_.browse, 8, 4, 0, 4, Qt::AlignLeft), 7, 2);
    QLabel* folder_hint =
        muted_label(QStringLiteral("blank = %1").arg(to_qstring(default_output_dir())), 560);
    // Row 8 spans columns 1 and 2, so the hint sits under the folder field and the Browse button.
    grid->addWidget(folder_hint, 8, 1, 1, 2);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 16, 0, 0);
    buttons->setSpacing(8);
    ui_.test = make_button(this, "Test with a PDF", "outline-primary", "play-fill");
    ui_.save = make_button(this, "Save", "primary", "check-lg");
    ui_.cancel = make_button(this, "Cancel", "outline-secondary");
    buttons->addWidget(ui_.test);
    buttons->addStretch(1);
    buttons->addWidget(ui_.save);
    buttons->addWidget(ui_.cancel);
    grid->addLayout(buttons, 9, 0, 1, 3);
    // The dialog's size follows the layout's size hint and cannot be changed by the user.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Must come after ui_.status and ui_.start_agent exist, since it writes to both.
    refresh_status();

    connect(ui_.start_agent, &QPushButton::clicked, this, [this] { start_agent(); });
    connect(ui_.browse, &QPushButton::clicked, this, [this] { browse(); });
    connect(ui_.test, &QPushButton::clicked, this, [this] { test(); });
    connect(ui_.save, &QPushButton::clicked, this, [this] { save(); });
    connect(ui_.cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// The agent's state is asked for again on each call, but the installed line uses the flag from
// construction, so a printer installed while the dialog is open is not seen.
void PrinterDialog::refresh_status() {
    QStringList lines;
    if (printer_installed_) {
        lines << QStringLiteral("Printer \"%1\" is installed").arg(QString::fromUtf8(SHOWN_PRINTER_NAME));
    } else {
#ifdef _WIN32
        lines << QStringLiteral("Printer not found: run the installer again (it creates the printer)");
#else
        lines << QStringLiteral(
            "Printer not installed: run  sudo packaging/linux/install_printer.sh  from the project "
            "folder (see README)");
#endif
    }
    const bool running = agent_is_running();
    lines << (running ? QStringLiteral("Print agent is running")
                      : QStringLiteral("Print agent is not running"));
    lines << QStringLiteral("Spool folder: %1").arg(to_qstring(printer::spool_dir()));
    ui_.status->setText(lines.join(QLatin1Char('\n')));
    ui_.start_agent->setEnabled(!running);
}

// When starting fails, the error is shown and the status is left as it was.
void PrinterDialog::start_agent() {
    try {
        services_.start_agent();
    } catch (const std::exception& e) {
        prompts_.error(QStringLiteral("Could not start the print agent"), QString::fromUtf8(e.what()));
        return;
    }
    // The timer is tied to this dialog, so the refresh is dropped if the dialog is destroyed
    // within the 1500 ms.
    QTimer::singleShot(1500, this, [this] { refresh_status(); });
}

// The chooser starts at the typed folder or the default one; an empty answer (chooser cancelled)
// leaves the field unchanged.
void PrinterDialog::browse() {
    const QString typed = ui_.output_dir->text().trimmed();
    const QString start = typed.isEmpty() ? to_qstring(default_output_dir()) : typed;
    const QString chosen = prompts_.choose_folder(QStringLiteral("Folder for stamped copies"), start);
    if (!chosen.isEmpty()) ui_.output_dir->setText(QDir::toNativeSeparators(chosen));
}

void PrinterDialog::apply_to_settings() {
    // A blank or whitespace-only entry becomes an empty target, which means the system default
    // printer.
    settings_.print_target = ui_.printer->currentText().trimmed().toStdString();
    settings_.print_stamped = ui_.print_stamped->isChecked();
    settings_.print_open_attention = ui_.open_attention->isChecked();
    settings_.ocr_fallback = ui_.ocr->isChecked();
    settings_.watch_downloads = ui_.downloads->isChecked();
    settings_.print_output_dir = ui_.output_dir->text().trimmed().toStdString();
}

// changed_ is set before the signal, so a slot that reads changed() already sees true.
void PrinterDialog::save() {
    apply_to_settings();
    changed_ = true;
    emit settingsApplied(settings_);
    accept();
}

void PrinterDialog::test() {
    const QString chosen = prompts_.open_file_name(
        QStringLiteral("PDF to run through the printer pipeline"), to_qstring(settings_.last_dir),
        QStringLiteral("PDF files (*.pdf *.Pdf *.PDF)"));
    // Cancelling the file choice applies nothing and emits nothing.
    if (chosen.isEmpty()) return;
    // The test runs with what the dialog shows, and those values stay applied
    // even when the dialog is cancelled afterwards.
    apply_to_settings();
    changed_ = true;
    emit settingsApplied(settings_);

    // The path is built from UTF-8, so file names outside ASCII survive the conversion from
    // QString.
    const fs::path source = path_from_utf8(chosen.toStdString());
    std::optional<JobOutcome> outcome;
    try {
        // The pipeline renames the document it is given; the user's file is
        // never handed over. The folder stays, with the renamed copy in it.
        TempFolder folder("kestrova-print-");
        const fs::path copy = folder.path() / source.filename();
        // The folder is new, so no copy is there yet; copy_file would throw if one were, and any
        // copy error lands in the catch below like a pipeline error.
        fs::copy_file(source, copy);
        folder.release();
        // Made only after the copy and destroyed at the end of the try block, so the normal
        // pointer is back before any message box opens, including on an exception.
        BusyPointer busy(this);
        outcome = process_job(copy, customers_, settings_, services_.print_backend);
    } catch (const std::exception& e) {
        prompts_.warning(QStringLiteral("Printer test failed"),
                         QStringLiteral("%1\n%2").arg(to_qstring(source.filename()),
                                                      QString::fromUtf8(e.what())));
        return;
    }
    // `outcome` is always set here, because every exception path returns from the catch.
    const QString title = to_qstring(outcome->title());
    const QString message = to_qstring(outcome->message());
    if (outcome->success()) {
        prompts_.information(title, message);
    } else {
        prompts_.warning(title, message);
    }
}

}  // namespace kestrova::gui
