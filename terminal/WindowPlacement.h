#pragma once
// Where a window was left, as the user keys keep it: one section per window with the
// values Top, Left, Height and Width. Top and Left are the frame's corner (title bar
// included), Height and Width the size of the window inside its frame, so that what is
// stored at close is exactly what the next start restores.
//
// Every placement a window gets here is kept inside the available area of a screen: a
// stored or default placement larger than the screen is shrunk, one that runs past an
// edge is moved back, and one that lies on no screen at all (a monitor unplugged since)
// goes to the primary screen.
#include <QByteArray>
#include <QRect>

class QWidget;

// Moves and sizes the window as stored under `section`; `fallback` (left, top, width,
// height) stands in for values that are not stored.
void restoreWindowPlacement(QWidget *window, const QByteArray &section, const QRect &fallback);
// Stores the window's frame position and its size under `section`.
void storeWindowPlacement(const QWidget *window, const QByteArray &section);
// For windows that keep no placement: the first time the window is shown it comes up
// centred on the screen (of the active window, else the primary one), fitted to it.
void centreOnScreenAtFirstShow(QWidget *window);
