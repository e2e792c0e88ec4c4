/*
 * Keeps the full text and shows a copy cut in the middle to fit the current width, worked out
 * again on each change of text and each resize.
 */
#include "framework/gui/ElidingLabel.h"

#include <QFontMetrics>

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    SetFullText(text);
}

void ElidingLabel::SetFullText(const QString& text)
{
    m_fullText = text;
    ShowWhatFits();
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    ShowWhatFits();
}

void ElidingLabel::ShowWhatFits()
{
    // A mnemonic's "&" takes no room.
    const int flags = buddy() ? Qt::TextShowMnemonic : 0;
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, contentsRect().width(), flags);
    setText(shown);
    // An empty tooltip while the whole text fits.
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}
