// Uploads to a board that reads slower than the program writes: the tty buffer fills,
// the kernel says "try again", and every byte must still arrive, in order, with the port
// left open and no reply timeout.
#include "UploadRig.h"

#include "common/Bytes.h"
#include "source/SourceWindow.h"
#include "session/ComPort.h"
#include "terminal/MainWindow.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace UploadRig;

namespace {

// A file of comment lines holding every byte value but the line ends and the bytes the
// board edits its line with (backspace, delete) or reads as a complaint (NAK), lines of
// 1 byte to 16 KB, ended by LF or CR LF. FlashForth takes each line as a comment and
// answers with its prompt.
QByteArray binaryFile(qsizetype size, QByteArray *sent)
{
    QRandomGenerator random(20261222);
    QByteArray file;
    file.reserve(size + 20000);
    while (file.size() < size) {
        QByteArray line("\\ ");
        const int length = 1 + int(random.bounded(16384));
        for (int i = 0; i < length; ++i) {
            char c;
            do c = char(random.bounded(256));
            while (c == '\r' || c == '\n' || c == '\x08' || c == '\x7f' || c == '\x15');
            line += c;
        }
        file += line + (random.bounded(2) ? "\r\n" : "\n");
        *sent += line + '\r';
    }
    return file;
}

}

class TestSlowBoard : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void everyByteArrives_data();
    void everyByteArrives();
};

void TestSlowBoard::everyByteArrives_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("baud");
    // 1 MB at 100 kB/s takes the board ten seconds to read, twice the reply timeout.
    QTest::newRow("a 1 MB line") << false << 1000000;
    QTest::newRow("a 7 MB binary include file") << true << 10000000;
}

void TestSlowBoard::everyByteArrives()
{
    QFETCH(bool, binary);
    QFETCH(int, baud);
    QTemporaryDir dir;
    QByteArray sent;
    QByteArray editor;
    if (binary) {
        QByteArray lines;
        const QByteArray file = binaryFile(7 * 1024 * 1024, &lines);
        const QByteArray low = asciiLower(file);
        for (const char *directive : {"\\ include", "#include", "( include", "\\ eof", "#eof", "( eof", "\\ log ", "( log ", "\\ cls"})
            QVERIFY2(!low.contains(directive), directive); // the file is sent as it is
        QFile f(dir.filePath("big.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
        f.close();
        editor = "\\ include \"" + QFile::encodeName(dir.filePath("big.bin")) + "\"\n9 drop\n";
        sent = "\\ include \"" + QFile::encodeName(dir.filePath("big.bin")) + "\"\r" + lines + "9 drop\r";
    } else {
        QByteArray line;
        while (line.size() < 1024 * 1024) line += "1 2 + drop ";
        editor = "1 drop\n" + line + "\n2 drop\n3 drop\n";
        sent = "1 drop\r" + line + "\r2 drop\r3 drop\r";
    }

    BoardSim board(QStringLiteral("arduino"), {QStringLiteral("--baud"), QString::number(baud),
                                               QStringLiteral("--rx-buffer"), QStringLiteral("0")});
    AppFixture app;
    app.start();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived(kConnect));
    QTRY_VERIFY(Korvex->paneText().count("ok<#,ram>") >= 2);
    SourceFile->cbSkipComments->setChecked(false); // the comment lines go to the board too
    setMemoBytes(SourceFile->Memo1, editor);
    QSignalSpy ended(SourceFile->Engine, &UploadEngine::finished);
    SourceFile->Button1->click();
    QVERIFY(ended.wait(120000));
    QVERIFY(board.waitReceived(kConnect + sent, 30000));
    QVERIFY(board.received() == kConnect + sent); // QCOMPARE would print megabytes
    QVERIFY(Session->ComPort1->connected());
    const QList<QByteArray> log = logMessages();
    QVERIFY2(!log.contains("Source upload had a (5 sec) TIMEOUT - did not get a CR from MCU"), log.join('\n').constData());
    QCOMPARE(log.last(), QByteArray("Sourcefile parsing completed"));
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());
}

QTEST_MAIN(TestSlowBoard)
#include "tst_slowboard.moc"
