/*
 * Keeps the PDF paths for the next check in paths_ and mirrors them into a two-column tree,
 * rebuilding every row through refresh after each change. add expands folders into the PDFs
 * directly inside them, skips paths already listed and reports the count of new files with a
 * folder; remove_selected and clear shrink the list. Each of these emits filesChanged when it
 * changes or names something. Row i of the tree always shows paths_[i], and activation and removal
 * depend on that match. While the list is empty, a centred hint label sits over the viewport, and
 * the event filter centres it again whenever the viewport is resized.
 */
#include "gui/window/files_card.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "core/common/paths.hpp"
#include "gui/to_qstring.hpp"
#include "gui/window/window_actions.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

// Only the name is checked, without regard to case, so "a.PDF" counts. The file may be missing or
// may hold anything. The unsigned char parameter keeps tolower defined for bytes above 127.
bool is_pdf_name(const std::filesystem::path& path) {
    std::string suffix = path.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".pdf";
}

// On Windows "C:\A.pdf" and "c:\a.pdf" match. Elsewhere the comparison is element by element and
// exact, so "dir/./a.pdf" and "dir/a.pdf" count as two files.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef _WIN32
    return QString::fromStdWString(a.native()).compare(QString::fromStdWString(b.native()),
                                                       Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// The PDFs directly inside a folder, in name order.
std::vector<std::filesystem::path> pdfs_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // The error_code form makes a missing or unreadable folder yield an empty list instead of
    // throwing; an error partway through stops the loop and keeps what was found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // Subfolders are skipped, never descended into. An entry whose type cannot be read does
        // not count as a folder, so it is kept when its name ends in .pdf.
        if (it->is_directory(type_ec)) continue;
        if (is_pdf_name(it->path())) found.push_back(it->path());
    }
    // The sort uses the file name only. Off Windows it is byte order, so "B.pdf" comes before
    // "a.pdf".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
#ifdef _WIN32
        return QString::fromStdWString(a.filename().native())
                   .compare(QString::fromStdWString(b.filename().native()), Qt::CaseInsensitive) < 0;
#else
        return a.filename().native() < b.filename().native();
#endif
    });
    return found;
}

}  // namespace

FilesCard::FilesCard(QAction* open, QAction* remove, QAction* clear, QWidget* parent)
    : QGroupBox(QStringLiteral("Files"), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(6);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(0);
    count_ = new QLabel(QStringLiteral("No files selected"), this);
    set_style_word(count_, "secondary");
    controls->addWidget(action_button(open, "primary", this));
    controls->addSpacing(6);
    controls->addWidget(action_button(remove, "outline-secondary", this));
    controls->addSpacing(6);
    controls->addWidget(action_button(clear, "outline-secondary", this));
    controls->addStretch(1);
    controls->addWidget(count_);
    layout->addLayout(controls);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("file_list"));
    list_->setAccessibleName(QStringLiteral("Files to check"));
    list_->setAccessibleDescription(
        QStringLiteral("The CoC PDFs the next check reads; Delete removes the selected ones"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Folder")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformRowHeights(true);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    list_->header()->setMinimumSectionSize(px(80, this));
    list_->header()->resizeSection(0, px(200, this));
    list_->header()->resizeSection(1, px(200, this));
    set_style_word(list_->verticalScrollBar(), "round");
    set_style_word(list_->horizontalScrollBar(), "round");
    // Three rows high: the heading, three rows and the frame.
    const int row_height = list_->fontMetrics().height() + 6;
    // Four row heights (the heading and three rows) plus 10 for the frame: with a font height of
    // 14, each row is 20 and the list is 90 pixels high.
    list_->setFixedHeight(row_height * 4 + 10);
    layout->addWidget(list_);

    // The hint is a child of the viewport so that it paints over the rows; it lets mouse events
    // through so clicks and drops still reach the list.
    hint_ = new QLabel(QStringLiteral("Drop CoC PDFs here\nor click Open CoC PDF"), list_->viewport());
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    set_style_word(hint_, "secondary");
    list_->viewport()->installEventFilter(this);

    // Maps the tree row back to paths_. A null item (no current item) or a row outside paths_
    // emits nothing.
    auto activate = [this](QTreeWidgetItem* item) {
        const int row = item != nullptr ? list_->indexOfTopLevelItem(item) : -1;
        if (row >= 0 && static_cast<std::size_t>(row) < paths_.size()) {
            emit fileActivated(paths_[static_cast<std::size_t>(row)]);
        }
    };
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [activate](QTreeWidgetItem* item, int) { activate(item); });
    auto* open_key = new QShortcut(QKeySequence(Qt::Key_Return), list_);
    // WidgetShortcut limits Return to the list having focus, so Return in other widgets keeps its
    // own meaning.
    open_key->setContext(Qt::WidgetShortcut);
    connect(open_key, &QShortcut::activated, this, [this, activate] { activate(list_->currentItem()); });
    // Delete runs the Remove command, so it rests while Remove does.
    auto* remove_key = new QShortcut(QKeySequence(Qt::Key_Delete), list_);
    remove_key->setContext(Qt::WidgetShortcut);
    connect(remove_key, &QShortcut::activated, remove, &QAction::trigger);

    // The stripe colour depends on the theme, so the rows are recoloured whenever the theme
    // changes.
    connect(&theme_notifier(), &ThemeNotifier::themeChanged, this, [this](ThemeMode mode) { restyle(mode); });
    refresh();
}

FilesCard::Added FilesCard::add(const QStringList& names) {
    std::vector<std::filesystem::path> candidates;
    for (const QString& name : names) {
        const std::filesystem::path path = path_from_utf8(name.toStdString());
        std::error_code ec;
        // On error is_directory is false and the name falls through to the PDF test, so a missing
        // "x.pdf" is still listed: existence is never checked here.
        if (std::filesystem::is_directory(path, ec)) {
            for (auto& pdf : pdfs_in(path)) candidates.push_back(std::move(pdf));
        } else if (is_pdf_name(path)) {
            candidates.push_back(path);
        }
    }
    Added result;
    // Nothing usable was named: no refresh, no signal, and folder stays absent.
    if (candidates.empty()) return result;
    for (const auto& candidate : candidates) {
        // paths_ grows inside this loop, so a file named twice in one call, or reached both
        // directly and through its folder, is added once.
        const bool listed = std::any_of(paths_.begin(), paths_.end(),
                                        [&](const auto& p) { return same_path(p, candidate); });
        if (!listed) {
            paths_.push_back(candidate);
            ++result.added;
        }
    }
    // The folder comes from the first candidate even when that file was already listed. Adding a
    // folder whose PDFs are all listed gives added = 0 with a folder set, and filesChanged still
    // fires.
    result.folder = candidates.front().parent_path();
    refresh();
    emit filesChanged();
    return result;
}

void FilesCard::remove_selected() {
    if (list_->selectedItems().isEmpty()) return;
    std::vector<std::filesystem::path> kept;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        // Relies on tree row i showing paths_[i]. The kept files stay in their order.
        if (!list_->topLevelItem(i)->isSelected()) kept.push_back(paths_[static_cast<std::size_t>(i)]);
    }
    paths_ = std::move(kept);
    refresh();
    emit filesChanged();
}

void FilesCard::clear() {
    if (paths_.empty()) return;
    paths_.clear();
    refresh();
    emit filesChanged();
}

void FilesCard::refresh() {
    // Every item is rebuilt, so any selection in the list is lost after each change.
    list_->clear();
    QList<QTreeWidgetItem*> items;
    for (const auto& path : paths_) {
        auto* item = new QTreeWidgetItem({to_qstring(path.filename()), to_qstring(path.parent_path())});
        item->setToolTip(0, to_qstring(path));
        item->setToolTip(1, to_qstring(path.parent_path()));
        items.append(item);
    }
    list_->addTopLevelItems(items);
    // Runs after the items exist, since it colours them one by one.
    restyle(current_theme());
    const auto n = paths_.size();
    // For example, 1 file gives "1 file selected" and 3 give "3 files selected".
    count_->setText(n == 0 ? QStringLiteral("No files selected")
                           : QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("file selected")
                                                                       : QStringLiteral("files selected")));
    hint_->setVisible(n == 0);
    place_hint();
}

void FilesCard::restyle(ThemeMode mode) {
    // A handful of rows: every second one carries its stripe itself.
    const QColor stripe = stripe_color(mode);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Rows 1, 3, 5 and so on get the stripe and a "stripe" marker on column 1. Rows 0, 2, 4
        // are reset to the default brush, so a theme change leaves no stale colour.
        const bool striped = i % 2 == 1;
        item->setData(1, Qt::UserRole, striped ? QStringLiteral("stripe") : QString());
        for (int c = 0; c < 2; ++c) item->setBackground(c, striped ? QBrush(stripe) : QBrush());
    }
}

void FilesCard::place_hint() {
    QWidget* area = list_->viewport();
    hint_->adjustSize();
    // Integer centring; when the viewport is smaller than the hint, the offsets go negative and
    // the hint is clipped.
    hint_->move((area->width() - hint_->width()) / 2, (area->height() - hint_->height()) / 2);
}

void FilesCard::set_drop_highlight(bool on) { set_style_word(hint_, on ? "primary" : "secondary"); }

bool FilesCard::eventFilter(QObject* watched, QEvent* event) {
    // Only viewport resizes are acted on; every event still goes on to the base filter.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) place_hint();
    return QGroupBox::eventFilter(watched, event);
}

}  // namespace kestrova::gui
