#include "terminal/WindowPlacement.h"

#include "terminal/ScreenFit.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// The frame the window manager draws around the window. Before a window was ever on the
// screen its own is not known yet; another window on the screen has the same one.
QMargins expectedFrame(const QWidget *window)
{
    if (const QWindow *own = window->windowHandle(); own && own->isVisible() && !own->frameMargins().isNull())
        return own->frameMargins();
    for (const QWindow *w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->type() == Qt::Window && !w->frameMargins().isNull()) return w->frameMargins();
    if (const QWindow *own = window->windowHandle()) return own->frameMargins();
    return QMargins();
}

QList<QRect> availableAreas(int *primary)
{
    QList<QRect> areas;
    *primary = 0;
    for (QScreen *s : QGuiApplication::screens()) {
        if (s == QGuiApplication::primaryScreen()) *primary = int(areas.size());
        areas << s->availableGeometry();
    }
    return areas;
}

QSize withFrame(const QSize &inside, const QMargins &m)
{
    return QSize(inside.width() + m.left() + m.right(), inside.height() + m.top() + m.bottom());
}

bool frameKnown(const QWidget *window)
{
    const QWindow *w = window->windowHandle();
    return w && w->isVisible() && !w->frameMargins().isNull();
}

// Puts the window's frame corner at `corner`. On the screen, with its frame known, that is
// what a move does. A window not on the screen yet has no known frame: the position is
// handed on as the frame's, and the window manager puts the frame there when it maps it.
void moveFrameTo(QWidget *window, const QPoint &corner)
{
    window->move(corner);
    if (frameKnown(window)) return;
    if (QWindow *w = window->windowHandle()) w->setFramePosition(corner);
}

// Sizes and places the window so that its frame lies inside the screens' areas, as near
// to `frame` as they allow.
void fitAndApply(QWidget *window, const StoredFrame &frame, const QMargins &m)
{
    int primary = 0;
    const QList<QRect> areas = availableAreas(&primary);
    QRect fitted = fitFrameOnScreens(frame, areas, primary);
    window->resize(qMax(1, fitted.width() - m.left() - m.right()), qMax(1, fitted.height() - m.top() - m.bottom()));
    // The window may not shrink as far as asked (its controls need room): place what it has.
    const QSize outer = withFrame(window->size(), m);
    fitted = fitFrameOnScreens({fitted.x(), fitted.y(), outer.width(), outer.height()}, areas, primary);
    moveFrameTo(window, fitted.topLeft());
}

// Once the window is on the screen its real frame is known; if the one expected before
// was smaller, the frame may reach past an edge by a few pixels: fit it again, once.
class FitOnceFramed : public QObject {
public:
    static constexpr const char *Name = "FitOnceFramed";
    explicit FitOnceFramed(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(Name));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window) return false;
        const QEvent::Type t = event->type();
        if (t == QEvent::Hide) {
            deleteLater();
        } else if ((t == QEvent::Move || t == QEvent::Resize) && m_window->isVisible()) {
            if (frameKnown(m_window)) {
                m_window->removeEventFilter(this);
                deleteLater();
                // Only a frame that does not fit is touched: a window where it belongs stays
                // exactly there.
                const QRect f = m_window->frameGeometry();
                int primary = 0;
                const QList<QRect> areas = availableAreas(&primary);
                if (fitFrameOnScreens({f.x(), f.y(), f.width(), f.height()}, areas, primary) != f)
                    fitAndApply(m_window, {f.x(), f.y(), f.width(), f.height()}, m_window->windowHandle()->frameMargins());
            }
        }
        return false;
    }

private:
    QWidget *m_window;
};

void fitWhenFramed(QWidget *window)
{
    for (QObject *old : window->findChildren<QObject *>(QLatin1String(FitOnceFramed::Name), Qt::FindDirectChildrenOnly))
        delete old;
    if (!frameKnown(window)) new FitOnceFramed(window);
}

class CentreAtFirstShow : public QObject {
public:
    explicit CentreAtFirstShow(QWidget *window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::Show) return false;
        m_window->removeEventFilter(this);
        deleteLater();
        const QMargins m = expectedFrame(m_window);
        QScreen *screen = QGuiApplication::primaryScreen();
        if (const QWidget *active = QApplication::activeWindow())
            if (QScreen *s = QGuiApplication::screenAt(active->frameGeometry().center())) screen = s;
        if (!screen) return false;
        const QRect frame = centreFrameIn(withFrame(m_window->size(), m), screen->availableGeometry());
        fitAndApply(m_window, {frame.x(), frame.y(), frame.width(), frame.height()}, m);
        fitWhenFramed(m_window);
        return false;
    }

private:
    QWidget *m_window;
};

}

void restoreWindowPlacement(QWidget *window, const QByteArray &section, const QRect &fallback)
{
    const Settings::UserKeys keys;
    const int t = keys.readInteger(section, "Top", fallback.top());
    const int l = keys.readInteger(section, "Left", fallback.left());
    int h = keys.readInteger(section, "Height", fallback.height());
    int w = keys.readInteger(section, "Width", fallback.width());
    // A size that no window can have is as good as none stored.
    if (h < 1) h = fallback.height();
    if (w < 1) w = fallback.width();
    const QMargins m = expectedFrame(window);
    fitAndApply(window, {l, t, qint64(w) + m.left() + m.right(), qint64(h) + m.top() + m.bottom()}, m);
    fitWhenFramed(window);
}

void storeWindowPlacement(const QWidget *window, const QByteArray &section)
{
    Settings::UserKeys keys;
    const QPoint corner = window->frameGeometry().topLeft();
    keys.writeInteger(section, "Top", corner.y());
    keys.writeInteger(section, "Left", corner.x());
    keys.writeInteger(section, "Height", window->height());
    keys.writeInteger(section, "Width", window->width());
}

void centreOnScreenAtFirstShow(QWidget *window) { new CentreAtFirstShow(window); }
