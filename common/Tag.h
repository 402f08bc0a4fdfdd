#pragma once
// Flags that two windows share are plain integers kept on the object that owns
// them (the serial port, a button, a window), as a dynamic property "Tag".
// common/SharedFlags.h gives each flag its named values.
#include <QObject>
#include <QVariant>

inline int tagOf(const QObject *o) { return o ? o->property("Tag").toInt() : 0; }
inline void setTag(QObject *o, int value) { if (o) o->setProperty("Tag", value); }
