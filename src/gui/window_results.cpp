// The Results card: the two-level table, its filter, the flagged-only switch,
// sorting, the rows label and the verdict bar.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "core/common/paths.hpp"
#include "gui/icons.hpp"
#include "gui/results_model.hpp"
#include "gui/results_view.hpp"
#include "gui/theme.hpp"
#include "gui/toggle_switch.hpp"
#include "gui/window.hpp"

namespace kestrova::gui {

namespace {

// Builds a QString from a std::string whose bytes are taken as UTF-8.
QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Returns indices into rows, not copies: the rows that pass the flagged-only switch and the text
// filter, in pipeline order, then stable-sorted by sort_column when one is set.
std::vector<std::size_t> visible_rows(const std::vector<ResultRow>& rows, const QString& filter,
                                      bool flagged_only, const std::optional<std::string>& sort_column,
                                      bool descending) {
    // Leading and trailing blanks are dropped and case is ignored, so a filter of only spaces
    // keeps every row.
    const QString needle = filter.trimmed().toLower();
    std::vector<std::size_t> kept;
    kept.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = rows[i];
        // The flagged-only switch removes exactly the rows whose status is ok; every other status
        // stays.
        if (flagged_only && row.status == Status::ok) continue;
        if (!needle.isEmpty()) {
            // Cells 5 and 6 are left out of the text searched; cell 7 is the status word.
            const auto cells = row_cells(row);
            // Item, serial, material, batch, vendor and status; not the dates.
            const QString haystack = (qs(cells[0]) + QLatin1Char(' ') + qs(cells[1]) + QLatin1Char(' ') +
                                      qs(cells[2]) + QLatin1Char(' ') + qs(cells[3]) + QLatin1Char(' ') +
                                      qs(cells[4]) + QLatin1Char(' ') + qs(cells[7]))
                                         .toLower();
            // A plain substring match on lower-cased text, so " Batch7 " becomes "batch7" and also
            // matches a batch cell holding "BATCH77".
            if (!haystack.contains(needle)) continue;
        }
        kept.push_back(i);
    }
    // Without a sort column the kept indices stay in the rows' own order.
    if (!sort_column) return kept;

    const std::string& key = *sort_column;
    // Ascending order with rows lacking a date or number last; descending
    // reverses that whole order, keeping equal rows in the pipeline's order.
    auto less = [&](std::size_t a, std::size_t b) {
        const ResultRow& x = rows[a];
        const ResultRow& y = rows[b];
        if (key == "expiry") {
            // When only one row has an expiry date, that row sorts first; when neither has one,
            // both compare equal and keep their order.
            if (x.expiry_date.has_value() != y.expiry_date.has_value()) return x.expiry_date.has_value();
            return x.expiry_date && *x.expiry_date < *y.expiry_date;
        }
        if (key == "days") {
            // Example with days_left -2, none and 5: ascending gives -2, 5, none; descending gives
            // none, 5, -2.
            if (x.days_left.has_value() != y.days_left.has_value()) return x.days_left.has_value();
            return x.days_left && *x.days_left < *y.days_left;
        }
        // Any other key compares lower-cased cell text; an unknown key gives two empty strings, so
        // no row moves.
        return sort_text(x, key) < sort_text(y, key);
    };
    if (descending) {
        // Swapping the arguments turns the comparison around while the stable sort still keeps
        // equal rows in their earlier order.
        std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
    } else {
        std::stable_sort(kept.begin(), kept.end(), less);
    }
    return kept;
}

// Maps a column key to the same position in row_cells, so "vendor" reads cell 4; the result is
// lower-cased, and an unknown key returns an empty string.
QString sort_text(const ResultRow& row, const std::string& key) {
    static const char* const keys[] = {"item", "serial", "material", "batch", "vendor", "expiry", "days", "status"};
    const auto cells = row_cells(row);
    for (std::size_t i = 0; i < 8; ++i) {
        if (key == keys[i]) return qs(cells[i]).toLower();
    }
    return {};
}

// Creates the filter bar, the results tree and its header, and connects their signals; it must run
// before refresh_results or update_search_hint, which read the widgets stored in ui_.
void KestrovaApp::build_results_card(QGroupBox* card) {
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(6);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(0);
    auto* filter_label = new QLabel(card);
    filter_label->setText(QStringLiteral("Filter rows"));
    auto* funnel = new QLabel(card);
    funnel->setPixmap(icon_pixmap("funnel", style_color("secondary", current_theme()), 16));
    funnel->setProperty("bsIconLabel", QStringLiteral("funnel"));
    bar->addWidget(funnel);
    bar->addSpacing(4);
    bar->addWidget(filter_label);
    bar->addSpacing(6);

    ui_.filter = new QLineEdit(card);
    // Room for about thirty average characters plus 20 pixels for the frame and margins.
    ui_.filter->setFixedWidth(ui_.filter->fontMetrics().averageCharWidth() * 30 + 20);
    ui_.filter->setToolTip(QStringLiteral(
        "Show only rows containing this text: item, serial, material, batch, vendor or status (Ctrl+F)"));
    // Events of the line edit pass through this window's eventFilter before reaching the edit.
    ui_.filter->installEventFilter(this);
    bar->addWidget(ui_.filter);
    // The hint is a child label of the line edit itself; update_search_hint decides when it shows
    // and where it sits.
    ui_.filter_placeholder = new QLabel(QStringLiteral("item, serial, batch, vendor\u2026"), ui_.filter);
    set_style_word(ui_.filter_placeholder, "secondary");
    ui_.filter_placeholder->setCursor(Qt::IBeamCursor);
    ui_.filter_placeholder->installEventFilter(this);

    ui_.filter_clear = new QPushButton(card);
    set_style_word(ui_.filter_clear, "link-secondary");
    set_button_icon(ui_.filter_clear, "x-lg");
    ui_.filter_clear->setToolTip(QStringLiteral("Clear the filter"));
    ui_.filter_clear->setCursor(Qt::PointingHandCursor);
    // Hidden until the filter holds text; update_search_hint shows it.
    ui_.filter_clear->setVisible(false);
    bar->addWidget(ui_.filter_clear);
    bar->addSpacing(16);

    ui_.flagged_only = new ToggleSwitch(QStringLiteral("Show flagged only"), card);
    ui_.flagged_only->setToolTip(QStringLiteral("Hide OK rows; keep EXPIRED and BELOW_THRESHOLD"));
    // The switch starts in the state kept in the settings.
    ui_.flagged_only->setChecked(settings_.flagged_only);
    bar->addWidget(ui_.flagged_only);
    bar->addStretch(1);
    ui_.rows_label = new QLabel(card);
    set_style_word(ui_.rows_label, "secondary");
    bar->addWidget(ui_.rows_label);
    layout->addLayout(bar);

    // The model's parent is the window, which therefore owns it.
    ui_.results_model = new ResultsModel(this);
    ui_.results = new ResultsView(card);
    ui_.results->setModel(ui_.results_model);
    ui_.results->setUniformRowHeights(true);
    // The file level is drawn without arrows or indentation and the user cannot collapse or expand
    // it.
    ui_.results->setItemsExpandable(false);
    ui_.results->setRootIsDecorated(false);
    ui_.results->setIndentation(0);
    ui_.results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui_.results->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui_.results->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui_.results->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    set_style_word(ui_.results->verticalScrollBar(), "round");
    set_style_word(ui_.results->horizontalScrollBar(), "round");
    QHeaderView* header = ui_.results->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(px(40));
    // Section 0 is the File column, 150 logical pixels wide; sections 1 to RESULTS_COLUMN_COUNT
    // follow RESULTS_COLUMNS shifted by one.
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->resizeSection(0, px(150));
    for (int i = 0; i < RESULTS_COLUMN_COUNT; ++i) {
        const ResultsColumn& column = RESULTS_COLUMNS[static_cast<std::size_t>(i)];
        header->setSectionResizeMode(i + 1, column.stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
        // Each column starts at its scaled width, or wider when the heading text needs more.
        header->resizeSection(i + 1, std::max(px(column.width), header->sectionSizeHint(i + 1)));
    }
    layout->addWidget(ui_.results, 1);

    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // A click on the File column (section 0) does not sort; section s sorts by
        // RESULTS_COLUMNS[s - 1].
        if (section >= 1 && section <= RESULTS_COLUMN_COUNT) {
            on_sort(RESULTS_COLUMNS[static_cast<std::size_t>(section) - 1].key);
        }
    });
    connect(ui_.results, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { on_results_double_click(index); });
    connect(ui_.filter, &QLineEdit::textChanged, this, [this] { on_search_changed(); });
    // Clearing emits textChanged, which refreshes the table; focus then returns to the filter for
    // new input.
    connect(ui_.filter_clear, &QPushButton::clicked, this, [this] {
        ui_.filter->clear();
        ui_.filter->setFocus(Qt::OtherFocusReason);
    });
    connect(ui_.flagged_only, &QCheckBox::toggled, this, [this] { refresh_results(); });
    // With a widget context, Escape clears the filter only while the line edit has focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), ui_.filter);
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, ui_.filter, &QLineEdit::clear);
    // Puts the hint label and the clear button into their starting state for an empty filter.
    update_search_hint();
}

// Rebuilds the whole model from checks_: each check becomes a file node, and under it come its
// visible rows in filter and sort order, with the counts for the rows label gathered in the same
// pass.
void KestrovaApp::refresh_results(bool fit_columns) {
    std::vector<ResultsModel::FileNode> files;
    files.reserve(checks_.size());
    std::size_t shown = 0;
    std::size_t flagged = 0;
    const QString filter = ui_.filter->text();
    const bool flagged_only = ui_.flagged_only->isChecked();
    for (const FileCheck& check : checks_) {
        ResultsModel::FileNode file;
        file.path = check.path;
        file.node.tag = QStringLiteral("file");
        // The file's name goes in column 0, with "(ERROR)" added when the check failed.
        file.node.cells[0] = qs(path_to_utf8(check.path.filename())) +
                             (check.ok() ? QString() : QStringLiteral("  (ERROR)"));
        // A check that is not ok must carry an error text, because it is dereferenced here without
        // a test.
        file.node.cells[3] = check.ok() ? qs(check.customer_text()) : qs(*check.error);
        const auto order = visible_rows(check.rows, filter, flagged_only, sort_column_, sort_descending_);
        file.rows.reserve(order.size());
        for (std::size_t position = 0; position < order.size(); ++position) {
            const ResultRow& row = check.rows[order[position]];
            ResultsModel::Node node;
            const auto cells = row_cells(row);
            // Cell c of the row goes into column c + 1, as column 0 belongs to the File column.
            for (std::size_t c = 0; c < cells.size(); ++c) node.cells[c + 1] = qs(cells[c]);
            if (row.status != Status::ok) {
                node.tag = qs(std::string(status_word(row.status)));
                ++flagged;
            } else if (position % 2 == 1) {
                node.tag = QStringLiteral("stripe");
            }
            file.rows.push_back(std::move(node));
        }
        // Counts cover only rows that pass the filter: two files showing 3 and 4 rows, two of them
        // not ok, read "7 rows shown · 2 flagged".
        shown += order.size();
        files.push_back(std::move(file));
    }
    // Painting is paused while the model's contents are swapped.
    ui_.results->setUpdatesEnabled(false);
    ui_.results_model->set_files(std::move(files));
    ui_.results->setUpdatesEnabled(true);
    if (fit_columns) fit_result_columns();
    ui_.results->setUpdatesEnabled(true);
    // With no checks the label is left blank instead of showing zero counts.
    ui_.rows_label->setText(checks_.empty() ? QString()
                                            : QStringLiteral("%1 rows shown  \u00b7  %2 flagged")
                                                  .arg(shown)
                                                  .arg(flagged));
}

void KestrovaApp::fit_result_columns() {
    // The fixed columns grow to what they show (never shrink below their
    // starting width), so numbers, serials and batch numbers are not cut.
    QHeaderView* header = ui_.results->header();
    for (int i = 0; i < RESULTS_COLUMN_COUNT; ++i) {
        const ResultsColumn& column = RESULTS_COLUMNS[static_cast<std::size_t>(i)];
        if (column.stretch) continue;
        const int before = header->sectionSize(i + 1);
        ui_.results->resizeColumnToContents(i + 1);
        // At 96 dpi, content measuring 300 gives min(306, 260) = 260; content of 50 in a section
        // that was 80 gives max(80, 56) = 80.
        const int fitted = std::min(header->sectionSize(i + 1) + px(6), px(260));
        header->resizeSection(i + 1, std::max(before, fitted));
    }
}

// A click on the current column flips the direction; a click on a new column starts ascending, so
// two clicks on one column sort it descending.
void KestrovaApp::on_sort(const std::string& column) {
    if (sort_column_ == column) {
        sort_descending_ = !sort_descending_;
    } else {
        sort_column_ = column;
        sort_descending_ = false;
    }
    // One slot more than RESULTS_COLUMNS, for the File heading.
    std::array<QString, RESULTS_COLUMN_COUNT + 1> headings;
    headings[0] = QStringLiteral("File");
    for (std::size_t i = 0; i < RESULTS_COLUMNS.size(); ++i) {
        headings[i + 1] = QString::fromUtf8(RESULTS_COLUMNS[i].heading);
        // Every heading is rebuilt from its plain text, so the arrow of the previous sort column
        // disappears and only the clicked column gets one.
        if (column == RESULTS_COLUMNS[i].key) {
            headings[i + 1] += sort_descending_ ? QStringLiteral("  \u25bc") : QStringLiteral("  \u25b2");
        }
    }
    ui_.results_model->set_headings(headings);
    refresh_results();
}

void KestrovaApp::on_results_double_click(const QModelIndex& index) {
    // A double click on any cell is first moved to column 0 of the same row, and the model gives
    // the path for that index.
    const QModelIndex first = index.sibling(index.row(), 0);
    const std::filesystem::path path = ui_.results_model->path_of(first);
    std::error_code ec;
    // Passing an error_code keeps exists from throwing, and an error counts as a missing file, so
    // nothing opens for an empty, vanished or unreadable path.
    if (!path.empty() && std::filesystem::exists(path, ec)) prompts_.open_file(path);
}

void KestrovaApp::on_search_changed() {
    // The hint and clear button are updated first, then the table is rebuilt for the new text.
    update_search_hint();
    refresh_results();
}

void KestrovaApp::update_search_hint() {
    const bool has_text = !ui_.filter->text().isEmpty();
    // The hint shows only while the filter is both empty and unfocused; the clear button shows
    // whenever there is text.
    ui_.filter_placeholder->setVisible(!has_text && !ui_.filter->hasFocus());
    ui_.filter_clear->setVisible(has_text);
    ui_.filter_placeholder->adjustSize();
    // Centred vertically 8 logical pixels from the left: a 28-pixel edit with a 16-pixel label
    // puts it at y = 6.
    ui_.filter_placeholder->move(px(8), (ui_.filter->height() - ui_.filter_placeholder->height()) / 2);
}

void KestrovaApp::update_summary() {
    // When no check could be read, a neutral message replaces the summary.
    const bool readable = std::any_of(checks_.begin(), checks_.end(), [](const FileCheck& c) { return c.ok(); });
    if (!readable) {
        ui_.verdict_bar->setText(QStringLiteral("No readable results."));
        set_style_word(ui_.verdict_bar, "secondary");
        return;
    }
    const Summary summary = summarize(checks_);
    ui_.verdict_bar->setText(qs(summary.text()));
    // A passing verdict is styled as success; any other verdict is styled as danger.
    set_style_word(ui_.verdict_bar, summary.verdict == Verdict::pass ? "success" : "danger");
}

// Empties the checks, so refresh_results clears the table and blanks the rows label; then the
// verdict bar goes back to idle and the stamp action is disabled.
void KestrovaApp::reset_results() {
    checks_.clear();
    refresh_results();
    ui_.verdict_bar->setText(QString::fromUtf8(IDLE_TEXT));
    set_style_word(ui_.verdict_bar, "secondary");
    ui_.apply_stamp->setEnabled(false);
}

}  // namespace kestrova::gui
