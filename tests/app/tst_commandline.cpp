// The terminal's command line: --help, --version, a file to open, and a wrong call.
#include "../terminal/AppFixture.h"

#include "common/Errors.h"
#include "common/WholeFile.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>

namespace {
QString program() { return qEnvironmentVariable("KORVEX_BIN") + QStringLiteral("/korvexterm"); }

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run run(const QStringList &args)
{
    QProcess p;
    p.start(program(), args);
    Run r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
}

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void versionAndHelp();
    void twoFilesRefused();
    void fileOpensInSourceWindow();
    void missingFileLeavesEditorAlone();
};

void TestCommandLine::versionAndHelp()
{
    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("korvexterm " KORVEX_VERSION "\n"));
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char *word : {"--version", "--help", "FILE", "source window"})
        QVERIFY2(help.out.contains(word), word);
}

void TestCommandLine::twoFilesRefused()
{
    const Run r = run({QStringLiteral("a.fs"), QStringLiteral("b.fs")});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains("one FILE at most"));
}

// The named file is opened as the Open dialog opens one: it becomes the recent file,
// and its folder the current one (so its includes are found beside it).
void TestCommandLine::fileOpensInSourceWindow()
{
    QDir().mkpath(QStringLiteral("src"));
    writeWholeFile(QStringLiteral("src/blink.fs"), ": blink ;\r\n");
    const QString absolute = QDir::current().absoluteFilePath(QStringLiteral("src/blink.fs"));
    QProcess p;
    p.start(program(), {QStringLiteral("src/blink.fs")});
    QVERIFY(p.waitForStarted());
    const QString recent = Paths::dataDir() + QStringLiteral("/RESENTfileList.txt");
    const bool opened = QTest::qWaitFor([&] { return QFile::exists(recent) && readWholeFile(recent).startsWith(QFile::encodeName(absolute)); }, 15000);
    p.terminate();
    p.waitForFinished(5000);
    QVERIFY(opened);
    QCOMPARE(readWholeFile(recent), QFile::encodeName(absolute) + "\r\n");
}

void TestCommandLine::missingFileLeavesEditorAlone()
{
    AppFixture app;
    app.start();
    SourceFile->Memo1->setPlainText(QStringLiteral("unsaved work"));
    const QString before = SourceFile->panelText(1);
    bool refused = false;
    try {
        SourceFile->OpenFile(QStringLiteral("/nonexistent/none.fs"));
    } catch (const KorvexError &e) {
        refused = e.message().contains(QStringLiteral("Cannot open file"));
    }
    QVERIFY(refused);
    QCOMPARE(SourceFile->Memo1->toPlainText(), QStringLiteral("unsaved work"));
    QCOMPARE(SourceFile->panelText(1), before);
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
