/*
 * Shows past checks read from a HistoryStore at location_, both as a table of checked rows and as
 * a per-vendor summary, filtered by free text and a date range. search() turns the bar into a
 * Search, start() runs the store queries through run_in_background, and show_answer fills only the
 * tables the job asked for. searching_ allows one query at a time. vendors_stale_ defers the
 * vendor summary until its tab is current, when sum_up_vendors runs last_query_ again for vendors
 * only. rows_ matches the Checked batches table row for row, so a double-click can open that row's
 * file.
 */
#include "gui/dialogs/history_dialog.hpp"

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

#include "core/common/paths.hpp"
#include "core/text/utf8.hpp"
#include "gui/widgets/date_entry.hpp"
#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"
#include "gui/background.hpp"
#include "gui/to_qstring.hpp"

namespace kestrova::gui {
namespace {

// Sorting stays off so each item's top-level index equals its index in rows_, which open_row
// relies on; the last column stretches to fill the width.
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
QString date_text(const std::optional<Date>& date) { return date ? to_qstring(format_date(*date)) : QString(); }

// "2026-12-16T09:41:07+01:00" as the window shows times: "16/12/2026 09:41".
QString time_text(const std::string& iso) {
    // substr(11, 5) needs 16 characters, so a shorter string is shown unchanged rather than cut
    // apart.
    if (iso.size() < 16) return to_qstring(iso);
    return to_qstring(iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11, 5));
}

}  // namespace

HistoryDialog::HistoryDialog(QWidget* parent, std::string location, WindowPrompts prompts,
                             OutsideServices services)
    : KestrovaDialog(parent),
      location_(std::move(location)),
      prompts_(complete_prompts(std::move(prompts), this)),
      services_(complete_services(std::move(services))) {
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
    // Headings are placed by column constant, not by list order, so the column constants decide
    // where each text appears.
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

    // The default range runs from 365 days before today up to today.
    const Date now = today();
    ui_.to->setText(to_qstring(format_date(now)));
    ui_.from->setText(to_qstring(format_date(Date{std::chrono::sys_days{now} - std::chrono::days{365}})));

    connect(ui_.search_button, &QPushButton::clicked, this, [this] { search(); });
    connect(ui_.search, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(ui_.close, &QPushButton::clicked, this, [this] { reject(); });
    // Switching tabs may start the deferred vendor summary; sum_up_vendors returns at once unless
    // the Vendors tab is current and the summary is stale.
    connect(ui_.tabs, &QTabWidget::currentChanged, this, [this] { sum_up_vendors(); });
    connect(ui_.checks, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { open_row(ui_.checks->indexOfTopLevelItem(item)); });
    ui_.search->setFocus(Qt::OtherFocusReason);
    // The dialog searches right away with the default range, so it opens already filled.
    search();
}

QSize HistoryDialog::sizeHint() const {
    // Wide enough for every column of a row, within the screen.
    QSize size(px(1300), px(640));
    // For example, an available area of 1366 x 728 scales to about 1257 x 670, so the hint becomes
    // 1257 x 640 (at a px scale of 1); the minimum size still wins afterwards.
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size() * 0.92);
    return size.expandedTo(minimumSize());
}

void HistoryDialog::search() {
    // A click or Return during a running search is dropped rather than queued.
    if (searching_) return;  // the running search answers first
    Search job;
    const QString text = ui_.search->text().trimmed();
    if (!text.isEmpty()) job.query.any = text.toStdString();
    auto read_day = [this](const DateEntry* entry, std::optional<Date>& day) {
        const QString typed = entry->text().trimmed();
        // An empty date box sets no limit on that side.
        if (typed.isEmpty()) return true;
        try {
            day = parse_check_date(typed.toStdString());
            return true;
        } catch (const std::invalid_argument& e) {
            // An unreadable date shows parse_check_date's reason in the status line, and no search
            // starts.
            ui_.status->setText(QString::fromUtf8(e.what()));
            return false;
        }
    };
    if (!read_day(ui_.from, job.query.from) || !read_day(ui_.to, job.query.to)) return;
    job.query.limit = ROW_LIMIT;
    // The summary reads every row of the days: it is worked out only when
    // its tab is looked at.
    job.vendors_wanted = ui_.tabs->currentWidget() == ui_.vendors;
    // The query is kept so that sum_up_vendors can later run the same filter for the summary.
    last_query_ = job.query;
    // When the summary is not fetched now, it is marked stale, and show_counts leaves the vendor
    // count out.
    vendors_stale_ = !job.vendors_wanted;
    start(std::move(job));
}

void HistoryDialog::start(Search search) {
    searching_ = true;
    ui_.status->setText(search.rows_wanted ? QStringLiteral("Searching\u2026") : QStringLiteral("Summing up\u2026"));
    ui_.search_button->setEnabled(false);
    // The worker captures copies of location_ and the search and opens its own store, so it
    // touches no member of the dialog.
    auto work = [location = location_, search] {
        const HistoryStore store = HistoryStore::open(location);
        Answer answer;
        if (search.rows_wanted) answer.rows = store.search(search.query);
        if (search.vendors_wanted) answer.vendors = store.vendors(search.query);
        return answer;
    };
    // The dialog's timer: a dialog closed meanwhile hears nothing more.
    run_in_background(this, PollTimes{20, 50}, std::move(work), [this, search](Outcome<Answer> outcome) {
        searching_ = false;
        ui_.search_button->setEnabled(true);
        // No error gives an empty string; an error with no message gets a generic wording;
        // otherwise the worker's message is used.
        const std::string error = !outcome.error          ? std::string()
                                  : outcome.error->empty() ? std::string("the check history cannot be read")
                                                           : *outcome.error;
        show_answer(search, outcome.value ? &*outcome.value : nullptr, error);
        // If the user moved to the Vendors tab while a row search ran, the stale summary starts
        // here, once searching_ is false again.
        sum_up_vendors();  // the Vendors tab was opened meanwhile
    });
}

void HistoryDialog::sum_up_vendors() {
    if (searching_ || !vendors_stale_ || ui_.tabs->currentWidget() != ui_.vendors) return;
    Search search;
    search.query = last_query_;
    search.rows_wanted = false;
    search.vendors_wanted = true;
    // Cleared before start so that a tab change during this run does not queue a second summary.
    vendors_stale_ = false;
    start(std::move(search));
}

void HistoryDialog::show_answer(const Search& job, const Answer* answer, const std::string& error) {
    // Only the tables this job covers are cleared, so a summary-only run keeps the checked rows
    // shown.
    if (job.vendors_wanted) {
        ui_.vendors->clear();
        vendors_.clear();
    }
    if (job.rows_wanted) {
        ui_.checks->clear();
        rows_.clear();
    }
    // On failure the covered tables stay empty and the status line shows the error instead of
    // counts.
    if (answer == nullptr) {
        ui_.status->setText(to_qstring(error));
        return;
    }
    if (job.vendors_wanted) show_vendors(answer->vendors);
    if (job.rows_wanted) show_rows(answer->rows);
    show_counts();
}

void HistoryDialog::show_rows(const std::vector<HistoryRow>& rows) {
    // rows_ is stored in the same order as the items added below, which keeps open_row's index
    // valid.
    rows_ = rows;
    const ThemeMode mode = current_theme();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows_.size()));
    for (const HistoryRow& r : rows_) {
        auto* item = new QTreeWidgetItem();
        item->setText(TIME, time_text(r.time));
        item->setToolTip(TIME, to_qstring(r.time + "  " + r.host + " (" + r.mode + ")"));
        item->setText(USER, to_qstring(r.user));
        item->setText(DOCUMENT, to_qstring(r.document_no.value_or("")));
        item->setToolTip(DOCUMENT, to_qstring(r.file));
        item->setText(CUSTOMER, to_qstring(r.customer_text()));
        item->setText(VERDICT, r.verdict ? to_qstring(std::string(verdict_word(*r.verdict))) : QString());
        // An ATTENTION verdict uses the text colour of the expired status so it stands out.
        if (r.verdict == Verdict::attention) {
            if (const auto colors = status_colors(Status::expired, mode)) item->setForeground(VERDICT, colors->text);
        }
        item->setText(ITEM, to_qstring(r.row.item_code));
        item->setText(MATERIAL, to_qstring(text::trim(r.row.material_code + " " + r.row.material_description)));
        item->setText(BATCH, to_qstring(r.row.batch_no));
        item->setText(SUPPLIER_BATCH, to_qstring(r.row.supplier_batch_no));
        item->setText(VENDOR, to_qstring(r.row.vendor));
        item->setText(EXPIRY, date_text(r.row.expiry));
        const std::string status(status_word(r.row.status));
        item->setText(STATUS, to_qstring(status));
        if (const auto colors = status_colors(r.row.status, mode)) {
            item->setBackground(STATUS, colors->background);
            item->setForeground(STATUS, colors->text);
        }
        if (r.stamped_copy) {
            item->setText(STAMPED, to_qstring(path_from_utf8(*r.stamped_copy).filename()));
            item->setToolTip(STAMPED, to_qstring(*r.stamped_copy));
        }
        items.push_back(item);
    }
    ui_.checks->addTopLevelItems(items);
    // The last column is left out because the header stretches it to the remaining width.
    for (int c = 0; c + 1 < ui_.checks->columnCount(); ++c) ui_.checks->resizeColumnToContents(c);
}

void HistoryDialog::show_vendors(const std::vector<VendorSummary>& vendors) {
    vendors_ = vendors;
    for (const VendorSummary& v : vendors_) {
        auto* item = new QTreeWidgetItem(ui_.vendors);
        item->setText(0, to_qstring(v.vendor));
        // These five counts go to columns 1 to 5 in this order; column 6 holds the median.
        const std::size_t counts[] = {v.certificates, v.batches, v.expired, v.below_threshold,
                                      v.attention_certificates};
        for (int c = 0; c < 5; ++c) {
            item->setText(c + 1, QString::number(counts[c]));
            item->setTextAlignment(c + 1, Qt::AlignRight | Qt::AlignVCenter);
        }
        // The median has one decimal, so 41.26 days shows as 41.3; with no median the cell stays
        // empty.
        if (v.median_days_left) item->setText(6, QString::number(*v.median_days_left, 'f', 1));
        item->setTextAlignment(6, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int c = 0; c + 1 < ui_.vendors->columnCount(); ++c) ui_.vendors->resizeColumnToContents(c);
}

void HistoryDialog::show_counts() {
    QString text;
    if (rows_.empty()) {
        text = QStringLiteral("No checked batch matches.");
    } else if (rows_.size() >= ROW_LIMIT) {
        text = QStringLiteral("The newest %1 rows; narrow the search or the days for older ones.")
                   .arg(QLocale().toString(static_cast<qulonglong>(ROW_LIMIT)));
    } else {
        text = rows_.size() == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows_.size());
    }
    // The vendor count is shown only when vendors_ belongs to the current query.
    if (!vendors_stale_) {
        text += vendors_.size() == 1 ? QStringLiteral("  \u00b7  1 vendor")
                                     : QStringLiteral("  \u00b7  %1 vendors").arg(vendors_.size());
    }
    ui_.status->setText(text);
}

void HistoryDialog::open_row(int row) {
    // A row index outside rows_, such as -1 for an item not found, does nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    const HistoryRow& r = rows_[static_cast<std::size_t>(row)];
    std::error_code ec;
    // The stamped copy is tried first and the checked file second; filesystem errors land in ec
    // and count as "not a file".
    for (const auto& candidate : {r.stamped_copy, std::optional<std::string>(r.file)}) {
        if (!candidate) continue;
        const std::filesystem::path path = path_from_utf8(*candidate);
        if (std::filesystem::is_regular_file(path, ec)) {
            services_.open_file(path);
            return;
        }
    }
    // Reached only when no candidate is a regular file; the message lists both paths when a
    // stamped copy was recorded.
    prompts_.warning(QStringLiteral("File not found"),
                     QStringLiteral("Neither the stamped copy nor the checked file is there any more:\n%1")
                         .arg(to_qstring(r.stamped_copy ? *r.stamped_copy + "\n" + r.file : r.file)));
}

}  // namespace kestrova::gui
