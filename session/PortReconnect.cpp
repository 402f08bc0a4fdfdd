#include "session/PortReconnect.h"

#include "common/Errors.h"
#include "platform/SerialDevices.h"
#include "session/ComPort.h"

PortReconnect::PortReconnect(TComPort *port, QObject *parent) : QObject(parent), m_port(port)
{
    connect(&m_watch, &DeviceWatch::deviceBack, this, &PortReconnect::deviceBack);
}

void PortReconnect::setEnabled(bool on)
{
    m_enabled = on;
    if (!on) cancel();
}

void PortReconnect::portLost()
{
    cancel();
    if (!m_enabled) return;
    m_portName = m_port->port();
    // A pseudo-terminal's number goes to the next program that asks for one: what comes
    // back under it is not this board.
    if (SerialDevices::nameIsReused(m_portName)) return;
    const QString device = SerialDevices::devicePath(m_portName);
    QString why;
    if (!m_watch.start(device, &why)) emit waitRefused(device, why);
}

void PortReconnect::cancel()
{
    m_watch.stop();
    m_lastFailure.clear();
}

void PortReconnect::deviceBack()
{
    const QString device = m_watch.path();
    // Another port chosen meanwhile, or opened by hand: nothing left to do.
    if (m_port->port() != m_portName || m_port->connected()) {
        cancel();
        return;
    }
    try {
        m_port->open();
    } catch (const KorvexError &e) {
        // Said once per reason: the device's permissions, say, are set a moment after it
        // appears, and the next change of its folder brings the next try.
        const QString why = e.message().simplified();
        if (why != m_lastFailure) emit reopenFailed(device, why);
        m_lastFailure = why;
        return;
    }
    cancel();
    emit reconnected(device);
}
