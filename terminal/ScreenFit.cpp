#include "terminal/ScreenFit.h"

#include <algorithm>
#include <limits>

namespace {
qint64 overlap(qint64 a0, qint64 aLength, qint64 b0, qint64 bLength)
{
    return std::max<qint64>(0, std::min(a0 + aLength, b0 + bLength) - std::max(a0, b0));
}

// Keeps a window of `length` starting at `start` inside [from, from + room).
qint64 clampInto(qint64 start, qint64 length, qint64 from, qint64 room)
{
    return std::clamp(start, from, from + room - length);
}

int toInt(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}
}

int screenOfFrame(const StoredFrame &frame, const QList<QRect> &areas, int primary)
{
    if (areas.isEmpty()) return -1;
    int best = -1;
    qint64 bestOverlap = 0;
    for (int i = 0; i < areas.size(); ++i) {
        const QRect &a = areas.at(i);
        const qint64 o = overlap(frame.left, frame.width, a.x(), a.width()) * overlap(frame.top, frame.height, a.y(), a.height());
        if (o > bestOverlap) {
            bestOverlap = o;
            best = i;
        }
    }
    if (best >= 0) return best;
    return primary >= 0 && primary < areas.size() ? primary : 0;
}

QRect fitFrameOnScreens(const StoredFrame &frame, const QList<QRect> &areas, int primary)
{
    const qint64 width = std::max<qint64>(1, frame.width);
    const qint64 height = std::max<qint64>(1, frame.height);
    const int screen = screenOfFrame({frame.left, frame.top, width, height}, areas, primary);
    if (screen < 0) return QRect(toInt(frame.left), toInt(frame.top), toInt(width), toInt(height));
    const QRect &a = areas.at(screen);
    const qint64 w = std::min<qint64>(width, a.width());
    const qint64 h = std::min<qint64>(height, a.height());
    return QRect(int(clampInto(frame.left, w, a.x(), a.width())), int(clampInto(frame.top, h, a.y(), a.height())), int(w),
                 int(h));
}

QRect centreFrameIn(const QSize &size, const QRect &area)
{
    const int w = std::clamp(size.width(), 1, std::max(1, area.width()));
    const int h = std::clamp(size.height(), 1, std::max(1, area.height()));
    return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}
