#pragma once
// The program's icon from one picture file per size, each file read only when a window
// first asks for a picture of it. (Qt's own file icon decodes every file as it is added,
// which is a few milliseconds of every start for pictures the first paint never shows.)
#include <QIcon>
#include <QMap>
#include <QString>

// `files` maps an edge length in pixels to the square picture of that size.
QIcon lazyFileIcon(const QMap<int, QString> &files);
