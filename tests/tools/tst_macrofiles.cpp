// The macro files F1.txt .. F8.txt on a real file system: the round trip of the bytes,
// what loading does to line breaks, and how failures are reported instead of lost.
#include "platform/Paths.h"
#include "tools/MacroFiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using Texts = QList<QByteArray>;

namespace {

Texts emptySlots() { return Texts(MacroFiles::kSlots); }

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}

class TestMacroFiles : public QObject {
    Q_OBJECT
private slots:
    void names()
    {
        QCOMPARE(MacroFiles::fileName(1), QStringLiteral("F1.txt"));
        QCOMPARE(MacroFiles::fileName(8), QStringLiteral("F8.txt"));
        QCOMPARE(MacroFiles::filePath("/some/dir", 3), QStringLiteral("/some/dir/F3.txt"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a command") << QByteArray("1 2 + .");
        QTest::newRow("empty slot: a zero-byte file") << QByteArray();
        QTest::newRow("two lines") << QByteArray("decimal\r\nwords");
        QTest::newRow("ends in a line break") << QByteArray("words\r\n");
        QTest::newRow("only a line break") << QByteArray("\r\n");
        QTest::newRow("blanks kept") << QByteArray("  dup  ");
        QTest::newRow("high bytes and control bytes") << QByteArray("\xe9\xbd\x80\x1b[0m\t.");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        MacroFiles::Store store(dir.path());
        Texts texts = emptySlots();
        texts[4] = text;
        texts[0] = "other";
        QCOMPARE(store.save(texts), QStringList());
        QCOMPARE(fileBytes(MacroFiles::filePath(dir.path(), 5)), text); // no terminator, no header
        QCOMPARE(QFileInfo(MacroFiles::filePath(dir.path(), 5)).size(), qint64(text.size()));

        MacroFiles::Store fresh(dir.path());
        Texts loaded = emptySlots();
        QCOMPARE(fresh.load(&loaded), QStringList());
        QCOMPARE(loaded.at(4), text);
        QCOMPARE(loaded.at(0), QByteArray("other"));
    }

    // Loading goes through a multi-line text control: lone CR and lone LF become CR LF.
    void loadMakesLineBreaksCrLf_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("a\r\nb");
        QTest::newRow("CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
        QTest::newRow("CR LF stays") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
        QTest::newRow("only LF") << QByteArray("\n") << QByteArray("\r\n");
        QTest::newRow("no break") << QByteArray("see dup") << QByteArray("see dup");
    }
    void loadMakesLineBreaksCrLf()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        writeFile(MacroFiles::filePath(dir.path(), 2), file);
        MacroFiles::Store store(dir.path());
        Texts texts = emptySlots();
        QCOMPARE(store.load(&texts), QStringList());
        QCOMPARE(texts.at(1), text);
    }

    void noFilesYet()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/Korvexterm"; // not there yet
        MacroFiles::Store store(folder);
        Texts texts = emptySlots();
        texts[6] = "typed before loading";
        QCOMPARE(store.load(&texts), QStringList());
        QCOMPARE(texts.at(6), QByteArray("typed before loading")); // a slot without file is left alone
        QCOMPARE(texts.at(0), QByteArray());
        QCOMPARE(store.save(emptySlots()), QStringList());
        for (int slot = 1; slot <= MacroFiles::kSlots; ++slot) {
            const QFileInfo info(MacroFiles::filePath(folder, slot));
            QVERIFY2(info.isFile(), qPrintable(info.filePath()));
            QCOMPARE(info.size(), qint64(0));
        }
    }

    void dataFolderIsMadeWhenFirstNeeded()
    {
        // The test runs in a home of its own; the data folder is not there yet.
        const QString folder = Paths::dataDir();
        QVERIFY(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QDir(folder).removeRecursively();
        MacroFiles::Store store(folder);
        Texts texts = emptySlots();
        texts[7] = "ver";
        QCOMPARE(store.save(texts), QStringList());
        QCOMPARE(fileBytes(folder + "/F8.txt"), QByteArray("ver"));
    }

    void unreadableFileIsReportedAndKept()
    {
        QTemporaryDir dir;
        writeFile(MacroFiles::filePath(dir.path(), 4), "kept");
        QVERIFY(QDir(dir.path()).mkdir("F3.txt")); // unreadable for every user, root too
        MacroFiles::Store store(dir.path());
        Texts texts = emptySlots();
        const QStringList errors = store.load(&texts);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("F3.txt") && errors.first().contains("a folder"), qPrintable(errors.first()));
        QCOMPARE(texts.at(3), QByteArray("kept")); // the slots after it still load

        // Closing without touching F3 leaves what is there alone and reports nothing.
        QCOMPARE(store.save(texts), QStringList());
        QVERIFY(QFileInfo(MacroFiles::filePath(dir.path(), 3)).isDir());
        QCOMPARE(fileBytes(MacroFiles::filePath(dir.path(), 4)), QByteArray("kept"));

        // A text typed into F3 is meant to be saved: it is tried, and the failure named.
        texts[2] = "new macro";
        texts[4] = "next";
        const QStringList saveErrors = store.save(texts);
        QCOMPARE(saveErrors.size(), 1);
        QVERIFY2(saveErrors.first().contains("F3") && saveErrors.first().contains("F3.txt"), qPrintable(saveErrors.first()));
        QCOMPARE(fileBytes(MacroFiles::filePath(dir.path(), 5)), QByteArray("next")); // the others are written
    }

    void unreadableByPermissionIsNotOverwritten()
    {
        if (geteuid() == 0) {
            // Root reads files without read permission: the check runs again as nobody.
            QProcess p;
            p.setWorkingDirectory(QDir::tempPath());
            p.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                                QCoreApplication::applicationFilePath(), "-silent",
                                                "unreadableByPermissionIsNotOverwritten"});
            QVERIFY(p.waitForFinished(20000));
            const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(out));
            QVERIFY2(!out.contains("SKIP"), qPrintable(out));
            return;
        }
        QTemporaryDir dir;
        const QString path = MacroFiles::filePath(dir.path(), 1);
        writeFile(path, "secret macro");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        MacroFiles::Store store(dir.path());
        Texts texts = emptySlots();
        const QStringList errors = store.load(&texts);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains("F1.txt"));
        QCOMPARE(store.save(texts), QStringList());
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(fileBytes(path), QByteArray("secret macro"));
    }

    void unwritableFolderIsReported()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/blocker", "a file, not a folder");
        const QString folder = dir.path() + "/blocker/Korvexterm";
        MacroFiles::Store store(folder);
        Texts texts = emptySlots();
        QCOMPARE(store.load(&texts), QStringList()); // nothing there: not an error
        const QStringList errors = store.save(texts);
        QCOMPARE(errors.size(), MacroFiles::kSlots);
        for (int slot = 1; slot <= MacroFiles::kSlots; ++slot) {
            QVERIFY(errors.at(slot - 1).contains(MacroFiles::fileName(slot)));
            QVERIFY(errors.at(slot - 1).contains("cannot be created"));
        }
    }
};

QTEST_GUILESS_MAIN(TestMacroFiles)
#include "tst_macrofiles.moc"
