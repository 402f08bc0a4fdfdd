#include "terminal/ComLed.h"

#include "session/ComPort.h"

#include <QPainter>

TComLed::TComLed(TComPort *port, QWidget *parent) : QWidget(parent)
{
    setFixedSize(25, 25);
    connect(port, &TComPort::afterOpen, this, [this] { setLit(true); });
    connect(port, &TComPort::afterClose, this, [this] { setLit(false); });
    setLit(port->connected());
}

void TComLed::setLit(bool on)
{
    m_lit = on;
    // Screen readers and tests read the state from the name.
    setAccessibleName(on ? QStringLiteral("Connection lamp: connected") : QStringLiteral("Connection lamp: not connected"));
    update();
}

void TComLed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(m_lit ? QColor(0, 255, 0) : QColor(0, 80, 0));
    p.drawEllipse(rect().adjusted(3, 3, -3, -3));
}
