#pragma once
// The Forth lines the source window's "ESP32-SDCard" commands send, and the log texts
// they write. The board's ESP32Forth defines the words; the file name on the card is
// given without its leading slash.
#include "source/UploadEngine.h"

#include <QByteArray>
#include <QList>

namespace SdCardLines {

// The lines of one command, each sent on its own through the single-line path.
QList<UploadEngine::SingleLine> begin();                           // "SDbegin"
QList<UploadEngine::SingleLine> dir();                             // "SDdir"
QList<UploadEngine::SingleLine> read(const QByteArray &fileName);  // z" /NAME" SDreadF
QList<UploadEngine::SingleLine> remove(const QByteArray &fileName); // z" /NAME" SDdeleteF

// Writing the editor's lines into the file: the first line as a string, the line that
// creates the file from it, then one appending line per further line, each after the
// board's prompt. An editor without lines is one empty line. Every line is wrapped in a
// Forth string that ends at a double quote: canSave() is false when a line holds one.
bool canSave(const QList<QByteArray> &editorLines);
QList<UploadEngine::SingleLine> save(const QList<QByteArray> &editorLines, const QByteArray &fileName);

// What the commands log first (the Read and Save texts end as shown, with a blank or the name).
QByteArray beginLog();
QByteArray dirLog();
QByteArray readLog();
QByteArray saveLog(const QByteArray &fileName);
QByteArray savedLog(const QByteArray &fileName);

}
