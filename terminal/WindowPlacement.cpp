#include "terminal/WindowPlacement.h"

#include "terminal/SettingsStore.h"

#include <QWidget>

void restoreWindowPlacement(QWidget *window, const QByteArray &section, const QRect &fallback)
{
    const Settings::UserKeys keys;
    const int t = keys.readInteger(section, "Top", fallback.top());
    const int l = keys.readInteger(section, "Left", fallback.left());
    const int h = keys.readInteger(section, "Height", fallback.height());
    const int w = keys.readInteger(section, "Width", fallback.width());
    window->move(l, t);
    window->resize(w, h);
}

void storeWindowPlacement(const QWidget *window, const QByteArray &section)
{
    Settings::UserKeys keys;
    keys.writeInteger(section, "Top", window->y());
    keys.writeInteger(section, "Left", window->x());
    keys.writeInteger(section, "Height", window->height());
    keys.writeInteger(section, "Width", window->width());
}
