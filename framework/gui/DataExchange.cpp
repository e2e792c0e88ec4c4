/*
 * Copies values between dialog members and the Qt controls that the dialog's GetDlgItem finds by
 * ID; m_bSaveAndValidate picks the direction.
 */
#include "framework/gui/DataExchange.h"

#include <QCheckBox>

#include "framework/gui/Dialog.h"

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // Binds once only; a wrapper that already holds a widget is left as it is.
    if (!control.GetSafeHwnd())
        control.Attach(pDX->m_pDlgWnd->GetDlgItem(id));
}

void DDX_Check(CDataExchange* pDX, int id, bool& checked)
{
    // A missing control, or one that is not a check box, is skipped.
    auto* box = qobject_cast<QCheckBox*>(pDX->m_pDlgWnd->GetDlgItem(id));
    if (!box)
        return;
    if (pDX->m_bSaveAndValidate)
        checked = box->isChecked();
    else
        box->setChecked(checked);
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    CWnd field;
    field.Attach(pDX->m_pDlgWnd->GetDlgItem(id));
    if (pDX->m_bSaveAndValidate)
        value = field.GetWindowText();
    else
        field.SetWindowText(value);
}
