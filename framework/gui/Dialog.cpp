/*
 * Runs a CDialog modally on a DialogWindow built from its template. DoModal attaches the window,
 * calls OnInitDialog, then runs the window until EndDialog calls done. Messages enter through
 * Dispatch: first the dialog's map chain, then the application for commands, or OnSysCommand for
 * system commands.
 */
#include "framework/gui/Dialog.h"

#include <QTimer>

#include <QIcon>
#include <QPixmap>

#include "framework/gui/DialogWindow.h"
#include "framework/gui/WinApp.h"

CDialog::CDialog(int templateId, CWnd* pParent) : m_templateId(templateId), m_pParentWnd(pParent) {}

CDialog::~CDialog() = default;

const MessageMap* CDialog::GetMessageMap() const
{
    static const MessageMap map{CCmdTarget::GetMessageMap(),
                                {
                                    ON_COMMAND<&CDialog::OnOK>(IDOK),
                                    ON_COMMAND<&CDialog::OnCancel>(IDCANCEL),
                                    ON_WM_CLOSE<&CDialog::OnClose>(),
                                }};
    return &map;
}

int CDialog::DoModal()
{
    // A dialog without a parent belongs to the main window while that is
    // on the screen, and is centred over it; otherwise on the screen.
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The owner is used only when it is another window and visible; a hidden main window gives no
    // parent.
    QWidget* parent = owner && owner != this && owner->IsWindowVisible() ? owner->GetSafeHwnd() : nullptr;

    DialogWindow window(*this, AfxFindDialogTemplate(m_templateId), parent);
    m_window = &window;
    Attach(&window);
    // An EndDialog inside OnInitDialog sets m_ended, so exec is skipped and that result is
    // returned.
    m_ended = false;
    m_result = IDCANCEL;
    if (OnInitDialog())
        window.FocusFirstTabStop();
    if (!m_ended)
        m_result = window.exec();

    // WM_DESTROY is sent while the window still exists, so its handlers can still reach the
    // controls.
    Dispatch({WM_DESTROY});
    // Timers go before m_window is cleared, so no tick arrives without a window.
    m_timers.clear();
    m_window = nullptr;
    Attach(nullptr);
    return m_result;
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (m_window)
        m_window->done(result);
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange dx{this, saveAndValidate};
    DoDataExchange(&dx);
    // Nothing here can fail validation, so the base OnOK ends with IDOK whenever it runs.
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

QWidget* CDialog::GetDlgItem(int id) const
{
    return m_window ? m_window->Control(id) : nullptr;
}

CMenu* CDialog::GetSystemMenu(bool)
{
    return &m_systemMenu;
}

void CDialog::SetIcon(HICON icon, bool)
{
    // One icon serves every size here.
    if (m_window && icon)
        m_window->setWindowIcon(QIcon(QPixmap(icon)));
}

void CDialog::DragAcceptFiles(bool accept)
{
    if (m_window)
        m_window->setAcceptDrops(accept);
}

void CDialog::SetTimer(unsigned id, unsigned milliseconds)
{
    if (!m_window)
        return;
    // operator[] makes an empty slot for a new id; the QTimer and its connection are made once,
    // and a later call only restarts it.
    std::unique_ptr<QTimer>& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] { Dispatch({WM_TIMER, id}); });
    }
    timer->start(static_cast<int>(milliseconds));
}

void CDialog::KillTimer(unsigned id)
{
    // Destroying the QTimer stops it; an unknown id does nothing.
    m_timers.erase(id);
}

void CDialog::OnSysCommand(unsigned id, std::intptr_t)
{
    if (id == SC_MINIMIZE && m_window)
        m_window->showMinimized();
    else if (id == SC_CLOSE)
        Dispatch({WM_CLOSE});
}

void CDialog::OnClose()
{
    // Closing is refused while the Cancel button exists but is disabled.
    if (QWidget* cancel = GetDlgItem(IDCANCEL); cancel && !cancel->isEnabled())
        return;
    Dispatch({WM_COMMAND, IDCANCEL});
}

void CDialog::Dispatch(const CMessage& msg)
{
    if (OnCmdMsg(msg))
        return;
    if (msg.message == WM_COMMAND) {
        if (CWinApp* app = AfxGetApp())
            app->OnCmdMsg(msg);
    } else if (msg.message == WM_SYSCOMMAND) {
        OnSysCommand(msg.id, msg.lParam);
    }
}
