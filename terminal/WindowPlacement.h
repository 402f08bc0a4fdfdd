#pragma once
// Where a window was left, as the user keys keep it: one section per window with the
// values Top, Left, Height and Width.
#include <QByteArray>
#include <QRect>

class QWidget;

// Moves and sizes the window as stored under `section`; `fallback` (left, top, width,
// height) stands in for values that are not stored.
void restoreWindowPlacement(QWidget *window, const QByteArray &section, const QRect &fallback);
// Stores the window's place and size under `section`.
void storeWindowPlacement(const QWidget *window, const QByteArray &section);
