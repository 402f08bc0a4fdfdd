#include "links/ConsoleLink.h"

bool ANSIconsoleExists() { return false; }

void SendToANSIconsole(const QByteArray &, const QString &) {}
