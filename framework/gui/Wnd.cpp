/*
 * Wraps one widget so that text, enabling, visibility and message boxes go through a single
 * handle. Each text call finds the widget's kind by cast, in a fixed order, and uses that kind's
 * own text property; a wrapper with no widget does nothing and reads as empty or hidden.
 */
#include "framework/gui/Wnd.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "framework/gui/ElidingLabel.h"
#include "framework/gui/MessageBox.h"
#include "framework/gui/QtText.h"

void CWnd::Attach(QWidget* widget)
{
    m_hWnd = widget;
}

void CWnd::SetWindowText(const std::string& text)
{
    if (!m_hWnd)
        return;
    const QString q = ToQString(text);
    // Plain-text edits hold LF-only lines, so CR LF is turned to LF here and back on reading.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_hWnd))
        edit->setPlainText(FromCrLf(q));
    else if (auto* line = qobject_cast<QLineEdit*>(m_hWnd))
        line->setText(q);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        button->setText(q);
    else if (auto* eliding = dynamic_cast<ElidingLabel*>(m_hWnd.data()))
        eliding->SetFullText(q);
    else if (auto* label = qobject_cast<QLabel*>(m_hWnd))
        label->setText(q);
    else if (auto* group = qobject_cast<QGroupBox*>(m_hWnd))
        group->setTitle(q);
    else if (m_hWnd->isWindow())
        m_hWnd->setWindowTitle(q);
}

std::string CWnd::GetWindowText() const
{
    if (!m_hWnd)
        return {};
    if (auto* edit = qobject_cast<QPlainTextEdit*>(m_hWnd))
        return ToStdString(ToCrLf(edit->toPlainText()));
    if (auto* line = qobject_cast<QLineEdit*>(m_hWnd))
        return ToStdString(line->text());
    if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
        return ToStdString(button->text());
    if (auto* eliding = dynamic_cast<ElidingLabel*>(m_hWnd.data()))
        return ToStdString(eliding->FullText());
    if (auto* label = qobject_cast<QLabel*>(m_hWnd))
        return ToStdString(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(m_hWnd))
        return ToStdString(group->title());
    return m_hWnd->isWindow() ? ToStdString(m_hWnd->windowTitle()) : std::string();
}

void CWnd::EnableWindow(bool enable)
{
    if (m_hWnd)
        m_hWnd->setEnabled(enable);
}

bool CWnd::IsWindowVisible() const
{
    return m_hWnd && m_hWnd->isVisible();
}

int CWnd::MessageBox(const std::string& text, const char* caption, unsigned type)
{
    // Owned by the widget's top-level window, or by none when nothing is attached.
    return ShowMessageBox(m_hWnd ? m_hWnd->window() : nullptr, text, caption, type);
}
