/*
 * Opens a modal file dialog that accepts folders only and returns the first one selected, or none
 * when it is cancelled or nothing is selected.
 */
#include "framework/gui/FolderChooser.h"

#include <QFileDialog>

#include "framework/gui/QtText.h"

std::optional<std::string> ChooseFolder(QWidget* owner, const std::string& caption, const std::string& start)
{
    QFileDialog dialog(owner, ToQString(caption), ToQString(start));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ToStdString(dialog.selectedFiles().front());
}
