#pragma once
// "Reconnect automatically": once the serial port was lost (its device went away and the
// port closed on the error), the same port is opened again as soon as its device file is
// back. Only a loss arms it; closing the port on purpose or connecting anew gives it up.
// A running upload is not this object's business: it is not resumed.
#include "platform/DeviceWatch.h"

#include <QObject>
#include <QString>

class TComPort;

class PortReconnect : public QObject {
    Q_OBJECT
public:
    explicit PortReconnect(TComPort *port, QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    // Off gives up a wait in progress.
    void setEnabled(bool on);
    // True while it waits for the lost port's device to come back.
    bool waiting() const { return m_watch.active(); }
    // The device file waited for (the port as the user named it).
    QString devicePath() const { return m_watch.path(); }

    // The port was closed by its error: wait for its device, when enabled.
    void portLost();
    // "Serial Disconnect", a new connect: no reopening after all.
    void cancel();

signals:
    // Opened again; `device` is the port's device file.
    void reconnected(const QString &device);
    // The device is back but would not open (yet): it is tried again at its next change.
    void reopenFailed(const QString &device, const QString &why);
    // The device cannot be waited for at all.
    void waitRefused(const QString &device, const QString &why);

private:
    void deviceBack();

    TComPort *m_port;
    DeviceWatch m_watch;
    QString m_portName; // the port's name when it was lost
    QString m_lastFailure;
    bool m_enabled = true;
};
