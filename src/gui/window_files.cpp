// The Files card: the list of PDFs the next check reads.
#include <QDir>
#include <QGroupBox>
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
#include "gui/icons.hpp"
#include "gui/theme.hpp"
#include "gui/window.hpp"

namespace kestrova::gui {
namespace {

// The extension is lowercased before comparing, so "a.PDF" and "a.Pdf" match, while "a.pdfx" and a
// name without an extension do not.
bool is_pdf_name(const std::filesystem::path& path) {
    std::string suffix = path.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".pdf";
}

// Paths are the same as the platform compares them: without regard to letter
// case on Windows, exactly elsewhere. They are neither resolved nor made
// absolute.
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
    // Not recursive. Iteration stops at the first error and returns what was found so far. An
    // entry whose type cannot be read counts as not a directory, so it is kept if it is named
    // .pdf.
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        if (is_pdf_name(it->path())) found.push_back(it->path());
    }
    // Sorted by file name only: without regard to case on Windows, by native string elsewhere,
    // where "B.pdf" comes before "a.pdf".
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

QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path_to_utf8(path)); }

}  // namespace

// Builds a row of controls with a count label, a two-column list of file and folder, and a drop
// hint floating in the list's viewport. Every button and the Delete key route into the add, remove
// and clear handlers.
void KestrovaApp::build_files_card(QGroupBox* card) {
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 6, 10, 8);
    layout->setSpacing(6);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(0);
    ui_.open_button = new QPushButton(QStringLiteral("Open CoC PDF"), card);
    set_style_word(ui_.open_button, "primary");
    set_button_icon(ui_.open_button, "folder2-open");
    ui_.open_button->setToolTip(QStringLiteral("Select one or more CoC PDF files (Ctrl+O)"));
    ui_.remove_button = new QPushButton(QStringLiteral("Remove"), card);
    set_style_word(ui_.remove_button, "outline-secondary");
    set_button_icon(ui_.remove_button, "dash-circle");
    ui_.clear_button = new QPushButton(QStringLiteral("Clear"), card);
    set_style_word(ui_.clear_button, "outline-secondary");
    set_button_icon(ui_.clear_button, "trash");
    ui_.files_count = new QLabel(QStringLiteral("No files selected"), card);
    set_style_word(ui_.files_count, "secondary");
    controls->addWidget(ui_.open_button);
    controls->addSpacing(6);
    controls->addWidget(ui_.remove_button);
    controls->addSpacing(6);
    controls->addWidget(ui_.clear_button);
    controls->addStretch(1);
    controls->addWidget(ui_.files_count);
    layout->addLayout(controls);

    ui_.file_list = new QTreeWidget(card);
    ui_.file_list->setColumnCount(2);
    ui_.file_list->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Folder")});
    ui_.file_list->setRootIsDecorated(false);
    // Extended selection lets Remove and Delete act on several rows at once.
    ui_.file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui_.file_list->setUniformRowHeights(true);
    ui_.file_list->header()->setStretchLastSection(false);
    ui_.file_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    ui_.file_list->header()->setMinimumSectionSize(px(80));
    ui_.file_list->header()->resizeSection(0, px(200));
    ui_.file_list->header()->resizeSection(1, px(200));
    set_style_word(ui_.file_list->verticalScrollBar(), "round");
    set_style_word(ui_.file_list->horizontalScrollBar(), "round");
    // Three rows high: the heading, three rows and the frame.
    const int row_height = ui_.file_list->fontMetrics().height() + 6;
    // For example, a font 14 px high gives 20 px rows and a list 20 × 4 + 10 = 90 px high.
    ui_.file_list->setFixedHeight(row_height * 4 + 10);
    layout->addWidget(ui_.file_list);

    ui_.drop_hint = new QLabel(QStringLiteral("Drop CoC PDFs here\nor click Open CoC PDF"),
                               ui_.file_list->viewport());
    ui_.drop_hint->setAlignment(Qt::AlignCenter);
    // The hint lets mouse events through, so clicks still reach the list beneath it.
    ui_.drop_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    set_style_word(ui_.drop_hint, "secondary");
    // With the filter on the viewport, its resizes reach eventFilter, which recentres the hint.
    ui_.file_list->viewport()->installEventFilter(this);

    connect(ui_.open_button, &QPushButton::clicked, this, [this] { on_open(); });
    connect(ui_.remove_button, &QPushButton::clicked, this, [this] { on_remove_files(); });
    connect(ui_.clear_button, &QPushButton::clicked, this, [this] { on_clear_files(); });
    connect(ui_.file_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) {
                if (item != nullptr) {
                    // Column 0's UserRole holds the full path that refresh_files stored.
                    prompts_.open_file(path_from_utf8(item->data(0, Qt::UserRole).toString().toStdString()));
                }
            });
    auto* remove_key = new QShortcut(QKeySequence(Qt::Key_Delete), ui_.file_list);
    // With WidgetShortcut, Delete acts only while the list has focus, and the lambda ignores it
    // during a check.
    remove_key->setContext(Qt::WidgetShortcut);
    connect(remove_key, &QShortcut::activated, this, [this] {
        if (!busy()) on_remove_files();
    });
}

// Folders are expanded to the PDFs directly inside them; other non-PDF names are dropped. Files
// already listed, or repeated in names, are skipped using same_path, and new ones are appended in
// order. Returns how many were newly added.
int KestrovaApp::add_files(const QStringList& names, bool warn) {
    std::vector<std::filesystem::path> candidates;
    for (const QString& name : names) {
        const std::filesystem::path path = path_from_utf8(name.toStdString());
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (auto& pdf : pdfs_in(path)) candidates.push_back(std::move(pdf));
        } else if (is_pdf_name(path)) {
            candidates.push_back(path);
        }
    }
    if (candidates.empty()) {
        if (warn) {
            prompts_.warning(QStringLiteral("No PDF files"),
                             QStringLiteral("Only PDF files (or folders containing PDFs) can be added."));
        }
        // With nothing usable, settings and results are left untouched.
        return 0;
    }
    int added = 0;
    for (const auto& candidate : candidates) {
        const bool listed = std::any_of(paths_.begin(), paths_.end(),
                                        [&](const auto& p) { return same_path(p, candidate); });
        if (!listed) {
            paths_.push_back(candidate);
            ++added;
        }
    }
    // The first candidate's folder is remembered even when every candidate was already listed; for
    // a dropped folder, this is the folder the PDF came from.
    settings_.last_dir = path_to_utf8(candidates.front().parent_path());
    save_settings_now();
    refresh_files();
    // Results are cleared whenever a usable name was given, even if it was already in the list.
    reset_results();
    return added;
}

void KestrovaApp::open_files_and_check(const QStringList& names) {
    // A check starts only if at least one new file was added; on_run_check still refuses while
    // busy.
    if (add_files(names, true) > 0) on_run_check();
}

void KestrovaApp::on_open() {
    if (busy()) return;
    std::error_code ec;
    QString start = QString::fromStdString(settings_.last_dir);
    if (settings_.last_dir.empty() ||
        !std::filesystem::is_directory(path_from_utf8(settings_.last_dir), ec)) {
        // The home folder is used when no folder is remembered or the remembered one no longer
        // exists.
        start = QDir::homePath();
    }
    const QStringList chosen = prompts_.open_files(
        QStringLiteral("Open CoC PDF"), start,
        QStringLiteral("PDF files (*.pdf *.Pdf *.PDF);;All files (*)"));
    if (!chosen.isEmpty()) add_files(chosen, true);
}

void KestrovaApp::on_remove_files() {
    if (busy()) return;
    const auto selected = ui_.file_list->selectedItems();
    if (selected.isEmpty()) return;
    std::vector<std::filesystem::path> kept;
    for (int i = 0; i < ui_.file_list->topLevelItemCount(); ++i) {
        // Rows match paths_ index for index, because refresh_files builds them in paths_ order.
        if (!ui_.file_list->topLevelItem(i)->isSelected()) kept.push_back(paths_[static_cast<std::size_t>(i)]);
    }
    paths_ = std::move(kept);
    refresh_files();
    reset_results();
}

void KestrovaApp::on_clear_files() {
    // Nothing happens while busy or with an empty list, so existing results are not reset for
    // nothing.
    if (busy() || paths_.empty()) return;
    paths_.clear();
    refresh_files();
    reset_results();
}

// Rebuilds every row from paths_, striping odd rows. The count reads "No files selected" for 0, "1
// file selected" for 1 and "3 files selected" for 3. The hint shows only while the list is empty.
void KestrovaApp::refresh_files() {
    ui_.file_list->clear();
    const QColor stripe = stripe_color(current_theme());
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const auto& path = paths_[i];
        auto* item = new QTreeWidgetItem({qpath(path.filename()), qpath(path.parent_path())});
        item->setData(0, Qt::UserRole, qpath(path));
        item->setToolTip(0, qpath(path));
        item->setToolTip(1, qpath(path.parent_path()));
        if (i % 2 == 1) {
            item->setData(1, Qt::UserRole, QStringLiteral("stripe"));
            item->setBackground(0, stripe);
            item->setBackground(1, stripe);
        }
        items.append(item);
    }
    ui_.file_list->addTopLevelItems(items);
    const auto n = paths_.size();
    ui_.files_count->setText(n == 0 ? QStringLiteral("No files selected")
                                    : QStringLiteral("%1 %2").arg(n).arg(
                                          n == 1 ? QStringLiteral("file selected")
                                                 : QStringLiteral("files selected")));
    ui_.drop_hint->setVisible(n == 0);
    place_drop_hint();
}

void KestrovaApp::place_drop_hint() {
    QWidget* area = ui_.file_list->viewport();
    // adjustSize runs first, so the centring uses the size of the current text.
    ui_.drop_hint->adjustSize();
    ui_.drop_hint->move((area->width() - ui_.drop_hint->width()) / 2,
                        (area->height() - ui_.drop_hint->height()) / 2);
}

void KestrovaApp::set_drop_highlight(bool on) {
    set_style_word(ui_.drop_hint, on ? "primary" : "secondary");
}

}  // namespace kestrova::gui
