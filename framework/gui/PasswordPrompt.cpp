/*
 * Asks for a password in a modal input dialog whose field hides what is typed. When no owner is
 * given, the main window is the owner.
 */
#include "framework/gui/PasswordPrompt.h"

#include <QInputDialog>
#include <QLineEdit>

#include "framework/gui/QtText.h"
#include "framework/gui/WinApp.h"
#include "framework/gui/Wnd.h"

std::optional<std::string> AskForPassword(QWidget* owner, const std::string& text, const std::string& caption)
{
    if (!owner)
        if (CWnd* main = AfxGetMainWnd())
            owner = main->GetSafeHwnd();
    QInputDialog dialog(owner);
    dialog.setWindowTitle(ToQString(caption));
    dialog.setLabelText(ToQString(text));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    // Cancelling gives no value, while accepting an empty field gives an empty string, so callers
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return ToStdString(dialog.textValue());
}
