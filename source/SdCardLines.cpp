#include "source/SdCardLines.h"

namespace SdCardLines {

namespace {
using Line = UploadEngine::SingleLine;
QByteArray zName(const QByteArray &fileName) { return "z\" /" + fileName + '"'; }
}

QList<Line> begin() { return {Line{"SDbegin"}}; }
QList<Line> dir() { return {Line{"SDdir"}}; }
QList<Line> read(const QByteArray &fileName) { return {Line{zName(fileName) + " SDreadF "}}; }
QList<Line> remove(const QByteArray &fileName) { return {Line{zName(fileName) + " SDdeleteF"}}; }

bool canSave(const QList<QByteArray> &editorLines)
{
    for (const QByteArray &l : editorLines)
        if (l.contains('"')) return false;
    return true;
}

QList<Line> save(const QList<QByteArray> &editorLines, const QByteArray &fileName)
{
    const QList<QByteArray> lines = editorLines.isEmpty() ? QList<QByteArray>{QByteArray()} : editorLines;
    const QByteArray target = " S>Zcrlf Z\" /" + fileName + '"';
    QList<Line> out;
    out << Line{"S\" " + lines.first() + "\" "};
    out << Line{"S>Zcrlf Z\" /" + fileName + "\" SDwriteF DROP"};
    for (qsizetype i = 1; i < lines.size(); ++i)
        out << Line{"S\" " + lines.at(i) + '"' + target + " SDappendF DROP", true};
    return out;
}

QByteArray beginLog() { return "Trying a \"SDbegin\" word to ESP32Forth "; }
QByteArray dirLog() { return "Trying a \"SDdir\" word to ESP32Forth "; }
QByteArray readLog() { return "Read a file from SDcard "; }
QByteArray saveLog(const QByteArray &fileName) { return "Write file to SDcard: " + fileName; }
QByteArray savedLog(const QByteArray &fileName) { return "File written to SDcard: " + fileName; }

}
