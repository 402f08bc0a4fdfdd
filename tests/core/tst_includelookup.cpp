// Where include files are looked up: beside the file that names them first, then in the
// current folder. Real files in temporary folders; the current folder is a different one.
#include "ScriptedBoard.h"
#include "source/Directives.h"

#include <QtTest>
#include <QTemporaryDir>

class TestIncludeLookup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The project lies in one folder, the process works in another.
        QVERIFY(m_project.isValid() && m_elsewhere.isValid());
        QVERIFY(QDir::setCurrent(m_elsewhere.path()));
    }
    void resolve_data();
    void resolve();
    void nestedIncludesBesideTheirFiles();
    void linkedFolderAndDotDot();

private:
    QString inProject(const QString &name) const { return m_project.filePath(name); }
    QTemporaryDir m_project;
    QTemporaryDir m_elsewhere;
};

void TestIncludeLookup::resolve_data()
{
    // Files: project/main.fs, project/inc.fs, project/lib/x.fs, elsewhere/cwd.fs, and
    // both.fs in both folders.
    writeFile(inProject("main.fs"), "main\r\n");
    writeFile(inProject("inc.fs"), "inc\r\n");
    QDir().mkpath(inProject("lib"));
    writeFile(inProject("lib/x.fs"), "x\r\n");
    writeFile(inProject("both.fs"), "project\r\n");
    writeFile(m_elsewhere.filePath("cwd.fs"), "cwd\r\n");
    writeFile(m_elsewhere.filePath("both.fs"), "cwd\r\n");

    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("including"); // empty: no file name in the editor
    QTest::addColumn<QString>("expected");  // the path to open
    const QString main = inProject("main.fs");
    QTest::newRow("beside the including file") << QByteArray("inc.fs") << main << inProject("inc.fs");
    QTest::newRow("in a folder beside it") << QByteArray("lib/x.fs") << main << inProject("lib/x.fs");
    QTest::newRow("beside wins over the current folder") << QByteArray("both.fs") << main << inProject("both.fs");
    QTest::newRow("not beside: the current folder, as named") << QByteArray("cwd.fs") << main << "cwd.fs";
    QTest::newRow("nowhere: the name as it stands") << QByteArray("none.fs") << main << "none.fs";
    QTest::newRow("beside an included file in a subfolder") << QByteArray("x.fs") << inProject("lib/x.fs")
                                                            << inProject("lib/x.fs");
    QTest::newRow("no editor file: the current folder") << QByteArray("both.fs") << QString() << "both.fs";
    QTest::newRow("absolute names as they are") << QFile::encodeName(m_elsewhere.filePath("both.fs")) << main
                                                << m_elsewhere.filePath("both.fs");
    QTest::newRow("empty name") << QByteArray() << main << QString();
}

void TestIncludeLookup::resolve()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, including);
    QFETCH(QString, expected);
    const QByteArray got = resolveIncludeName(name, QFile::encodeName(including));
    QCOMPARE(QFileInfo(QFile::decodeName(got)).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
}

// An upload of project/main.fs, reopened while the process works elsewhere: main.fs
// includes inc.fs beside it, inc.fs includes lib/x.fs beside it, and x.fs includes y.fs
// beside itself (in lib/). Every line reaches the board; the names stay as written.
void TestIncludeLookup::nestedIncludesBesideTheirFiles()
{
    QDir().mkpath(inProject("lib"));
    writeFile(inProject("inc.fs"), "i1\r\n\\ include lib/x.fs\r\ni2\r\n");
    writeFile(inProject("lib/x.fs"), "x1\r\n\\ include \"y.fs\"\r\n");
    writeFile(inProject("lib/y.fs"), "y1\r\n");
    writeFile(m_elsewhere.filePath("inc.fs"), "wrong\r\n"); // the current folder's is not the one meant
    ScriptedBoard board;
    board.fileName = QFile::encodeName(inProject("main.fs"));
    UploadEngine engine(&board, &board.port, &board.cancelButton);
    QVERIFY(engine.start({"m1", "\\ include inc.fs", "m2"}));
    QTRY_COMPARE(board.ended.size(), 1);
    QCOMPARE(board.sentLines(), (QList<QByteArray>{"m1", "i1", "x1", "y1", "i2", "m2"}));
    QVERIFY(board.warnings.isEmpty());
    QVERIFY(board.logs.contains("File \"lib/x.fs\" found and to be parsed now "));
    QVERIFY(board.logs.contains("File \"y.fs\" parsed "));
    QCOMPARE(engine.includeLevel(), 0);
}

// top/s links to ../real/inner, and top/main.fs names "s/../x.fs": the system reads
// real/x.fs, so that is the file whose own includes are looked up beside it (real/y.fs,
// not top/y.fs), and the file the upload's places name.
void TestIncludeLookup::linkedFolderAndDotDot()
{
    QVERIFY(QDir().mkpath(inProject("top")) && QDir().mkpath(inProject("real/inner")));
    QVERIFY(QFile::link(QStringLiteral("../real/inner"), inProject("top/s")));
    writeFile(inProject("top/main.fs"), "m1\r\n\\ include \"s/../x.fs\"\r\nm2\r\n");
    writeFile(inProject("real/x.fs"), "x1\r\n#include <y.fs>\r\nx2\r\n");
    writeFile(inProject("real/y.fs"), "RIGHT-y\r\n");
    writeFile(inProject("top/y.fs"), "WRONG-y\r\n");
    const QString x = QFileInfo(inProject("real/x.fs")).canonicalFilePath();
    const QString y = QFileInfo(inProject("real/y.fs")).canonicalFilePath();

    // The name resolves to the file that is read, and that file's folder holds its includes.
    const QByteArray main = QFile::encodeName(inProject("top/main.fs"));
    const QByteArray xPath = resolveIncludeName("s/../x.fs", main);
    QCOMPARE(QFile::decodeName(xPath), x);
    QCOMPARE(QFile::decodeName(resolveIncludeName("y.fs", xPath)), y);

    ScriptedBoard board;
    board.fileName = main;
    UploadEngine engine(&board, &board.port, &board.cancelButton);
    QVERIFY(engine.start({"m1", "\\ include \"s/../x.fs\"", "m2"}));
    QTRY_COMPARE(board.ended.size(), 1);
    QCOMPARE(board.sentLines(), (QList<QByteArray>{"m1", "x1", "RIGHT-y", "x2", "m2"}));
    QVERIFY(board.warnings.isEmpty());
    // Every line of an include file is named by the file that was read.
    QStringList places;
    for (const auto &r : board.reached)
        if (r.first != main && !places.contains(QFile::decodeName(r.first))) places << QFile::decodeName(r.first);
    QCOMPARE(places, (QStringList{x, y}));
}

QTEST_GUILESS_MAIN(TestIncludeLookup)
#include "tst_includelookup.moc"
