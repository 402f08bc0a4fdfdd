#pragma once
// Where a window's frame goes so that the user sees all of it. Toolkit-free, so that the
// rule is tested against any arrangement of screens.
#include <QList>
#include <QRect>
#include <QSize>
#include <QtGlobal>

// A frame as the settings keep it (left, top, width, height): any values, even far off
// every screen or larger than any, so the arithmetic is done in 64 bits.
struct StoredFrame {
    qint64 left = 0, top = 0, width = 0, height = 0;
};

// The screen a frame belongs to: the one whose area holds the largest part of it. A frame
// on no screen at all (a monitor unplugged since) belongs to the primary one. -1 without
// screens.
int screenOfFrame(const StoredFrame &frame, const QList<QRect> &areas, int primary);

// The frame moved and shrunk into the area of its screen: as large as stored but no larger
// than the area, and as near to where it was as the area allows. Without screens the frame
// is only clamped to what a window can have.
QRect fitFrameOnScreens(const StoredFrame &frame, const QList<QRect> &areas, int primary);

// A frame of the given size, shrunk to the area if need be, centred in it.
QRect centreFrameIn(const QSize &size, const QRect &area);
