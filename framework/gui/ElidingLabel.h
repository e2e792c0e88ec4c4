#pragma once

#include <QLabel>

// A static text of one line. What does not fit is left out in the middle,
// so that both of its ends stay in sight: the start of a file name and the
// end of a status line. The whole text stays the control's text, and is
// its tooltip while it is cut.
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(const QString& text, QWidget* parent);

    void SetFullText(const QString& text);
    const QString& FullText() const { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowWhatFits();

    QString m_fullText;
};
