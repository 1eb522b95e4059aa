/*
 * Builds the filter bar and the results view, keeps the last check's FileCheck list, and turns it
 * into ResultsModel nodes whenever the checks, filter text, flagged switch or sort change. Each
 * change goes through refill, which runs visible_rows per file, copies the kept rows' cells into
 * model nodes, counts shown and flagged rows and replaces the model's contents whole. restyle
 * rebuilds the model's Look on theme changes, and fit_columns widens fixed columns only when a new
 * set of checks arrives.
 */
#include "gui/window/results_table.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "core/common/paths.hpp"
#include "gui/style/fonts.hpp"
#include "gui/style/icons.hpp"
#include "gui/to_qstring.hpp"
#include "gui/widgets/toggle_switch.hpp"
#include "gui/window/results_model.hpp"
#include "gui/window/results_rows.hpp"
#include "gui/window/results_view.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {

ResultsTable::ResultsTable(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(0);
    funnel_ = new QLabel(this);
    auto* filter_label = new QLabel(QStringLiteral("Filter rows"), this);
    bar->addWidget(funnel_);
    bar->addSpacing(4);
    bar->addWidget(filter_label);
    bar->addSpacing(6);

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("filter"));
    // Wide enough for about 30 average characters plus 20 pixels of margin.
    filter_->setFixedWidth(filter_->fontMetrics().averageCharWidth() * 30 + 20);
    filter_->setPlaceholderText(QStringLiteral("item, serial, batch, vendor\u2026"));
    filter_->setClearButtonEnabled(true);
    filter_->setToolTip(QStringLiteral(
        "Show only rows containing this text: item, serial, material, batch, vendor or status (Ctrl+F)"));
    filter_->setAccessibleName(QStringLiteral("Filter rows"));
    filter_->setAccessibleDescription(
        QStringLiteral("Shows only rows containing this text: item, serial, material, batch, vendor or status"));
    filter_label->setBuddy(filter_);
    bar->addWidget(filter_);
    bar->addSpacing(16);

    flagged_ = new ToggleSwitch(QStringLiteral("Show flagged only"), this);
    flagged_->setObjectName(QStringLiteral("flagged_only"));
    flagged_->setToolTip(QStringLiteral("Hide OK rows; keep EXPIRED and BELOW_THRESHOLD"));
    flagged_->setAccessibleDescription(flagged_->toolTip());
    bar->addWidget(flagged_);
    bar->addStretch(1);
    rows_label_ = new QLabel(this);
    set_style_word(rows_label_, "secondary");
    bar->addWidget(rows_label_);
    layout->addLayout(bar);

    model_ = new ResultsModel(this);
    view_ = new ResultsView(this);
    view_->setObjectName(QStringLiteral("results"));
    view_->setAccessibleName(QStringLiteral("Results"));
    view_->setAccessibleDescription(
        QStringLiteral("Each checked file followed by its batches and items with their expiry status"));
    view_->setModel(model_);
    // Uniform heights spare the view from measuring each row, which matters with thousands of
    // rows; expanding, the root decoration and indentation are off because the model is flat.
    view_->setUniformRowHeights(true);
    view_->setItemsExpandable(false);
    view_->setRootIsDecorated(false);
    view_->setIndentation(0);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    set_style_word(view_->verticalScrollBar(), "round");
    set_style_word(view_->horizontalScrollBar(), "round");
    QHeaderView* header = view_->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(px(40, this));
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->resizeSection(0, px(150, this));
    for (const ResultColumnSpec& spec : RESULT_COLUMNS) {
        const int section = ResultsModel::section_of(spec.column);
        header->setSectionResizeMode(section, spec.stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
        // Each column starts at its spec width or the heading's size hint, whichever is larger, so
        // headings are not cut.
        header->resizeSection(section, std::max(px(spec.width, this), header->sectionSizeHint(section)));
    }
    layout->addWidget(view_, 1);

    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // Section 0 (File) does not sort; other sections map to RESULT_COLUMNS[section - 1].
        if (section >= 1 && section < ResultsModel::COLUMN_COUNT) {
            sort_by(RESULT_COLUMNS[static_cast<std::size_t>(section) - 1].column);
        }
    });
    auto activate = [this](const QModelIndex& index) {
        // path_of answers only for file nodes; a row under a file or an invalid current index
        // gives an empty path, so nothing is emitted.
        const std::filesystem::path path = model_->path_of(index.sibling(index.row(), 0));
        if (!path.empty()) emit fileActivated(path);
    };
    connect(view_, &QTreeView::doubleClicked, this, activate);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* open = new QShortcut(QKeySequence(key), view_);
        // WidgetShortcut makes Return and Enter open files only while the view has focus.
        open->setContext(Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, [this, activate] { activate(view_->currentIndex()); });
    }
    // Filter and switch changes refill without refitting, so column widths stay as they are.
    connect(filter_, &QLineEdit::textChanged, this, [this] { refill(false); });
    connect(flagged_, &QCheckBox::toggled, this, [this] { refill(false); });
    // Escape clears the filter only while the filter field has focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), filter_);
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, filter_, &QLineEdit::clear);

    connect(&theme_notifier(), &ThemeNotifier::themeChanged, this, [this](ThemeMode mode) { restyle(mode); });
    restyle(current_theme());
    // Fills the still empty table once, so the rows label starts blank.
    refill(false);
}

void ResultsTable::show_checks(std::vector<FileCheck> checks) {
    checks_ = std::move(checks);
    // New results refit the fixed columns to their texts; this is the only caller passing true.
    refill(true);
}

void ResultsTable::clear() {
    checks_.clear();
    refill(false);
}

bool ResultsTable::flagged_only() const { return flagged_->isChecked(); }
void ResultsTable::set_flagged_only(bool on) { flagged_->setChecked(on); }

void ResultsTable::focus_filter() {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

void ResultsTable::sort_by(ResultColumn column) {
    // Clicking the sorted column flips its direction; a new column always starts ascending.
    if (sort_column_ == column) {
        sort_descending_ = !sort_descending_;
    } else {
        sort_column_ = column;
        sort_descending_ = false;
    }
    model_->set_sort_mark(sort_column_, sort_descending_);
    refill(false);
}

void ResultsTable::refill(bool fit) {
    std::vector<ResultsModel::FileNode> files;
    files.reserve(checks_.size());
    std::size_t shown = 0;
    std::size_t flagged = 0;
    const QString filter = filter_->text();
    const bool flagged_only = flagged_->isChecked();
    for (const FileCheck& check : checks_) {
        ResultsModel::FileNode file;
        file.path = check.path;
        file.error = !check.ok();
        file.name = to_qstring(check.path.filename()) + (file.error ? QStringLiteral("  (ERROR)") : QString());
        // A failed file shows its error text as detail, a good one its customer line.
        file.detail = file.error ? to_qstring(*check.error) : to_qstring(check.customer_text());
        const auto order = visible_rows(check.rows, filter, flagged_only, sort_column_, sort_descending_);
        file.rows.reserve(order.size());
        for (std::size_t position = 0; position < order.size(); ++position) {
            const ResultRow& row = check.rows[order[position]];
            ResultsModel::Row node;
            const auto cells = row_cells(row);
            for (std::size_t c = 0; c < cells.size(); ++c) node.cells[c] = to_qstring(cells[c]);
            node.status = row.status;
            // Flagged rows are counted only when shown. Striping goes by position among the kept
            // rows and only on OK rows, e.g. OK rows at positions 1 and 3 are striped, a flagged
            // row at 5 is not.
            if (row.status != Status::ok) {
                ++flagged;
            } else {
                node.striped = position % 2 == 1;
            }
            file.rows.push_back(std::move(node));
        }
        shown += order.size();
        files.push_back(std::move(file));
    }
    // Updates are paused around the reset and the column fitting so the view repaints once.
    view_->setUpdatesEnabled(false);
    model_->set_files(std::move(files));
    if (fit) fit_columns();
    view_->setUpdatesEnabled(true);
    // With no checks the label is blank instead of reading 0 rows shown.
    rows_label_->setText(checks_.empty() ? QString()
                                         : QStringLiteral("%1 rows shown  \u00b7  %2 flagged").arg(shown).arg(flagged));
    emit countsChanged(shown, flagged);
}

void ResultsTable::fit_columns() {
    // The fixed columns grow to what they show (never shrink below their
    // starting width), so numbers, serials and batch numbers are not cut.
    QHeaderView* header = view_->header();
    for (const ResultColumnSpec& spec : RESULT_COLUMNS) {
        if (spec.stretch) continue;
        const int section = ResultsModel::section_of(spec.column);
        const int before = header->sectionSize(section);
        view_->resizeColumnToContents(section);
        // Content width plus 6 pixels of slack, capped at 260 so one long value cannot take the
        // table; the max below keeps a column from ever shrinking.
        const int fitted = std::min(header->sectionSize(section) + px(6, this), px(260, this));
        header->resizeSection(section, std::max(before, fitted));
    }
}

void ResultsTable::restyle(ThemeMode mode) {
    ResultsModel::Look look;
    // Only expired and below-threshold get colours, and only when status_colors returns some; ok
    // slots stay empty, so OK rows fall back to striping.
    for (const Status status : {Status::expired, Status::below_threshold}) {
        if (const auto colors = status_colors(status, mode)) {
            look.status_background[static_cast<std::size_t>(status)] = colors->background;
            look.status_text[static_cast<std::size_t>(status)] = colors->text;
        }
    }
    look.stripe = stripe_color(mode);
    look.file_font = app_fonts().bold;
    model_->set_look(std::move(look));
    funnel_->setPixmap(icon_pixmap("funnel", style_color("secondary", mode), 16));
    // File nodes are painted by ResultsView from the theme directly, so the viewport is repainted
    // as well as the model's cells.
    view_->viewport()->update();
}

}  // namespace kestrova::gui
