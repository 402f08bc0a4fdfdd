#pragma once
// A status bar of panels: sunken labels with their design texts; the last one takes the
// rest of the bar. A panel is as wide as the widest text it has shown needs in its font,
// and at least its design width.
// Each panel N carries "StatusBar1 panel N" as its accessible description, so the
// label's own text stays what screen readers read.
//
// Panels keep their design widths while there is room and shrink, side by side, when the
// window is narrower: a text that does not fit is cut with an ellipsis and shown whole
// as the panel's tooltip, so that no panel ever draws over another.
class QLabel;
class QStatusBar;

void addStatusPanels(QStatusBar *bar, const char *const design[], const int widths[], int count, QLabel *out[]);

// A panel that holds a name (a port, a file): it is as wide as the whole name needs (at
// least its design width) and, when short of room, cuts the name in the middle, so that
// both its beginning and its end stay readable.
void showWholeName(QLabel *panel);
