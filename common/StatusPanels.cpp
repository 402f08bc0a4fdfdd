#include "common/StatusPanels.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>

namespace {

class StatusPanel : public QLabel {
public:
    StatusPanel(const QString &text, int designWidth) : QLabel(text), m_designWidth(designWidth)
    {
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    void holdName()
    {
        m_elide = Qt::ElideMiddle;
        m_growsWithText = true;
        updateGeometry();
    }

    // Measured in the panel's own font: a design width is only the least it takes. A
    // panel is as wide as the widest text it has shown, so that the bar does not jump
    // each time a status comes and goes; a name panel follows its name.
    QSize sizeHint() const override
    {
        const int text = textWidth();
        m_widest = qMax(m_widest, text);
        const int w = qMax(m_designWidth, (m_growsWithText ? text : m_widest) + chrome());
        return QSize(w, QLabel::sizeHint().height());
    }

    // Room for an ellipsis: a panel can shrink that far without drawing over its neighbour.
    QSize minimumSizeHint() const override
    {
        return QSize(qMin(m_designWidth, fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + chrome()),
                     QLabel::minimumSizeHint().height());
    }

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::FontChange) m_widest = 0; // measured anew in the new font
        QLabel::changeEvent(e);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        drawFrame(&p);
        const QRect room = textRoom();
        const QString shown = fontMetrics().elidedText(text(), m_elide, room.width());
        style()->drawItemText(&p, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown, foregroundRole());
    }

    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            // The whole text, when the panel shows only part of it.
            auto *help = static_cast<QHelpEvent *>(e);
            if (isCut()) QToolTip::showText(help->globalPos(), text(), this);
            else QToolTip::hideText();
            return true;
        }
        return QLabel::event(e);
    }

private:
    int textWidth() const { return fontMetrics().horizontalAdvance(text()); }
    int chrome() const { return 2 * frameWidth() + 2 * kPad; }
    QRect textRoom() const { return contentsRect().adjusted(kPad, 0, -kPad, 0); }
    bool isCut() const { return textWidth() > textRoom().width(); }

    static constexpr int kPad = 2;
    int m_designWidth;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    bool m_growsWithText = false;
    mutable int m_widest = 0; // the widest text shown so far, in pixels
};

}

void addStatusPanels(QStatusBar *bar, const char *const design[], const int widths[], int count, QLabel *out[])
{
    bar->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < count; ++i) {
        auto *l = new StatusPanel(QString::fromLatin1(design[i]), widths[i]);
        l->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        l->setAccessibleDescription(QStringLiteral("StatusBar1 panel %1").arg(i));
        const bool last = i == count - 1;
        out[i] = l;
        bar->addWidget(l, last ? 1 : 0);
    }
}

void showWholeName(QLabel *panel)
{
    if (auto *p = dynamic_cast<StatusPanel *>(panel)) p->holdName();
}
