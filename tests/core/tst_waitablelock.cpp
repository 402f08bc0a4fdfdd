// The lock that one process holds at a time: turns taken in order of release, and the
// names it refuses. Holders in other processes are in tests/links (real Korvexterms).
#include "platform/WaitableLock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class TestWaitableLock : public QObject {
    Q_OBJECT
private slots:
    // Three of them on one name: one holds, the others wait; each release hands the lock
    // to exactly one waiter, also when both are woken at once.
    void takesTurns()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("lock"));
        WaitableLock a(path), b(path), c(path);
        QSignalSpy takenA(&a, &WaitableLock::taken), takenB(&b, &WaitableLock::taken), takenC(&c, &WaitableLock::taken);
        QCOMPARE(a.take(), WaitableLock::State::Held);
        QCOMPARE(b.take(), WaitableLock::State::Waiting);
        QCOMPARE(c.take(), WaitableLock::State::Waiting);
        auto held = [&] {
            return int(a.state() == WaitableLock::State::Held) + int(b.state() == WaitableLock::State::Held)
                + int(c.state() == WaitableLock::State::Held);
        };

        a.release();
        QVERIFY(QTest::qWaitFor([&] { return takenB.size() + takenC.size() == 1; }, 5000));
        QCOMPARE(held(), 1);
        WaitableLock &next = takenB.size() ? b : c;
        WaitableLock &last = takenB.size() ? c : b;
        QSignalSpy &lastTaken = takenB.size() ? takenC : takenB;
        QCOMPARE(last.state(), WaitableLock::State::Waiting);
        // Nothing more comes while the new holder keeps it.
        QVERIFY(!QTest::qWaitFor([&] { return lastTaken.size() > 0; }, 200));

        next.release();
        QVERIFY(QTest::qWaitFor([&] { return lastTaken.size() == 1; }, 5000));
        QCOMPARE(last.state(), WaitableLock::State::Held);
        QCOMPARE(held(), 1);
        QCOMPARE(takenA.size(), 0);

        // A lock that was let go can be taken again, and waits while another holds it.
        QCOMPARE(a.take(), WaitableLock::State::Waiting);
        last.release();
        QVERIFY(QTest::qWaitFor([&] { return takenA.size() == 1; }, 5000));
        QCOMPARE(a.state(), WaitableLock::State::Held);
    }

    // Something other than the lock under its name: refused with the name in the message,
    // and no waiting that could never end.
    void refusesOtherFiles_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a plain file") << "file";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a symbolic link to a lock") << "link";
        QTest::newRow("a socket") << "socket";
    }
    void refusesOtherFiles()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("lock"));
        const QByteArray p = QFile::encodeName(path);
        int listener = -1;
        if (what == QLatin1String("file")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (what == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (what == QLatin1String("link")) {
            const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("real")));
            QCOMPARE(::mkfifo(target.constData(), 0600), 0);
            QCOMPARE(::symlink(target.constData(), p.constData()), 0);
        } else {
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a {};
            a.sun_family = AF_UNIX;
            qstrncpy(a.sun_path, p.constData(), sizeof a.sun_path);
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        }
        WaitableLock lock(path);
        QCOMPARE(lock.take(), WaitableLock::State::Failed);
        QVERIFY2(lock.errorString().contains(path), qPrintable(lock.errorString()));
        if (listener >= 0) ::close(listener);
    }
};

QTEST_GUILESS_MAIN(TestWaitableLock)
#include "tst_waitablelock.moc"
