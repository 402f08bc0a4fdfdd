#pragma once
// The time of day as the log lines carry it.
#include <QByteArray>
#include <QTime>

inline QByteArray longTimeNow() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toLatin1(); }
