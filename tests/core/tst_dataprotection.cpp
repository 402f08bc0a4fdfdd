// The protection of the stored Wi-Fi password: a sealed line opens again with the
// user's key and with nothing else, the key file is private, and a key file that other
// users could read or replace is refused in words that say what to do.
#include "platform/DataProtection.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using DataProtection::Opened;

class TestDataProtection : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;

    static QByteArray sealed(const QByteArray &secret)
    {
        QByteArray line;
        QString problem;
        if (!DataProtection::protect(secret, &line, &problem)) qWarning() << problem;
        return line;
    }
    static int keyMode()
    {
        struct stat st {};
        return ::stat(QFile::encodeName(DataProtection::keyFilePath()).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

private slots:
    void init()
    {
        // A fresh config folder per case: every case starts without a key.
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_home->path().toLocal8Bit());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::newRow("plain") << QByteArray("correct horse");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("quotes and blanks") << QByteArray("a \"b\" c");
        QTest::newRow("high bytes and line breaks") << QByteArray("\x80\xe9\r\n\xff", 6);
        QTest::newRow("longest Wi-Fi key") << QByteArray(63, 'k');
    }
    void roundTrip()
    {
        QFETCH(QByteArray, secret);
        const QByteArray line = sealed(secret);
        QVERIFY(DataProtection::hasProtectedForm(line));
        QVERIFY(!line.contains('\r') && !line.contains('\n')); // one line of the file
        if (secret.size() > 3) QVERIFY(!line.contains(secret));
        QByteArray back = "stale";
        QString problem;
        QCOMPARE(DataProtection::unprotect(line, &back, &problem), Opened::Unsealed);
        QCOMPARE(back, secret);
        QVERIFY(problem.isEmpty());
    }

    void keyFileIsPrivateAndKept()
    {
        QVERIFY(!QFile::exists(DataProtection::keyFilePath()));
        const QByteArray first = sealed("pw");
        QCOMPARE(keyMode(), 0600);
        QCOMPARE(QFileInfo(DataProtection::keyFilePath()).size(), 32);
        QFile key(DataProtection::keyFilePath());
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray bytes = key.readAll();
        key.close();
        // The same key seals the next one; the nonce makes the lines differ.
        const QByteArray second = sealed("pw");
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.readAll(), bytes);
        QVERIFY(first != second);
    }

    void readAsClearText_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("an older clear-text line") << "clear";
        QTest::newRow("prefix, not base64") << "garbage";
        QTest::newRow("prefix, too short") << "short";
        QTest::newRow("tampered") << "tampered";
        QTest::newRow("sealed with another key") << "otherkey";
        QTest::newRow("key gone") << "nokey";
    }
    void readAsClearText()
    {
        QFETCH(QString, how);
        QByteArray line;
        if (how == "clear") line = "my password";
        else if (how == "garbage") line = "KXSB1:not base64 at all!";
        else if (how == "short") line = "KXSB1:" + QByteArray(20, 'x').toBase64();
        else {
            line = sealed("secret");
            // One character inside the seal (past the prefix and the nonce's 32 characters).
            if (how == "tampered") line[6 + 36] = line[6 + 36] == 'A' ? 'B' : 'A';
            if (how == "otherkey" || how == "nokey") QVERIFY(QFile::remove(DataProtection::keyFilePath()));
            if (how == "otherkey") sealed("another"); // makes a new key
        }
        QByteArray back;
        QString problem;
        QCOMPARE(DataProtection::unprotect(line, &back, &problem), Opened::AsClearText);
        QCOMPARE(back, line);
        QVERIFY(problem.isEmpty());
    }

    void unsafeKeyRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("words");
        QTest::newRow("others may read") << "0644" << "chmod 600";
        QTest::newRow("group may read") << "0640" << "chmod 600";
        QTest::newRow("others may write") << "0602" << "chmod 600";
        QTest::newRow("a symbolic link") << "link" << "symbolic link";
        QTest::newRow("wrong size") << "size" << "damaged";
        QTest::newRow("a folder") << "folder" << "not a plain file";
    }
    void unsafeKeyRefused()
    {
        QFETCH(QString, how);
        QFETCH(QString, words);
        const QByteArray line = sealed("secret");
        const QString key = DataProtection::keyFilePath();
        if (how == "link") {
            QVERIFY(QFile::rename(key, key + ".real"));
            QVERIFY(QFile::link(key + ".real", key));
        } else if (how == "size") {
            QFile f(key);
            QVERIFY(f.open(QIODevice::Append));
            f.write("x");
        } else if (how == "folder") {
            QVERIFY(QFile::remove(key));
            QVERIFY(QDir().mkdir(key));
        } else {
            QVERIFY(::chmod(QFile::encodeName(key).constData(), mode_t(how.toInt(nullptr, 8))) == 0);
        }
        QByteArray back = "stale";
        QString problem;
        QCOMPARE(DataProtection::unprotect(line, &back, &problem), Opened::KeyRefused);
        QCOMPARE(back, QByteArray());
        QVERIFY2(problem.contains(key) && problem.contains(words), qPrintable(problem));
        QByteArray out = "untouched";
        problem.clear();
        QVERIFY(!DataProtection::protect("new secret", &out, &problem));
        QCOMPARE(out, QByteArray("untouched"));
        QVERIFY2(problem.contains(key) && problem.contains(words), qPrintable(problem));
        QVERIFY(!problem.contains("secret"));
        // A clear-text line needs no key and is read as before.
        QCOMPARE(DataProtection::unprotect("plain", &back, &problem), Opened::AsClearText);
        QCOMPARE(back, QByteArray("plain"));
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
