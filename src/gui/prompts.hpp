#pragma once
// The questions and choosers the window and its dialogs put to their user.
// Each member left empty gets the standard message box or file dialog; tests
// put their own in. Boxes and choosers open over the modal dialog in front,
// else over the window.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace kestrova::gui {

struct WindowPrompts {
    // Message boxes, each with a title and a text.
    std::function<void(const QString& title, const QString& text)> information;
    std::function<void(const QString& title, const QString& text)> warning;
    std::function<void(const QString& title, const QString& text)> error;
    // A yes/no question; true for yes.
    std::function<bool(const QString& title, const QString& text)> ask_yes_no;
    // Several files to open; empty when cancelled.
    std::function<QStringList(const QString& title, const QString& folder,
                              const QString& filters)>
        open_files;
    // One existing file to open; empty when cancelled.
    std::function<QString(const QString& title, const QString& folder, const QString& filters)>
        open_file_name;
    // One file to save, the dialog asking before it replaces a file; empty when
    // cancelled.
    std::function<QString(const QString& title, const QString& folder,
                          const QString& proposed_name, const QString& filters)>
        save_file;
    // An existing folder; empty when cancelled.
    std::function<QString(const QString& title, const QString& folder)> choose_folder;
};

// The prompts with every empty member filled with its standard box or
// dialog. Boxes and choosers open over the application's modal dialog in
// front when there is one, else over `owner`. The texts are shown as plain
// text, never as markup: they carry file names and messages from elsewhere.
WindowPrompts complete_prompts(WindowPrompts prompts, QWidget* owner);

}  // namespace kestrova::gui
