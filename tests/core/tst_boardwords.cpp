// The board's words for the editor's check: taken out of the board's answer to its
// word-list command (as the simulated and the real boards send it), and kept per board
// type in the data folder.
#include "platform/Paths.h"
#include "source/BoardWords.h"

#include <QFile>
#include <QtTest>

using Words = QList<QByteArray>;

class TestBoardWords : public QObject {
    Q_OBJECT
private slots:
    void fromReply_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Words>("words");
        QTest::addColumn<bool>("complete");
        QTest::newRow("FlashForth") << "arduino" << QByteArray("words \r\np2+ pad dup \r\nmarker  ok<#,ram> \r\n")
                                    << Words{"p2+", "pad", "dup", "marker"} << true;
        QTest::newRow("FlashForth in hex, in flash") << "arduino" << QByteArray("words \r\ndup drop ok<$,flash> \r\n")
                                                     << Words{"dup", "drop"} << true;
        QTest::newRow("FlashForth, prompt not yet ended") << "arduino" << QByteArray("words \r\ndup drop ok<#,ram> ")
                                                          << Words{"dup", "drop"} << false;
        QTest::newRow("FlashForth, list still coming") << "arduino" << QByteArray("words \r\ndup drop sw")
                                                       << Words{"dup", "drop"} << false;
        QTest::newRow("echo alone") << "arduino" << QByteArray("words ") << Words{} << false;
        QTest::newRow("an earlier prompt before the echo")
            << "arduino" << QByteArray("  ok<#,ram> \r\nwords \r\ndup drop") << Words{"dup"} << false;
        QTest::newRow("an earlier prompt, then the whole list")
            << "arduino" << QByteArray("  ok<#,ram> \r\nwords \r\ndup drop ok<#,ram> \r\n") << Words{"dup", "drop"} << true;
        QTest::newRow("ESP32Forth, an earlier prompt before the echo")
            << "esp32" << QByteArray(" ok\r\n--> words\r\ndup ") << Words{"dup"} << false;
        QTest::newRow("ESP32Forth") << "esp32" << QByteArray("words\r\ndup drop ok\r\n--> ")
                                    << Words{"dup", "drop"} << true;
        QTest::newRow("ESP32Forth, ok inside the list stays")
            << "esp32" << QByteArray("words\r\nok dup\r\n ok\r\n--> ") << Words{"ok", "dup"} << true;
        QTest::newRow("ESP32Forth, no prompt yet") << "esp32" << QByteArray("words\r\ndup drop ") << Words{"dup", "drop"} << false;
        QTest::newRow("Mecrisp-Stellaris")
            << "mecrisp"
            << QByteArray("words \n20000800 Link: 00000000 Flags: 00000000 Code: 20000810 Name: sq\n"
                          "00005000 Link: 00000000 Flags: 00000000 Code: 00005010 Name: --- Mecrisp-Stellaris 2.6.5 ---\n"
                          "00005100 Link: 00000000 Flags: 00000000 Code: 00005110 Name: 2dup\n ok.\n")
            << Words{"sq", "2dup"} << true;
        QTest::newRow("Mecrisp-Stellaris, an earlier ok before the echo")
            << "mecrisp" << QByteArray(" ok.\nwords \n20000800 Link: 00000000 Flags: 00000000 Code: 20000810 Name: sq\n")
            << Words{"sq"} << false;
        QTest::newRow("Mecrisp-Stellaris, list still coming")
            << "mecrisp" << QByteArray("words \n20000800 Link: 00000000 Flags: 00000000 Code: 20000810 Name: sq\n")
            << Words{"sq"} << false;
        QTest::newRow("a user word named like the command is kept")
            << "arduino" << QByteArray("words \r\nwords dup ok<#,ram> \r\n") << Words{"words", "dup"} << true;
    }
    void fromReply()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, reply);
        QFETCH(Words, words);
        QFETCH(bool, complete);
        const BoardType &t = *BoardType::byId(type);
        QCOMPARE(BoardWords::fromReply(reply, t), words);
        QCOMPARE(BoardWords::replyComplete(reply, t), complete);
    }

    // Each type has a file of its own; what is saved comes back after a restart.
    void keptPerType()
    {
        const BoardType &ff = *BoardType::byId("arduino");
        const BoardType &esp = *BoardType::byId("esp32");
        QVERIFY(BoardWords::load(ff).isEmpty());
        QVERIFY(!BoardWords::savedAt(ff).isValid());
        BoardWords::save(ff, {"dup", "drop", "\x80name"});
        BoardWords::save(esp, {"DUP"});
        QCOMPARE(BoardWords::load(ff), (Words{"dup", "drop", "\x80name"}));
        QCOMPARE(BoardWords::load(esp), Words{"DUP"});
        QVERIFY(BoardWords::fileFor(ff).startsWith(Paths::dataDir()));
        QVERIFY(BoardWords::fileFor(ff) != BoardWords::fileFor(esp));
        QVERIFY(BoardWords::savedAt(ff).isValid());
        QVERIFY(QFile::remove(BoardWords::fileFor(ff)));
        QVERIFY(QFile::remove(BoardWords::fileFor(esp)));
    }

    void unreadableFile()
    {
        const BoardType &ff = *BoardType::byId("arduino");
        QVERIFY(QDir().mkpath(BoardWords::fileFor(ff))); // a folder where the file should be
        QString error;
        QVERIFY(BoardWords::load(ff, &error).isEmpty());
        QVERIFY2(error.contains(BoardWords::fileFor(ff)), qPrintable(error));
        QVERIFY(QDir(BoardWords::fileFor(ff)).removeRecursively());
    }
};

QTEST_APPLESS_MAIN(TestBoardWords)
#include "tst_boardwords.moc"
