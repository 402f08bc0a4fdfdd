#pragma once
// The terminal's side of the link to the ANSI console program.
#include <QByteArray>
#include <QString>

// True while the console program runs (its window exists).
bool ANSIconsoleExists();
// Mirrors a text to the console: every CR removed, one connection per call. On any
// failure the warning text is shown in a "Warning" box and the text is dropped.
void SendToANSIconsole(const QByteArray &text, const QString &warning);
