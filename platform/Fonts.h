#pragma once
// The font families the windows ask for are Windows fonts; map them to the
// metric-compatible fonts installed here.
#include <QFont>
#include <QString>

void installFontSubstitutions();
// A font of one of those families ("Courier New", "Verdana", "MS Sans Serif") that
// falls back to the installed stand-ins even where no substitution was installed.
QFont familyFont(const QString &family, int pixelSize, bool bold = false);
