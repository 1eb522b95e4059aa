/*
 * Fills each empty WindowPrompts member with a standard Qt message box or file dialog. Each one
 * opens modally over a parent picked by one shared lookup, and message texts are always shown as
 * plain text.
 */
#include "gui/prompts.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace kestrova::gui {

WindowPrompts complete_prompts(WindowPrompts prompts, QWidget* owner) {
    // A box belongs over the dialog the user is looking at: a modal dialog in
    // front takes all input, so a box parented elsewhere would open behind it.
    QPointer<QWidget> fallback(owner);
    // The parent is picked at each call, not when the prompts are completed, so a modal dialog
    // opened later is found. The QPointer turns null once the owner is destroyed, and the box then
    // opens without a parent.
    auto over = [fallback]() -> QWidget* {
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        return fallback.data();
    };
    // The boxes' texts carry file names and messages from elsewhere (the
    // update site among them): shown as plain text, never as markup.
    auto box = [over](QMessageBox::Icon icon) {
        // Each box runs its own event loop in exec and returns when it is closed.
        return [over, icon](const QString& title, const QString& text) {
            QMessageBox message(icon, title, text, QMessageBox::Ok, over());
            message.setTextFormat(Qt::PlainText);
            message.exec();
        };
    };
    if (!prompts.information) prompts.information = box(QMessageBox::Information);
    if (!prompts.warning) prompts.warning = box(QMessageBox::Warning);
    if (!prompts.error) prompts.error = box(QMessageBox::Critical);
    if (!prompts.ask_yes_no) {
        prompts.ask_yes_no = [over](const QString& title, const QString& text) {
            QMessageBox message(QMessageBox::Question, title, text,
                                QMessageBox::Yes | QMessageBox::No, over());
            message.setTextFormat(Qt::PlainText);
            // Any answer other than Yes, closing the box included, gives false.
            return message.exec() == QMessageBox::Yes;
        };
    }
    if (!prompts.open_files) {
        prompts.open_files = [over](const QString& title, const QString& folder,
                                    const QString& filters) {
            return QFileDialog::getOpenFileNames(over(), title, folder, filters);
        };
    }
    if (!prompts.open_file_name) {
        prompts.open_file_name = [over](const QString& title, const QString& folder,
                                        const QString& filters) {
            return QFileDialog::getOpenFileName(over(), title, folder, filters);
        };
    }
    if (!prompts.save_file) {
        prompts.save_file = [over](const QString& title, const QString& folder,
                                   const QString& proposed, const QString& filters) {
            QFileDialog dialog(over(), title, folder, filters);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // A name typed without a suffix gets ".pdf" added.
            dialog.setDefaultSuffix(QStringLiteral("pdf"));
            dialog.selectFile(proposed);
            // Cancelling, or accepting with no file selected, gives an empty string.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
                return QString();
            }
            return dialog.selectedFiles().front();
        };
    }
    if (!prompts.choose_folder) {
        prompts.choose_folder = [over](const QString& title, const QString& folder) {
            // Only folders are listed in the chooser.
            return QFileDialog::getExistingDirectory(over(), title, folder,
                                                     QFileDialog::ShowDirsOnly);
        };
    }
    return prompts;
}

}  // namespace kestrova::gui
