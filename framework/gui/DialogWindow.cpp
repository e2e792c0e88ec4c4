/*
 * Shows a dialog template as a fixed-size Qt dialog and turns its user events into messages for
 * the owning CDialog. The constructor sizes the window from the template, builds its controls and
 * connects each button's click to a WM_COMMAND with the button's id. Escape and the title bar's
 * close button both become WM_CLOSE, the context menu sends WM_SYSCOMMAND, and dropped local files
 * arrive as WM_DROPFILES.
 */
#include "framework/gui/DialogWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "framework/gui/Dialog.h"
#include "framework/gui/DialogBuilder.h"
#include "framework/gui/DialogUnits.h"
#include "framework/gui/DropFiles.h"
#include "framework/gui/QtText.h"
#include "framework/gui/WinApp.h"

namespace {

// Fixed10 gets the system's fixed-pitch font at 10 points; every other DialogFont gets the general
// font at 8 points.
QFont FontOf(DialogFont font)
{
    QFont f = QFontDatabase::systemFont(font == DialogFont::Fixed10 ? QFontDatabase::FixedFont
                                                                      : QFontDatabase::GeneralFont);
    f.setPointSize(font == DialogFont::Fixed10 ? 10 : 8);
    return f;
}

// Keeps only URLs that name local files, converted with the file system's name encoding. Null mime
// data or no local files give an empty list, which both drag handlers take as a refusal.
std::vector<std::string> LocalPaths(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (mime)
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) {
                const QByteArray bytes = QFile::encodeName(url.toLocalFile());
                paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            }
    return paths;
}

} // namespace

DialogWindow::DialogWindow(CDialog& owner, const DialogTemplate& dialog, QWidget* parent)
    : QDialog(parent), m_owner(owner), m_minimizeBox(dialog.style & dsMinimizeBox)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_minimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(ToQString(dialog.caption));
    setFont(FontOf(dialog.font));
    // Measured after setFont, because dialog units are scaled by the base units of the font just
    // set.
    const QRect client = DialogRectToPixels(BaseUnitsOf(font()), 0, 0, dialog.cx, dialog.cy);
    setFixedSize(client.size());
    setAcceptDrops(dialog.style & dsAcceptFiles);

    BuiltControls built = BuildControls(*this, dialog);
    m_controls = std::move(built.byId);
    m_tabOrder = std::move(built.tabOrder);
    // Only buttons are connected here; a click sends WM_COMMAND with the button's own id, which is
    // copied into the lambda.
    for (auto [id, control] : m_controls)
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::clicked, this,
                    [this, id = id] { m_owner.Dispatch({WM_COMMAND, static_cast<unsigned>(id)}); });
}

QWidget* DialogWindow::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void DialogWindow::FocusFirstTabStop()
{
    // Focus goes to the first control in tab order that is enabled and not hidden; with none, the
    // focus is left as it is.
    for (QWidget* control : m_tabOrder)
        if (control->isEnabled() && !control->isHidden()) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
}

// QDialog's answer to Escape.
void DialogWindow::reject()
{
    // QDialog::reject is not called, so the dialog stays open unless the owner's WM_CLOSE handling
    // closes it.
    m_owner.Dispatch({WM_CLOSE});
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // Ignored so that Qt does not close the window itself; the owner's WM_CLOSE handling decides.
    event->ignore();
    m_owner.Dispatch({WM_CLOSE});
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    // Only a plain F1 is taken; other keys, and F1 with modifiers, keep QDialog's handling.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        AfxSendHelpCommand();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is built anew on each request: Minimize only with a minimize box, Close always,
    // then the items of the owner's system menu. Each item sends WM_SYSCOMMAND with its id.
    QMenu menu(this);
    auto add = [&](const QString& text, unsigned id) {
        connect(menu.addAction(text), &QAction::triggered, this,
                [this, id] { m_owner.Dispatch({WM_SYSCOMMAND, id}); });
    };
    if (m_minimizeBox)
        add(tr("Mi&nimize"), SC_MINIMIZE);
    add(tr("&Close"), SC_CLOSE);
    for (const CMenu::Item& item : m_owner.GetSystemMenu(false)->Items()) {
        if (item.flags & MF_SEPARATOR)
            menu.addSeparator();
        else
            add(ToQString(item.text), item.id);
    }
    // Blocks until the menu closes; the menu lives on the stack, so it and its connections go when
    // this returns.
    menu.exec(event->globalPos());
}

void DialogWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepting only when local files are present keeps text or remote URLs from being offered to
    // the dialog.
    if (!LocalPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void DialogWindow::dropEvent(QDropEvent* event)
{
    CDropFiles drop(LocalPaths(event->mimeData()));
    if (drop.GetCount() == 0)
        return;
    event->acceptProposedAction();
    CMessage msg{WM_DROPFILES};
    // The message points at a local object, so a handler can use it only during Dispatch and must
    // not keep the pointer.
    msg.drop = &drop;
    m_owner.Dispatch(msg);
}
