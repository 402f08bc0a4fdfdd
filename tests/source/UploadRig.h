#pragma once
// What the upload tests share: the log without its time stamps, the windows connected
// to a simulated board, a file opened through the dialog, the wait for an upload's end.
#include "../terminal/AppFixture.h"
#include "../terminal/BoardSim.h"

#include "source/SourceWindow.h"
#include "session/ComPort.h"
#include "terminal/MainWindow.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>

namespace UploadRig {

inline const QByteArray kConnect = "\r\r"; // what "Serial Connect" sends

// The log without its time stamps ("HH:mm:ss " before each message).
inline QList<QByteArray> logMessages()
{
    QList<QByteArray> out;
    for (const QByteArray &l : LOGform->lines()) out << l.mid(9);
    return out;
}

// Connects (to `port`, by default the board's own path) and waits until the board has
// answered both line ends of the connect, so that no late answer can pass for the reply
// to an uploaded line.
inline void connectTo(const BoardSim &board, const QString &port = QString())
{
    const qsizetype before = Korvex->paneText().count("ok");
    Session->ComPort1->setPort(port.isEmpty() ? board.path() : port);
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    QVERIFY(board.waitReceived(kConnect));
    QTRY_VERIFY(Korvex->paneText().count("ok") >= before + 2);
}

// "Open a source/text file", the dialog answered with `path`.
inline void openByDialog(AppFixture &app, const QString &path)
{
    Asker::Answer a;
    a.text = path;
    app.answers.push_back(a);
    SourceFile->Openasourcetextfile1->trigger();
    QCOMPARE(SourceFile->panelText(1), path);
}

// Runs the event loop until the upload has ended (a real loop: the polling waits of
// QTest sleep between rounds, which would hold every line up).
inline bool waitUploadEnd(int ms = 60000)
{
    if (!SourceFile->Engine->isRunning()) return true;
    QSignalSpy ended(SourceFile->Engine, &UploadEngine::finished);
    return ended.wait(ms);
}

}
