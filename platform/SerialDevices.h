#pragma once
// Where serial ports live on this system, and who may open them.
#include <QString>

namespace SerialDevices {
// The device file of a port as the settings name it: "ttyUSB0" is /dev/ttyUSB0, a path
// stays as it is.
QString devicePath(const QString &port);
// The same, with symbolic links (/dev/serial/by-id/...) resolved where the file exists.
QString systemLocation(const QString &port);
// True when the system hands the port's name to whatever asks next rather than to the
// same device when it comes back: a pseudo-terminal's number (/dev/pts/N).
bool nameIsReused(const QString &port);
// The group that owns the port's device file: the group a user must join to open it.
// The fallback when the file cannot be examined.
QString owningGroup(const QString &port, const QString &fallback = QStringLiteral("dialout"));
// Bytes received on an open port's file descriptor that nobody has read yet (0 when
// it cannot be told).
qint64 unreadBytes(qintptr handle);
// True when an open port's device has hung up (unplugged, or the far end of a
// pseudo-terminal closed) or its descriptor is no longer valid: asked of the device itself
// after the port reported a read or write error, so that a full buffer or an empty read
// ("try again") is told from a device that went away.
bool hungUp(qintptr handle);
} // namespace SerialDevices
