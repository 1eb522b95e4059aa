// The toast, the date entry and the switch, driven through real widgets on the
// offscreen platform with the toolkit's test library's mouse and key events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <functional>

#include "gui/widgets/date_entry.hpp"
#include "gui/style/theme.hpp"
#include "gui/widgets/toast.hpp"
#include "gui/widgets/toggle_switch.hpp"
#include "support_gui/dialog_driver.hpp"

namespace kestrova::gui {
namespace {

using testing::click;
using testing::press_key;
using testing::settle;

// Runs the event loop, deferred deletions included, until `done` holds or
// `timeout_ms` has passed. Returns whether `done` held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 3000) {
    // Hands over to the support helper of the same name; the only thing added here is the 3000 ms
    // default that this file's calls rely on.
    return testing::wait_until(done, timeout_ms);
}

// The primary screen's available geometry, which is the frame every toast position in this file is
// measured against.
QRect available_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Grabs the widget into a pixmap and reads one pixel of it, so colour checks see what the widget
// actually paints and not only its palette.
QColor pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

// Toasts live on their own; every test starts and ends without any.
class toast : public ::testing::Test {
  protected:
    // The theme is process-wide state that other tests switch, so each toast test starts from the
    // light theme.
    void SetUp() override { apply_theme(ThemeMode::light); }
    void TearDown() override {
        // Deleting removes the toasts at once, without waiting for any close timer, and settle
        // lets the queued events run before the next test.
        for (Toast* open : open_toasts()) delete open;
        settle();
        // Resetting again undoes a switch to the dark theme made inside the test.
        apply_theme(ThemeMode::light);
    }

    // The stacking rule: the first toast in the bottom-right corner, 16 px
    // from the screen's edges, each next one above the one before it, all
    // right-aligned and none overlapping.
    static void expect_stacked(const std::vector<Toast*>& toasts) {
        const QRect area = available_area();
        ASSERT_FALSE(toasts.empty());
        // Only the first toast is pinned to the bottom edge; every other one is checked against
        // its neighbour in the loop.
        EXPECT_EQ(toasts.front()->geometry().bottom(), area.bottom() - 16);
        for (std::size_t i = 0; i < toasts.size(); ++i) {
            const QRect box = toasts[i]->geometry();
            SCOPED_TRACE(::testing::Message() << "toast " << i);
            EXPECT_TRUE(toasts[i]->isVisible());
            EXPECT_EQ(box.right(), area.right() - 16);
            EXPECT_EQ(box.width(), 340);
            // A toast must lie wholly inside the available area, which is why the overflow test
            // expects toasts that do not fit to stay hidden.
            EXPECT_TRUE(area.contains(box));
            if (i == 0) continue;
            const QRect below = toasts[i - 1]->geometry();
            EXPECT_FALSE(box.intersects(below));
            // QRect::bottom() is top + height - 1, so this counts the empty pixel rows between the
            // two: a lower top of 900 and an upper bottom of 889 give 900 - 889 - 1 = 10.
            EXPECT_EQ(below.top() - box.bottom() - 1, 10) << "the gap between two toasts";
        }
    }
};

TEST_F(toast, keeps_its_texts_and_shows_markup_as_plain_text) {
    // The tags in the message make sure the label shows them as literal text and does not render
    // them as rich text.
    Toast* shown = show_toast("Stamped 1 file", "<b>CoC 4711</b> - CHECKED.pdf", "success",
                              "check-circle-fill", 60000);
    EXPECT_EQ(shown->title(), "Stamped 1 file");
    EXPECT_EQ(shown->message(), "<b>CoC 4711</b> - CHECKED.pdf");
    EXPECT_EQ(shown->style(), "success");
    // The parts are found by object name, so renaming toastMessage, toastTitle or toastClose in
    // the widget breaks these lookups.
    const auto* message = shown->findChild<QLabel*>("toastMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "<b>CoC 4711</b> - CHECKED.pdf");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // A toast is its own top-level window above others, and with WA_QuitOnClose off its closing
    // never counts toward quitting the application.
    EXPECT_TRUE(shown->isWindow());
    EXPECT_TRUE(shown->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(shown->testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(toast, cuts_a_long_message_after_eight_lines_and_keeps_it_whole) {
    QStringList names;
    for (int i = 1; i <= 20; ++i) names << QStringLiteral("CoC %1 - CHECKED.pdf").arg(i);
    const QString long_word = QString(300, QLatin1Char('x'));
    struct Case {
        const char* name;
        QString message;
    } cases[] = {{"many lines", names.join('\n')},
                 {"one word wider than the card", long_word},
                 {"one long paragraph", QString("word ").repeated(200)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toast* shown =
            show_toast("Stamped 20 files", c.message, "success", "check-circle-fill", 60000);
        const auto* label = shown->findChild<QLabel*>("toastMessage");
        ASSERT_NE(label, nullptr);
        const QStringList lines = label->text().split('\n');
        // The shown text is cut to exactly eight lines and ends with U+2026, the horizontal
        // ellipsis.
        EXPECT_EQ(lines.size(), 8);
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
        for (const QString& line : lines) {
            // Each line must fit the label's width, so the 300-character word has to be broken
            // into pieces rather than left to overflow.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width())
                << line.toStdString();
        }
        // Only the label is shortened; message() still returns the full text.
        EXPECT_EQ(shown->message(), c.message);
        EXPECT_LT(shown->height(), available_area().height() / 2);
        delete shown;
    }
    // Eight lines exactly are shown whole.
    Toast* eight = show_toast("Stamped 8 files", names.mid(0, 8).join('\n'), "success", "", 60000);
    EXPECT_EQ(eight->findChild<QLabel*>("toastMessage")->text(), names.mid(0, 8).join('\n'));
}

TEST_F(toast, stack_upward_without_overlapping_and_close_the_gap_when_one_closes) {
    Toast* first = show_toast("First", "one line", "success", "check-circle-fill", 60000);
    Toast* second = show_toast("Second", "two\nlines", "danger", "exclamation-octagon-fill", 60000);
    Toast* third =
        show_toast("Third", "three\nshort\nlines", "warning", "exclamation-triangle-fill", 60000);
    // open_toasts() lists toasts oldest first, which is also their order from the bottom of the
    // stack upward.
    ASSERT_EQ(open_toasts(), (std::vector<Toast*>{first, second, third}));
    expect_stacked(open_toasts());
    EXPECT_GT(first->geometry().top(), second->geometry().bottom());

    const int third_top = third->geometry().top();
    // settle runs the events caused by the close before the list and positions are read.
    second->close();
    settle();
    ASSERT_EQ(open_toasts(), (std::vector<Toast*>{first, third}));
    expect_stacked(open_toasts());
    // With the middle toast gone the third slides down into its place, so its top has a larger
    // screen coordinate than before.
    EXPECT_GT(third->geometry().top(), third_top) << "the upper toast moved down";

    // Deleting one (as the agent might on exit) re-stacks as well.
    delete first;
    // No event loop runs after the delete, so deletion alone must already remove the toast from
    // the list and re-stack the rest.
    ASSERT_EQ(open_toasts(), (std::vector<Toast*>{third}));
    expect_stacked(open_toasts());
}

TEST_F(toast, closes_after_its_duration_and_with_zero_stays) {
    // A QPointer turns null once its toast is deleted, which is how the test sees the 60 ms toast
    // close on its own.
    QPointer<Toast> brief = show_toast("Brief", "goes away", "info", "download", 60);
    QPointer<Toast> lasting = show_toast("Lasting", "stays", "info", "download", 0);
    EXPECT_TRUE(wait_until([&] { return brief.isNull(); }));
    ASSERT_FALSE(lasting.isNull());
    // Once the brief toast at the bottom is gone, the lasting one must have moved down into the
    // corner.
    expect_stacked(open_toasts());  // moved down into the corner
    settle();
    // A condition that never holds makes this a fixed 200 ms wait, time in which any timer started
    // for the zero-duration toast would have fired.
    wait_until([] { return false; }, 200);
    EXPECT_FALSE(lasting.isNull());
}

TEST_F(toast, closes_on_a_click_on_the_card_or_its_close_button) {
    QPointer<Toast> card = show_toast("Card", "click me", "primary", "info-circle", 60000);
    // The click lands in the middle of the card, 4 px above its bottom edge.
    click(card, QPoint(card->width() / 2, card->height() - 4));
    EXPECT_TRUE(wait_until([&] { return card.isNull(); }));

    QPointer<Toast> button_one = show_toast("Button", "click the cross", "secondary", "x", 60000);
    auto* cross = button_one->findChild<QToolButton*>("toastClose");
    ASSERT_NE(cross, nullptr);
    click(cross, cross->rect().center());
    EXPECT_TRUE(wait_until([&] { return button_one.isNull(); }));
    // Both ways of closing leave no toast behind.
    EXPECT_TRUE(open_toasts().empty());
}

TEST_F(toast, that_do_not_fit_wait_hidden_and_appear_when_room_frees) {
    const QString tall = QStringList(8, QStringLiteral("CoC - CHECKED.pdf")).join('\n');
    std::vector<QPointer<Toast>> shown;
    // Shows tall eight-line toasts until one stays hidden for lack of room; the cap of 40 ends the
    // loop even if the screen never fills.
    while (shown.size() < 40 && (shown.empty() || shown.back()->isVisible())) {
        shown.emplace_back(show_toast("Tall", tall, "success", "check-circle-fill", 60000));
    }
    ASSERT_FALSE(shown.back()->isVisible()) << "the screen never filled";
    Toast* waiting = shown.back();
    Toast* later = show_toast("Later", "short", "info", "info-circle", 60000);
    // The short toast would fit on its own, but the queue keeps its order, so it waits behind the
    // hidden tall one.
    EXPECT_FALSE(later->isVisible()) << "a later toast does not pass one that waits";
    // Every toast but the hidden last one must form a proper stack.
    std::vector<Toast*> visible(shown.begin(), shown.end() - 1);
    expect_stacked(visible);

    // Closing the lowest toast frees room: the others move down and the waiting one appears on top
    // of the stack.
    shown.front()->close();
    settle();
    EXPECT_TRUE(waiting->isVisible());
    visible.erase(visible.begin());
    visible.push_back(waiting);
    expect_stacked(visible);
    // The short toast is still last in the list, behind the one that just appeared.
    EXPECT_EQ(open_toasts().back(), later);
}

TEST_F(toast, is_drawn_in_the_current_theme_and_follows_a_theme_change) {
    Toast* shown = show_toast("Printed document was not checked", "job.pdf", "warning",
                              "exclamation-triangle-fill", 60000);
    // The first spot is near the bottom in the middle, on the card's background; the second is 2
    // px from the left edge, on the accent strip in the style's colour.
    const QPoint card_spot(shown->width() / 2, shown->height() - 4);
    const QPoint accent_spot(2, shown->height() / 2);
    EXPECT_EQ(pixel(shown, card_spot), theme_colors(ThemeMode::light).input_bg);
    EXPECT_EQ(pixel(shown, accent_spot), theme_colors(ThemeMode::light).warning);
    apply_theme(ThemeMode::dark);
    settle();
    // The card's background colour is a different theme role in each mode: input_bg in light,
    // header_bg in dark.
    EXPECT_EQ(pixel(shown, card_spot), theme_colors(ThemeMode::dark).header_bg);
    EXPECT_EQ(pixel(shown, accent_spot), theme_colors(ThemeMode::dark).warning);
    // The text follows too: light text on the dark card.
    const auto* title = shown->findChild<QLabel*>("toastTitle");
    // Lightness runs from 0 to 255, so above 150 means light text.
    EXPECT_GT(title->palette().color(QPalette::WindowText).lightness(), 150);
}

TEST(date_entry, writes_a_clicked_day_as_day_month_year_with_leading_zeros) {
    DateEntry entry;
    entry.show();
    std::vector<QString> changed;
    // Records every textChanged, including the one that setText emits.
    QObject::connect(&entry, &DateEntry::textChanged,
                     [&](const QString& text) { changed.push_back(text); });
    entry.setText("1/2/2025");
    entry.open_calendar();
    QCalendarWidget* calendar = entry.calendar();
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
    // "1/2/2025" is read day first, so the calendar opens on 1 February 2025 and not on 2 January.
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 2, 1)) << "opens at the typed date";

    auto* days = calendar->findChild<QTableView*>();
    ASSERT_NE(days, nullptr);
    // Selecting the date programmatically moves the view's current index, so the click lands on
    // the cell for 8 February.
    calendar->setSelectedDate(QDate(2025, 2, 8));
    click(days->viewport(), days->visualRect(days->currentIndex()).center());
    EXPECT_EQ(entry.text(), "08/02/2025");
    // The chosen day is written with leading zeros, and the change is reported once.
    EXPECT_EQ(changed, (std::vector<QString>{"1/2/2025", "08/02/2025"}));
    // calendar() returns null as soon as a day is chosen; the widget itself disappears only after
    // settle.
    EXPECT_EQ(entry.calendar(), nullptr) << "the calendar closes after a choice";
    settle();
    EXPECT_EQ(entry.findChild<QCalendarWidget*>(), nullptr) << "and is gone";
}

TEST(date_entry, enter_chooses_and_escape_leaves_the_field_alone) {
    DateEntry entry;
    entry.show();
    entry.setText("today-ish");
    entry.open_calendar();
    ASSERT_NE(entry.calendar(), nullptr);
    // Text that cannot be read as a date opens the calendar at today's date.
    EXPECT_EQ(entry.calendar()->selectedDate(), QDate::currentDate())
        << "text that is no date opens at today";
    auto* days = entry.calendar()->findChild<QTableView*>();
    // Escape closes the calendar and leaves the typed text unchanged.
    press_key(days, Qt::Key_Escape);
    EXPECT_EQ(entry.calendar(), nullptr);
    EXPECT_EQ(entry.text(), "today-ish");
    settle();

    // Alt+Down in the field opens the calendar; Enter takes the selected day.
    press_key(entry.line_edit(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(entry.calendar(), nullptr);
    entry.calendar()->setSelectedDate(QDate(2031, 12, 5));
    // Each opening makes a new calendar, so its day table is looked up again.
    days = entry.calendar()->findChild<QTableView*>();
    // Return takes the selected day just as a click does.
    press_key(days, Qt::Key_Return);
    EXPECT_EQ(entry.text(), "05/12/2031");
    EXPECT_EQ(entry.calendar(), nullptr);
    settle();
}

TEST(date_entry, keeps_free_typing_and_fits_a_full_date) {
    apply_theme(ThemeMode::light);
    DateEntry entry;
    entry.show();
    QLineEdit* field = entry.line_edit();
    // With no validator and no input mask, partial text such as "1" is accepted while typing.
    EXPECT_EQ(field->validator(), nullptr);
    EXPECT_TRUE(field->inputMask().isEmpty());
    std::vector<QString> changed;
    QObject::connect(&entry, &DateEntry::textChanged,
                     [&](const QString& text) { changed.push_back(text); });
    QTest::keyClicks(field, "1/2/2025");
    EXPECT_EQ(entry.text(), "1/2/2025");
    // Each of the eight keystrokes emits textChanged, the first with just "1".
    ASSERT_EQ(changed.size(), 8u);
    EXPECT_EQ(changed.front(), "1");
    // Room for a whole date with the sheet's padding, but not a wide field.
    const QMargins pad = field->textMargins();
    const int date_width = field->fontMetrics().horizontalAdvance("28/12/2025");
    // The 9 px on each side is the style sheet's horizontal padding, which the test adds to the
    // text margins.
    EXPECT_GT(field->width() - 2 * 9 - pad.left() - pad.right(), date_width);
    // The field must stay narrower than twenty zero digits.
    EXPECT_LT(field->width(), field->fontMetrics().horizontalAdvance(QString(20, '0')));
}

TEST(date_entry, reads_only_day_first_dates) {
    struct Case {
        const char* text;
        QDate want;
    } cases[] = {
        {"1/2/2025", QDate(2025, 2, 1)},
        {"01/02/2025", QDate(2025, 2, 1)},
        {" 29/02/2024 ", QDate(2024, 2, 29)},
        {"29/02/2025", QDate()},
        {"2025-02-01", QDate()},
        {"1/2/25", QDate()},
        {"", QDate()},
        {"32/1/2025", QDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // read_date returns an optional; value_or(QDate()) turns no date into an invalid QDate so
        // it can be compared.
        EXPECT_EQ(DateEntry::read_date(c.text).value_or(QDate()), c.want);
    }
}

TEST(toggle_switch, toggles_on_a_click_on_its_track_or_its_text_only) {
    apply_theme(ThemeMode::light);
    ToggleSwitch toggle("Custom threshold");
    EXPECT_EQ(style_word(&toggle), "round-toggle");
    // Widening the widget 200 px past its hint leaves empty room to the right of the text for the
    // last case.
    toggle.resize(toggle.sizeHint().width() + 200, toggle.sizeHint().height());
    toggle.show();
    const QRect track = toggle.track_rect();
    const int middle = toggle.height() / 2;
    struct Case {
        const char* name;
        QPoint at;
        bool toggles;
    } cases[] = {
        {"track", track.center(), true},
        {"knob end of the track", QPoint(track.right() - 2, middle), true},
        {"text", QPoint(toggle.sizeHint().width() - 3, middle), true},
        {"gap between track and text", QPoint(track.right() + 4, middle), true},
        {"empty room right of the text", QPoint(toggle.sizeHint().width() + 50, middle), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int toggled = 0;
        // Connecting afresh for each case and disconnecting after the click makes each count cover
        // exactly one click.
        const auto connection =
            QObject::connect(&toggle, &QCheckBox::toggled, [&toggled] { ++toggled; });
        const bool before = toggle.isChecked();
        click(&toggle, c.at);
        QObject::disconnect(connection);
        EXPECT_EQ(toggle.isChecked(), c.toggles ? !before : before);
        EXPECT_EQ(toggled, c.toggles ? 1 : 0);
    }

    // Two clicks that would toggle an enabled switch must both be ignored once it is disabled.
    toggle.setChecked(false);
    toggle.setEnabled(false);
    click(&toggle, track.center());
    click(&toggle, QPoint(toggle.sizeHint().width() - 3, middle));
    EXPECT_FALSE(toggle.isChecked()) << "a disabled switch ignores clicks";
}

TEST(toggle_switch, behaves_as_a_check_box_for_the_keyboard_and_signals) {
    ToggleSwitch toggle("Show flagged only");
    toggle.show();
    std::vector<int> states;
    QObject::connect(&toggle, &QCheckBox::stateChanged,
                     [&](int state) { states.push_back(state); });
    // Space toggles it as it does a QCheckBox, and both the key press and setChecked emit
    // stateChanged.
    press_key(&toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle.isChecked());
    toggle.setChecked(false);
    EXPECT_EQ(states, (std::vector<int>{Qt::Checked, Qt::Unchecked}));
}

TEST(toggle_switch, size_hint_fits_the_track_and_the_whole_text) {
    // The cases cover empty text, short text, text with an & mnemonic and long text.
    for (const QString& text : {QString(), QString("On"), QString("&Custom threshold"),
                                QString("A much longer label than the others")}) {
        SCOPED_TRACE(text.toStdString());
        ToggleSwitch toggle(text);
        toggle.resize(toggle.sizeHint());
        const QSize hint = toggle.sizeHint();
        const QRect track = toggle.track_rect();
        // 3 px of room on every side of the track is kept for the focus ring.
        EXPECT_TRUE(QRect(QPoint(0, 0), hint).contains(track.adjusted(-3, -3, 3, 3)))
            << "room for the focus ring";
        const int text_width =
            text.isEmpty() ? 0 : toggle.fontMetrics().size(Qt::TextShowMnemonic, text).width();
        // QRect::right() is inclusive, hence the + 1 before the text width is added.
        EXPECT_GE(hint.width(), track.right() + 1 + text_width);
        EXPECT_GE(hint.height(), toggle.fontMetrics().height());
    }
}

TEST(toggle_switch, draws_the_accent_track_when_on_in_both_themes) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(mode_word(mode));
        apply_theme(mode);
        ToggleSwitch toggle("Custom threshold");
        toggle.resize(toggle.sizeHint());
        const QRect track = toggle.track_rect();
        // A spot on the track beside the knob: the field colour when off, the
        // accent when on (set while hidden, so no slide is under way).
        const QPoint off_spot(track.right() - track.height() / 2, track.top() + 2);
        EXPECT_EQ(pixel(&toggle, off_spot), theme_colors(mode).input_bg);
        toggle.setChecked(true);
        const QPoint on_spot(track.left() + track.height() / 2, track.top() + 2);
        EXPECT_EQ(pixel(&toggle, on_spot), theme_colors(mode).primary);
    }
    // Leaves the process-wide theme as light for the tests that follow.
    apply_theme(ThemeMode::light);
}

// Pictures of the three widgets in both themes, for a person to look at. Runs
// when a display is at hand (e.g. under xvfb-run); the files go to
// KESTROVA_SCREENSHOT_DIR or "screenshots" in the working folder.
TEST(widget_screenshots, light_and_dark) {
    // The offscreen platform with no X display cannot give the pictures a person would look at, so
    // the test is skipped there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "no display";
    }
    const QString folder = qEnvironmentVariableIsEmpty("KESTROVA_SCREENSHOT_DIR")
                               ? QDir::current().filePath("screenshots")
                               : qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    // mkpath also creates any missing parent folders and succeeds when the folder already exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        apply_theme(mode);
        const ThemeColors& colors = theme_colors(mode);

        // The panel is built anew in each theme and destroyed at the end of the iteration.
        QWidget panel;
        auto* grid = new QGridLayout(&panel);
        grid->setContentsMargins(12, 12, 12, 12);
        auto* card = new QGroupBox("Check");
        auto* row = new QGridLayout(card);
        row->setContentsMargins(10, 6, 10, 8);
        row->addWidget(new QLabel("Check date"), 0, 0);
        auto* date = new DateEntry;
        date->setText(QDate(2025, 3, 7).toString("dd/MM/yyyy"));
        row->addWidget(date, 0, 1);
        row->addWidget(new QLabel("Checked by"), 0, 2);
        auto* name = new QLineEdit("J. Inspector");
        name->setMinimumWidth(name->fontMetrics().horizontalAdvance(QString(14, '0')));
        row->addWidget(name, 0, 3);
        auto* custom = new ToggleSwitch("Custom threshold");
        custom->setChecked(true);
        row->addWidget(custom, 0, 4);
        auto* days = new QSpinBox;
        days->setRange(0, 3650);
        days->setValue(90);
        row->addWidget(days, 0, 5);
        auto* unit = new QLabel("days");
        set_style_word(unit, "secondary");
        row->addWidget(unit, 0, 6);
        grid->addWidget(card, 0, 0, 1, 4);
        auto* off = new ToggleSwitch("Off");
        auto* on = new ToggleSwitch("On");
        on->setChecked(true);
        auto* hover = new ToggleSwitch("Hover");
        auto* focused = new ToggleSwitch("Keyboard focus");
        auto* disabled_off = new ToggleSwitch("Disabled");
        disabled_off->setEnabled(false);
        auto* disabled_on = new ToggleSwitch("Disabled on");
        disabled_on->setChecked(true);
        disabled_on->setEnabled(false);
        int column = 0;
        for (ToggleSwitch* s : {off, on, hover, focused, disabled_off, disabled_on}) {
            // Six switches in three columns starting at row 1: the fifth, index 4, goes to row 2,
            // column 1.
            grid->addWidget(s, 1 + column / 3, column % 3);
            ++column;
        }
        panel.show();
        // The panel has to be the active window for focus to show; the wait gives up quietly after
        // one second.
        QApplication::setActiveWindow(&panel);
        panel.activateWindow();
        wait_until([&] { return panel.isActiveWindow(); }, 1000);
        focused->setFocus(Qt::TabFocusReason);
        // As if the focus had come with the Tab key.
        panel.setAttribute(Qt::WA_KeyboardFocusChange);
        const QPointF over = hover->track_rect().center();
        // A synthetic hover-enter over the track, with an old position of (-1, -1), makes the
        // switch draw its hover state without a real mouse.
        QHoverEvent hovering(QEvent::HoverEnter, over, hover->mapToGlobal(over), QPointF(-1, -1));
        QApplication::sendEvent(hover, &hovering);
        settle();
        const QPixmap panel_shot = panel.grab();

        date->open_calendar();
        settle();
        // The calendar shows in its own popup window, so that window is grabbed rather than the
        // date entry.
        const QPixmap calendar_shot = date->calendar()->window()->grab();
        date->calendar()->window()->close();

        std::vector<QPixmap> toast_shots;
        const struct {
            const char* title;
            const char* message;
            const char* style;
            const char* icon;
        } toasts[] = {
            {"PASS - CoC 104233", "Customer 1001 (threshold 90 days)\nSaved and printed.",
             "success", "check-circle-fill"},
            {"ATTENTION - CoC 104287", "2 batches expire within 90 days.", "danger",
             "exclamation-octagon-fill"},
            {"Printed document was not checked",
             "job 2025-03-07 10.15.02.pdf: Only Tarvik CoC PDFs are supported.", "warning",
             "exclamation-triangle-fill"},
            {"Tarvik Kestrova 1.2.0 is available", "Open Tarvik Kestrova to install the update.",
             "info", "download"},
        };
        for (const auto& t : toasts) {
            Toast* shown = show_toast(t.title, t.message, t.style, t.icon, 60000);
            toast_shots.push_back(shown->grab());
        }
        // The toasts were only needed for their pictures and would otherwise stack on screen.
        for (Toast* open : open_toasts()) delete open;
        settle();

        // Laid out in logical pixels; the sheet keeps the screen's pixel ratio.
        auto size_of = [](const QPixmap& shot) { return shot.deviceIndependentSize().toSize(); };
        int toasts_height = 0;
        // Each toast counts its own height plus the 10 px gap that follows it.
        for (const QPixmap& shot : toast_shots) toasts_height += size_of(shot).height() + 10;
        const QSize panel_size = size_of(panel_shot);
        const QSize calendar_size = size_of(calendar_shot);
        // The width is the wider of the panel and the calendar plus a 40 px gap and the 340 px
        // toast column, plus 20 px of margin on each side: a 700 px panel and a 300 px calendar
        // give max(700, 680) + 40 = 740.
        const int width = std::max(panel_size.width(), calendar_size.width() + 40 + 340) + 40;
        const int height =
            panel_size.height() + 20 + std::max(calendar_size.height(), toasts_height) + 40;
        // The image is allocated in device pixels and given the same ratio, so painting below uses
        // logical coordinates.
        const qreal ratio = panel_shot.devicePixelRatio();
        QImage sheet(QSize(width, height) * ratio, QImage::Format_ARGB32);
        sheet.setDevicePixelRatio(ratio);
        sheet.fill(colors.body_bg);
        {
            // The painter lives in its own scope so it has finished with the image before the
            // image is saved.
            QPainter painter(&sheet);
            painter.drawPixmap(20, 20, panel_shot);
            const int below = 20 + panel_size.height() + 20;
            painter.drawPixmap(20, below, calendar_shot);
            int y = below;
            for (const QPixmap& shot : toast_shots) {
                // The toasts are right-aligned 20 px from the sheet's right edge, beside the
                // calendar.
                painter.drawPixmap(width - 20 - size_of(shot).width(), y, shot);
                y += size_of(shot).height() + 10;
            }
        }
        const QString file =
            QDir(folder).filePath(QStringLiteral("widgets-%1.png").arg(mode_word(mode)));
        EXPECT_TRUE(sheet.save(file)) << file.toStdString();
    }
    apply_theme(ThemeMode::light);
}

}  // namespace
}  // namespace kestrova::gui
