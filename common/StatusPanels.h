#pragma once
// A status bar of panels: fixed-width labels with their design texts; the last one
// takes the rest of the bar (its design width is narrower than the texts it shows).
// Each panel N carries "StatusBar1 panel N" as its accessible description, so the
// label's own text stays what screen readers read.
class QLabel;
class QStatusBar;

void addStatusPanels(QStatusBar *bar, const char *const design[], const int widths[], int count, QLabel *out[]);
