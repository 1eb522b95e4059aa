/*
 * Shows past checks in two tabs, a table of checked rows and a per-vendor summary, both filled by
 * searches that run on a detached thread. Each search packs the search text and the date range
 * into a shared HistorySearchJob, a worker opens the store and fills the job's rows, its vendor
 * summaries or both, and the dialog polls the job's finished flag on timers until it can show the
 * answer. Only one job runs at a time (job_). The vendor summary is worked out only while its tab
 * is shown, and vendors_stale_ records that it is still owed for last_query_ once that tab is
 * opened or the running job ends.
 */
#include "gui/history_dialog.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <thread>

#include "core/common/paths.hpp"
#include "core/text/utf8.hpp"
#include "gui/date_entry.hpp"
#include "gui/icons.hpp"
#include "gui/theme.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// With autoDefault off, a button that takes focus does not become the Enter target; only a button
// made default, as Search is, answers Enter.
QPushButton* make_button(QWidget* parent, const char* text, const char* word, const char* icon = nullptr) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    set_style_word(button, word);
    if (icon != nullptr) set_button_icon(button, icon);
    button->setAutoDefault(false);
    return button;
}

// Sorting stays off, so a row's position in the table equals its index in rows_; open_row relies
// on that when it maps a double-clicked item back to its HistoryRow.
QTreeWidget* make_table(QWidget* parent, const QStringList& headings) {
    auto* table = new QTreeWidget(parent);
    table->setHeaderLabels(headings);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->header()->setStretchLastSection(true);
    table->setSortingEnabled(false);
    return table;
}

// An absent date gives an empty cell.
QString date_text(const std::optional<Date>& date) { return date ? qs(format_date(*date)) : QString(); }

// "2026-12-16T09:41:07+01:00" as the window shows times: "16/12/2026 09:41".
QString time_text(const std::string& iso) {
    // A string shorter than 16 characters cannot hold a date and an hh:mm, so it is shown as it
    // is. Longer ones are cut at fixed offsets, which assumes the YYYY-MM-DDThh:mm layout; seconds
    // and the zone offset are dropped.
    if (iso.size() < 16) return qs(iso);
    return qs(iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11, 5));
}

// Runs on a detached thread and owns a share of the job, so the job outlives the dialog if the
// dialog closes first. Any exception becomes the job's error text, so the thread never ends by
// throwing. The release store of finished comes after every field is written and pairs with the
// acquire load in poll, so the dialog sees the rows, the vendors and the error complete.
void search_worker(std::shared_ptr<HistorySearchJob> job) {
    const BackgroundThreadMark mark;
    try {
        // The store is opened here on the worker thread, once per job, from the location copied
        // into the job.
        const HistoryStore store = HistoryStore::open(job->location);
        if (job->rows_wanted) job->rows = store.search(job->query);
        if (job->vendors_wanted) job->vendors = store.vendors(job->query);
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "the check history cannot be read";
    }
    job->finished.store(true, std::memory_order_release);
}

}  // namespace

// The prompts are completed with this dialog as their owner. The constructor builds the search
// bar, the two tables and the footer, sets the range to the last 365 days and starts the first
// search at once.
HistoryDialog::HistoryDialog(QWidget* parent, std::string location, WindowPrompts prompts)
    : KestrovaDialog(parent), location_(std::move(location)), prompts_(complete_prompts(std::move(prompts), this)) {
    setWindowTitle(QStringLiteral("Check history"));
    setMinimumSize(px(960), px(520));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(8);
    ui_.search = new QLineEdit(this);
    ui_.search->setPlaceholderText(QStringLiteral("Batch, supplier batch, material, vendor or document no."));
    ui_.search->setClearButtonEnabled(true);
    ui_.search->setMinimumWidth(chars_wide(ui_.search, 40));
    bar->addWidget(ui_.search, 1);
    bar->addSpacing(8);
    bar->addWidget(new QLabel(QStringLiteral("Checked from"), this));
    ui_.from = new DateEntry(this);
    bar->addWidget(ui_.from);
    bar->addWidget(new QLabel(QStringLiteral("to"), this));
    ui_.to = new DateEntry(this);
    bar->addWidget(ui_.to);
    ui_.search_button = make_button(this, "Search", "primary", "search");
    ui_.search_button->setDefault(true);
    bar->addWidget(ui_.search_button);
    column->addLayout(bar);

    ui_.tabs = new QTabWidget(this);
    QStringList headings;
    // The list is sized to CHECK_COLUMNS and each heading is then placed at its column constant,
    // so the constants, not the order of these lines, decide the column order.
    for (int c = 0; c < CHECK_COLUMNS; ++c) headings << QString();
    headings[TIME] = QStringLiteral("Checked");
    headings[USER] = QStringLiteral("User");
    headings[DOCUMENT] = QStringLiteral("Document");
    headings[VERDICT] = QStringLiteral("Verdict");
    headings[BATCH] = QStringLiteral("Batch");
    headings[SUPPLIER_BATCH] = QStringLiteral("Supplier batch");
    headings[VENDOR] = QStringLiteral("Vendor");
    headings[EXPIRY] = QStringLiteral("Expiry");
    headings[STATUS] = QStringLiteral("Status");
    headings[MATERIAL] = QStringLiteral("Material");
    headings[ITEM] = QStringLiteral("Item");
    headings[CUSTOMER] = QStringLiteral("Customer");
    headings[STAMPED] = QStringLiteral("Stamped copy");
    ui_.checks = make_table(ui_.tabs, headings);
    ui_.checks->setToolTip(QStringLiteral("Double-click a row to open its stamped copy (or the checked file)"));
    // These seven headings match the column indexes 0 to 6 that show_vendors writes.
    ui_.vendors = make_table(ui_.tabs, {QStringLiteral("Vendor"), QStringLiteral("Certificates"),
                                        QStringLiteral("Batches"), QStringLiteral("Expired"),
                                        QStringLiteral("Below threshold"), QStringLiteral("ATTENTION certificates"),
                                        QStringLiteral("Median days left on arrival")});
    ui_.tabs->addTab(ui_.checks, QStringLiteral("Checked batches"));
    ui_.tabs->addTab(ui_.vendors, QStringLiteral("Vendors"));
    column->addWidget(ui_.tabs, 1);

    auto* foot = new QHBoxLayout();
    ui_.status = muted_label(QString());
    ui_.status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    foot->addWidget(ui_.status, 1);
    ui_.close = make_button(this, "Close", "outline-secondary");
    foot->addWidget(ui_.close);
    column->addLayout(foot);

    const Date now = today();
    ui_.to->setText(qs(format_date(now)));
    // The default "from" day is 365 days before today.
    ui_.from->setText(qs(format_date(Date{std::chrono::sys_days{now} - std::chrono::days{365}})));

    connect(ui_.search_button, &QPushButton::clicked, this, [this] { search(); });
    // Enter in the field reaches search() even while the Search button is disabled; the job_ guard
    // at the top of search() turns that call away.
    connect(ui_.search, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(ui_.close, &QPushButton::clicked, this, [this] { reject(); });
    // Opening the Vendors tab starts the summary if the last search left it stale.
    connect(ui_.tabs, &QTabWidget::currentChanged, this, [this] { sum_up_vendors(); });
    connect(ui_.checks, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { open_row(ui_.checks->indexOfTopLevelItem(item)); });
    ui_.search->setFocus(Qt::OtherFocusReason);
    // The first search runs as soon as the dialog is built, with the default range.
    search();
}

QSize HistoryDialog::sizeHint() const {
    // Wide enough for every column of a row, within the screen.
    QSize size(px(1300), px(640));
    // Asks for 1300 by 640 scaled pixels, capped at 92% of the screen's free area; expandedTo then
    // lets the minimum size win on a small screen.
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size() * 0.92);
    return size.expandedTo(minimumSize());
}

void HistoryDialog::search() {
    // Also guards against Enter in the search field, which does not pass through the disabled
    // button.
    if (job_) return;  // the running search answers first
    auto job = std::make_shared<HistorySearchJob>();
    job->location = location_;
    const QString text = ui_.search->text().trimmed();
    // Empty text leaves query.any unset, so the search is not filtered by text.
    if (!text.isEmpty()) job->query.any = text.toStdString();
    // An empty field leaves that bound unset and counts as valid. A date that cannot be parsed
    // puts the parser's message into the status line and returns false.
    auto read_day = [this](const DateEntry* entry, std::optional<Date>& day) {
        const QString typed = entry->text().trimmed();
        if (typed.isEmpty()) return true;
        try {
            day = parse_check_date(typed.toStdString());
            return true;
        } catch (const std::invalid_argument& e) {
            ui_.status->setText(QString::fromUtf8(e.what()));
            return false;
        }
    };
    // Because of the short-circuit, a bad "from" date stops the search before the "to" field is
    // read, and no job is started.
    if (!read_day(ui_.from, job->query.from) || !read_day(ui_.to, job->query.to)) return;
    job->query.limit = ROW_LIMIT;
    // The summary reads every row of the days: it is worked out only when
    // its tab is looked at.
    job->vendors_wanted = ui_.tabs->currentWidget() == ui_.vendors;
    // The query is kept so that a later summary-only job counts exactly this search, even if the
    // fields have been edited since.
    last_query_ = job->query;
    // A job that skipped the summary leaves it owed; the summary is then worked out when the
    // Vendors tab is shown.
    vendors_stale_ = !job->vendors_wanted;
    start(job);
}

void HistoryDialog::start(std::shared_ptr<HistorySearchJob> job) {
    // job_ is set before the thread starts, so search() and sum_up_vendors refuse new jobs until
    // poll clears it.
    job_ = job;
    ui_.status->setText(job->rows_wanted ? QStringLiteral("Searching\u2026") : QStringLiteral("Summing up\u2026"));
    ui_.search_button->setEnabled(false);
    // The worker gets its own copy of the shared pointer, which keeps the job alive without the
    // dialog.
    std::thread(search_worker, job).detach();
    // The first poll follows after 20 ms; the timer is tied to this dialog, so polling stops if
    // the dialog is destroyed.
    QTimer::singleShot(20, this, [this] { poll(); });
}

void HistoryDialog::sum_up_vendors() {
    // Works only when no job runs, the summary is owed and the Vendors tab is in front; otherwise
    // it waits for the next tab change or for poll.
    if (job_ || !vendors_stale_ || ui_.tabs->currentWidget() != ui_.vendors) return;
    auto job = std::make_shared<HistorySearchJob>();
    job->location = location_;
    job->query = last_query_;
    // A summary-only job leaves the rows table and rows_ as they are, because show_answer clears
    // only what a job computed.
    job->rows_wanted = false;
    job->vendors_wanted = true;
    // Cleared before the job starts, so another tab change cannot start the same summary twice.
    vendors_stale_ = false;
    start(job);
}

void HistoryDialog::poll() {
    // A timer that fires after its job was already taken does nothing.
    if (!job_) return;
    if (!job_->finished.load(std::memory_order_acquire)) {
        // Checks again every 50 ms until the worker sets finished.
        QTimer::singleShot(50, this, [this] { poll(); });
        return;
    }
    // job_ must be empty before sum_up_vendors is called below, because that method refuses while
    // a job is set.
    const auto job = std::move(job_);
    job_.reset();
    ui_.search_button->setEnabled(true);
    show_answer(*job);
    sum_up_vendors();  // the Vendors tab was opened meanwhile
}

void HistoryDialog::show_answer(const HistorySearchJob& job) {
    // Only the parts this job worked out are cleared, so after a summary-only job the rows stay in
    // view.
    if (job.vendors_wanted) {
        ui_.vendors->clear();
        vendors_.clear();
    }
    if (job.rows_wanted) {
        ui_.checks->clear();
        rows_.clear();
    }
    // On error the cleared tables stay empty and the error text replaces the counts in the status
    // line.
    if (job.error) {
        ui_.status->setText(QString::fromUtf8(job.error->c_str()));
        return;
    }
    if (job.vendors_wanted) show_vendors(job.vendors);
    if (job.rows_wanted) show_rows(job.rows);
    show_counts();
}

void HistoryDialog::show_rows(const std::vector<HistoryRow>& rows) {
    // Keeps its own copy so that open_row can find the row behind a table index after this call.
    rows_ = rows;
    const char* mode = mode_word(current_theme());
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows_.size()));
    for (const HistoryRow& r : rows_) {
        auto* item = new QTreeWidgetItem();
        item->setText(TIME, time_text(r.time));
        item->setToolTip(TIME, qs(r.time + "  " + r.host + " (" + r.mode + ")"));
        item->setText(USER, qs(r.user));
        item->setText(DOCUMENT, qs(r.document_no.value_or("")));
        item->setToolTip(DOCUMENT, qs(r.file));
        item->setText(CUSTOMER, qs(r.customer_text()));
        item->setText(VERDICT, r.verdict ? qs(std::string(verdict_word(*r.verdict))) : QString());
        // An ATTENTION verdict is drawn in the text colour used for the expired status.
        if (r.verdict == Verdict::attention) {
            QColor background, text;
            if (status_colors(status_word(Status::expired), mode, background, text)) item->setForeground(VERDICT, text);
        }
        item->setText(ITEM, qs(r.row.item_code));
        item->setText(MATERIAL, qs(text::trim(r.row.material_code + " " + r.row.material_description)));
        item->setText(BATCH, qs(r.row.batch_no));
        item->setText(SUPPLIER_BATCH, qs(r.row.supplier_batch_no));
        item->setText(VENDOR, qs(r.row.vendor));
        item->setText(EXPIRY, date_text(r.row.expiry));
        const std::string status(status_word(r.row.status));
        item->setText(STATUS, qs(status));
        QColor background, text;
        // status_colors returns false for a status without colours, and the cell keeps the default
        // look.
        if (status_colors(status, mode, background, text)) {
            item->setBackground(STATUS, background);
            item->setForeground(STATUS, text);
        }
        if (r.stamped_copy) {
            // The cell shows only the stamped copy's file name; the tooltip holds the full path.
            item->setText(STAMPED, qs(path_to_utf8(path_from_utf8(*r.stamped_copy).filename())));
            item->setToolTip(STAMPED, qs(*r.stamped_copy));
        }
        items.push_back(item);
    }
    // The items are built off the tree and added in a single call, in the order of rows_.
    ui_.checks->addTopLevelItems(items);
    // Every column but the last is sized to its contents; the last one stretches to fill the
    // width.
    for (int c = 0; c + 1 < ui_.checks->columnCount(); ++c) ui_.checks->resizeColumnToContents(c);
}

void HistoryDialog::show_vendors(const std::vector<VendorSummary>& vendors) {
    vendors_ = vendors;
    for (const VendorSummary& v : vendors_) {
        auto* item = new QTreeWidgetItem(ui_.vendors);
        item->setText(0, qs(v.vendor));
        // The five counts go to columns 1 to 5 in the order of the headings.
        const std::size_t counts[] = {v.certificates, v.batches, v.expired, v.below_threshold,
                                      v.attention_certificates};
        for (int c = 0; c < 5; ++c) {
            item->setText(c + 1, QString::number(counts[c]));
            item->setTextAlignment(c + 1, Qt::AlignRight | Qt::AlignVCenter);
        }
        // The median is written with one decimal, so 7 days shows as "7.0"; without a median the
        // cell stays blank.
        if (v.median_days_left) item->setText(6, QString::number(*v.median_days_left, 'f', 1));
        item->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int c = 0; c + 1 < ui_.vendors->columnCount(); ++c) ui_.vendors->resizeColumnToContents(c);
}

void HistoryDialog::show_counts() {
    QString text;
    // Results that reach ROW_LIMIT are reported as cut to the newest rows, even when exactly that
    // many rows matched.
    if (rows_.empty()) {
        text = QStringLiteral("No checked batch matches.");
    } else if (rows_.size() >= ROW_LIMIT) {
        text = QStringLiteral("The newest %1 rows; narrow the search or the days for older ones.")
                   .arg(QLocale().toString(static_cast<qulonglong>(ROW_LIMIT)));
    } else {
        text = rows_.size() == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows_.size());
    }
    // The vendor count is added only when the summary matches the current search; for example 3
    // rows and 2 vendors give "3 rows  ·  2 vendors".
    if (!vendors_stale_) {
        text += vendors_.size() == 1 ? QStringLiteral("  \u00b7  1 vendor")
                                     : QStringLiteral("  \u00b7  %1 vendors").arg(vendors_.size());
    }
    ui_.status->setText(text);
}

void HistoryDialog::open_row(int row) {
    // Indexes outside rows_ are ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    const HistoryRow& r = rows_[static_cast<std::size_t>(row)];
    std::error_code ec;
    // The stamped copy is tried first, then the checked file, and the first that is a regular file
    // opens. The error code keeps filesystem errors from throwing; such a path is treated as
    // missing.
    for (const auto& candidate : {r.stamped_copy, std::optional<std::string>(r.file)}) {
        if (!candidate) continue;
        const std::filesystem::path path = path_from_utf8(*candidate);
        if (std::filesystem::is_regular_file(path, ec)) {
            prompts_.open_file(path);
            return;
        }
    }
    // When neither file is found, the warning lists every path that was tried.
    prompts_.warning(QStringLiteral("File not found"),
                     QStringLiteral("Neither the stamped copy nor the checked file is there any more:\n%1")
                         .arg(qs(r.stamped_copy ? *r.stamped_copy + "\n" + r.file : r.file)));
}

}  // namespace kestrova::gui
