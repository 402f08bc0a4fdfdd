#pragma once
// The font families the windows ask for are Windows fonts; map them to the
// metric-compatible fonts installed here.
void installFontSubstitutions();
