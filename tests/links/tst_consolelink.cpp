// The terminal's side of the console link: the real console program on a real
// pseudo-terminal, a simulated board on another, and real sockets between them.
#include "../console/ConsoleRig.h"
#include "../terminal/AppFixture.h"
#include "../terminal/BoardSim.h"

#include "links/ConsoleLink.h"
#include "platform/Paths.h"
#include "platform/WaitableLock.h"
#include "session/ComPort.h"
#include "tools/LogWindow.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString NotListening = QStringLiteral("Problem connecting TCP to ANSI Console!");
const QString BackspaceNotListening = QStringLiteral("Problem w. TCP comm. to ANSI Console!");
const QString ProgramMissing = QStringLiteral("KorvextermANSIconsole.exe not found in Korvexterm's EXE DIR! Must be in same DIR");

QByteArray Bytes(const char *data, int size) { return QByteArray(data, size); }

// Runs the event loop until `done` holds; false when Patience ran out first. `done` is
// asked again each time the loop has handled what woke it (the serial port, a socket, a
// timer, a process, a watched file or folder), so nothing here sleeps.
bool waitUntil(const std::function<bool()> &done, const QStringList &watch = {})
{
    if (done()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The simulated boards note what they receive in files of the current folder.
    QFileSystemWatcher watcher;
    if (!watch.isEmpty()) watcher.addPaths(watch);
    for (const QFileInfo &f : QDir::current().entryInfoList({QStringLiteral("board-*.rec")}, QDir::Files))
        watcher.addPath(f.absoluteFilePath());
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done()) loop.quit();
    });
    deadline.start(Patience);
    loop.exec();
    return done();
}

QByteArray pane() { return Korvex->paneText(); }

// Starts the windows with the processor type `type` and connects to the board; returns
// once the pane shows the board's answers to the connect's carriage returns.
bool connectBoard(AppFixture &app, BoardSim &board, const char *type)
{
    app.start();
    Korvex->findChild<QAction *>(QLatin1String(type))->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    return Session->ComPort1->connected()
        && waitUntil([&] { return !board.received().isEmpty() && pane().count("ok<") == board.received().count('\r'); });
}

// The console program as the user sees it: started, its screen read while the event loop
// runs, and ended by typing the exit word.
class RunningConsole {
public:
    bool start()
    {
        if (!m_console.start() || !m_console.waitReady() || !m_console.output().startsWith(StartBytes()))
            return false;
        m_reader = std::make_unique<QSocketNotifier>(m_console.masterFd(), QSocketNotifier::Read);
        QObject::connect(m_reader.get(), &QSocketNotifier::activated, [this] {
            if (!m_console.pump(0)) m_reader->setEnabled(false); // its side of the terminal is closed
        });
        return true;
    }
    // What it has printed since its start-up bytes.
    QByteArray shown() const { return m_console.output().mid(StartBytes().size()); }
    bool waitShown(const QByteArray &bytes)
    {
        return waitUntil([&] { return shown().contains(bytes); });
    }
    void type(const QByteArray &keys) { m_console.type(keys); }
    bool exit()
    {
        m_console.type("*exit*\r");
        return waitUntil([&] { return !m_reader->isEnabled(); }) && m_console.waitEnd();
    }

private:
    Console m_console;
    std::unique_ptr<QSocketNotifier> m_reader; // destroyed before the console closes its terminal
};

// Hands the text to the console's display port while the console reads a line, so that
// the console shows it only after that line has been handled.
bool holdBackUntilHandled(RunningConsole &console, const QByteArray &keys, const QByteArray &text)
{
    console.type(keys);
    return console.waitShown(keys) && SendDisplayText(text);
}

QString linePeerProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/korvex_line_peer"); }

// Runs korvex_line_peer against the terminal's line socket, as ourselves or as nobody.
void startLinePeer(QProcess &peer, bool asNobody, const QByteArray &data, int count = -1)
{
    QStringList args{linePeerProgram(), Paths::runtimeDir() + QStringLiteral("/Korvexterm"), QString::fromLatin1(data.toHex())};
    if (count >= 0) args << QString::number(count);
    if (asNobody) {
        // The runtime folder is ours alone; only the right to pass its permission checks
        // comes along, so that the terminal's own user check is what refuses the peer.
        args = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                           QStringLiteral("--inh-caps=+dac_override"), QStringLiteral("--ambient-caps=+dac_override")}
            + args;
        peer.start(QStringLiteral("/usr/bin/setpriv"), args);
    } else {
        peer.start(args.takeFirst(), args);
    }
}

bool peerEnded(QProcess &peer)
{
    return waitUntil([&] { return peer.state() == QProcess::NotRunning; }) && peer.exitStatus() == QProcess::NormalExit;
}

// An environment variable set for one test and put back afterwards.
class EnvSetting {
public:
    EnvSetting(const char *name, const QByteArray *value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~EnvSetting()
    {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

QString lineSocketPath() { return Paths::runtimeDir() + QStringLiteral("/Korvexterm"); }
QString lineLockPath() { return Paths::runtimeDir() + QStringLiteral("/Korvexterm.lock"); }

ConsoleLineListener *lineListener() { return Korvex->findChild<ConsoleLineListener *>(); }

const QByteArray NoTerminalNotice = "no terminal is listening: line not sent\r\n";

// Another Korvexterm of the same user: the real program, with settings of its own and
// the same runtime folder. Its serial port stays closed, so the lines it takes are
// acknowledged and dropped.
class OtherTerminal {
public:
    ~OtherTerminal() { kill(); }
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedChannels);
        m_proc.start(qEnvironmentVariable("KORVEX_BIN") + QStringLiteral("/korvexterm"), QStringList());
        return m_home.isValid() && m_proc.waitForStarted(Patience);
    }
    // Ends it the hard way: nothing of its own shutdown runs.
    void kill()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.kill();
        m_proc.waitForFinished(Patience);
    }
    bool running() const { return m_proc.state() == QProcess::Running; }

private:
    QTemporaryDir m_home;
    QProcess m_proc;
};

// Counts the times the line lock was closed after being opened for writing: a terminal
// that tried it and found it taken does that once it has set up its wait.
class LockTries {
public:
    LockTries() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_fd, QFile::encodeName(lineLockPath()).constData(), IN_CLOSE_WRITE);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            alignas(inotify_event) char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
                for (char *p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
                    if (reinterpret_cast<inotify_event *>(p)->mask & IN_CLOSE_WRITE) ++m_count;
        });
    }
    ~LockTries()
    {
        m_notifier.reset();
        ::close(m_fd);
    }
    int count() const { return m_count; }

private:
    int m_fd;
    int m_count = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n" + body) > 0 && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestConsoleLink : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }

    // ---- display text to the console ----

    void mirrorsBatches_data()
    {
        QTest::addColumn<QString>("flavour");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("console");   // all the board sends back, less its CRs
        QTest::addColumn<QByteArray>("lastBatch"); // the board's last write, less its CRs
        QTest::addColumn<QByteArray>("pane");
        const QByteArray colours = "\x1b[31mred\x1b[0m \x1b[32mgreen\x1b[0m \x1b[33myellow\x1b[0m \x1b[34mblue\x1b[0m ";
        QTest::newRow("SCAMP2 using the console: coloured there, plain in the pane")
            << QStringLiteral("scamp2") << QByteArray("SCAMPPIC24usingANSIConsole1") << QByteArray("colours\r")
            << "colours " + colours + " ok<#,ram> \n" << colours + " ok<#,ram> \n"
            << QByteArray("colours red green yellow blue  ok<#,ram> \r\n");
        QTest::newRow("Arduino: the same text in both")
            << QStringLiteral("arduino") << QByteArray("Arduino1") << QByteArray("1 2 + .\r")
            << QByteArray("1 2 + . 3  ok<#,ram> \n") << QByteArray("3  ok<#,ram> \n")
            << QByteArray("1 2 + . 3  ok<#,ram> \r\n");
    }
    void mirrorsBatches()
    {
        QFETCH(QString, flavour);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, console);
        QFETCH(QByteArray, lastBatch);
        QFETCH(QByteArray, pane);
        BoardSim board(flavour);
        AppFixture app;
        QVERIFY(connectBoard(app, board, type.constData()));
        RunningConsole screen;
        QVERIFY(screen.start());
        Korvex->clearPane();

        Session->ComPort1->writeStr(command);
        QVERIFY2(waitUntil([&] { return ::pane() == pane; }), ::pane().toHex(' ').constData());
        QVERIFY2(screen.waitShown(lastBatch), screen.shown().toHex(' ').constData());
        // Every batch goes to the console as it came, less its CRs (which the console would
        // show as line breaks). A batch may be replaced by the next before the console shows
        // it, so what it shows ends the text, and the last batch is whole.
        QVERIFY2(console.endsWith(screen.shown()), screen.shown().toHex(' ').constData());
        QCOMPARE(app.asked.size(), 0);
        QVERIFY(screen.exit());
    }

    void compileQuestionOnlyWithoutConsole_data()
    {
        QTest::addColumn<bool>("withConsole");
        QTest::newRow("console running: not asked") << true;
        QTest::newRow("no console: asked") << false;
    }
    void compileQuestionOnlyWithoutConsole()
    {
        QFETCH(bool, withConsole);
        BoardSim board;
        AppFixture app;
        QVERIFY(connectBoard(app, board, "Arduino1"));
        RunningConsole screen;
        if (withConsole) QVERIFY(screen.start());

        Session->ComPort1->writeStr(": foo ;\r: foo ;\r");
        // The question comes in the same tick that shows the complaint.
        QVERIFY(waitUntil([] { return pane().contains(" ALREADY DEFINED"); }));
        if (withConsole) QVERIFY(screen.waitShown(" ALREADY DEFINED"));
        QCOMPARE(!app.texts(Asker::Kind::Question).isEmpty(), !withConsole);
        if (withConsole) QVERIFY(screen.exit());
    }

    // A presence that answers while nothing listens on the display port: the warning for
    // every batch, once, and the pane goes on; Backspace in the pane warns with its own text.
    void warnsWhileDisplayPortIsClosed()
    {
        QList<Asker::Request> warnings;
        QList<qsizetype> paneAtWarning;
        BoardSim board;
        AppFixture app; // puts the boxes back at the end, so it goes before the lists do
        app.start();
        QLocalServer presence;
        QVERIFY(presence.listen(Paths::runtimeDir() + QStringLiteral("/KorvextermANSIconsole")));
        QObject::connect(&presence, &QLocalServer::newConnection, [&] {
            while (QLocalSocket *s = presence.nextPendingConnection()) s->deleteLater();
        });
        Asker::setHook([&](const Asker::Request &r) {
            warnings << r;
            paneAtWarning << pane().size();
            return Asker::Answer{};
        });

        Korvex->Arduino1->trigger();
        Session->ComPort1->setPort(board.path());
        Korvex->Connect1->trigger();
        QVERIFY(waitUntil([] { return pane().count("ok<") == 2; }));
        Korvex->Memo1->setFocus();
        QTest::keyClicks(Korvex->Memo1, QStringLiteral("1 2 + ."));
        QTest::keyClick(Korvex->Memo1, Qt::Key_Return);
        QVERIFY(waitUntil([&] {
            return pane().endsWith("1 2 + . 3  ok<#,ram> \r\n") && !paneAtWarning.isEmpty() && paneAtWarning.last() == pane().size();
        }));
        QVERIFY(paneAtWarning.size() >= 2);
        for (int i = 0; i < warnings.size(); ++i) {
            QCOMPARE(warnings[i].kind, Asker::Kind::Warning);
            QCOMPARE(warnings[i].caption, QStringLiteral("Warning"));
            QCOMPARE(warnings[i].text, NotListening);
            // One warning per batch: each came after more text had been added.
            if (i > 0) QVERIFY(paneAtWarning[i] > paneAtWarning[i - 1]);
        }

        const int before = int(warnings.size());
        QTest::keyClick(Korvex->Memo1, Qt::Key_Backspace);
        QCOMPARE(warnings.size(), before + 1);
        QCOMPARE(warnings.last().text, BackspaceNotListening);
        QCOMPARE(warnings.last().caption, QStringLiteral("Warning"));
    }

    // ---- lines typed in the console ----

    void typedLineReachesBoard_data()
    {
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("port open") << true << false;
        QTest::newRow("port open, terminal minimised") << true << true;
        QTest::newRow("port closed") << false << false;
    }
    void typedLineReachesBoard()
    {
        QFETCH(bool, portOpen);
        QFETCH(bool, minimised);
        BoardSim board;
        AppFixture app;
        if (portOpen) {
            QVERIFY(connectBoard(app, board, "Arduino1"));
        } else {
            app.start();
        }
        const QByteArray before = board.received();
        const int logLines = int(LOGform->lines().size());
        if (minimised) Korvex->showMinimized();
        RunningConsole screen;
        QVERIFY(screen.start());

        if (portOpen) {
            screen.type("1 2 + .\r");
            QVERIFY(waitUntil([&] { return board.received() == before + "1 2 + .\n\r"; }));
            QVERIFY(!Korvex->isMinimized());
        } else {
            QVERIFY(holdBackUntilHandled(screen, "1 2 + .", "handled\n"));
            screen.type("\r");
            QVERIFY(screen.waitShown("handled\n"));
            QCOMPARE(board.received(), QByteArray());
        }
        QCOMPARE(LOGform->lines().size(), logLines);
        QCOMPARE(app.asked.size(), 0);
        QVERIFY(screen.exit());
    }

    // What the line socket does with messages a console would not send, and with peers
    // that are not ours.
    void lineMessages_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("count"); // -1: the data's length
        QTest::addColumn<QByteArray>("toBoard");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("a typed line") << false << Bytes("abc\n\0", 5) << -1 << QByteArray("abc\n\r") << QByteArray("\x06");
        QTest::newRow("bytes stay bytes") << false << Bytes("\xe9\xff\x1b[1m\n\0", 8) << -1
                                          << QByteArray("\xe9\xff\x1b[1m\n\r") << QByteArray("\x06");
        QTest::newRow("nothing after the NUL") << false << Bytes("ab\0cd\n\0", 7) << -1 << QByteArray("ab\r") << QByteArray("\x06");
        QTest::newRow("a count no line has") << false << Bytes("abc\n\0", 5) << (2 << 20) << QByteArray() << QByteArray();
        QTest::newRow("a peer of another user") << true << Bytes("abc\n\0", 5) << -1 << QByteArray() << QByteArray();
    }
    void lineMessages()
    {
        QFETCH(bool, asNobody);
        QFETCH(QByteArray, data);
        QFETCH(int, count);
        QFETCH(QByteArray, toBoard);
        QFETCH(QByteArray, answer);
        if (asNobody && !CanRunAsNobody()) QSKIP("running a peer as another user needs root and setpriv");
        BoardSim board;
        AppFixture app;
        QVERIFY(connectBoard(app, board, "Arduino1"));
        const QByteArray before = board.received();

        QProcess peer;
        startLinePeer(peer, asNobody, data, count);
        QVERIFY(peerEnded(peer));
        QCOMPARE(peer.exitCode(), 0); // the terminal closed the connection
        QCOMPARE(peer.readAllStandardOutput(), answer);
        // A line of our own afterwards: once it is there, so is whatever got through before.
        QProcess own;
        startLinePeer(own, false, Bytes("sync\n\0", 6));
        QVERIFY(peerEnded(own));
        QVERIFY(waitUntil([&] { return board.received().endsWith("sync\n\r"); }));
        QCOMPARE(board.received(), before + toBoard + "sync\n\r");
    }

    void lineSocketAtStart_data()
    {
        QTest::addColumn<bool>("otherListens");
        QTest::newRow("left behind by a terminal that ended") << false;
        QTest::newRow("another terminal listens") << true;
    }
    void lineSocketAtStart()
    {
        QFETCH(bool, otherListens);
        QVERIFY(!Paths::runtimeDir().isEmpty());
        const QString path = lineSocketPath();
        // Another terminal holds the line lock while it listens.
        WaitableLock otherLock(lineLockPath());
        if (otherListens) QCOMPARE(otherLock.take(), WaitableLock::State::Held);
        const int other = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        ::unlink(p.constData());
        QVERIFY(::bind(other, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
        if (otherListens) QVERIFY(::listen(other, 8) == 0);
        else ::close(other);

        AppFixture app;
        app.start();
        QCOMPARE(lineListener()->isListening(), !otherListens);
        QVERIFY(IsListening(path));
        if (otherListens) {
            // That connection went to the other's socket, which was left alone.
            pollfd waiting {other, POLLIN, 0};
            QCOMPARE(::poll(&waiting, 1, 0), 1);
        }
        DestroyWindows();
        // Ours goes with the main window; another terminal's stays.
        QCOMPARE(QFileInfo::exists(path), otherListens);
        if (otherListens) {
            ::close(other);
            ::unlink(p.constData());
        }
    }

    // Two Korvexterms: the first takes the lines; once it has been killed, the second
    // takes over at once, and a line typed then reaches the second one's board.
    void takesOverWhenTheFirstTerminalIsKilled()
    {
        OtherTerminal first;
        QVERIFY(first.start());
        QVERIFY(waitUntil([] { return IsListening(lineSocketPath()); }, {Paths::runtimeDir()}));
        BoardSim board;
        AppFixture app;
        QVERIFY(connectBoard(app, board, "Arduino1"));
        QVERIFY(!lineListener()->isListening());
        const QByteArray before = board.received();
        RunningConsole screen;
        QVERIFY(screen.start());

        // While both run, the first one takes the line: it is handled (no notice), and
        // this board gets nothing.
        QVERIFY(holdBackUntilHandled(screen, "one", "handled\n"));
        screen.type("\r");
        QVERIFY(screen.waitShown("one\nhandled\n"));
        QCOMPARE(board.received(), before);

        first.kill();
        QVERIFY(waitUntil([] { return lineListener()->isListening(); }));
        screen.type("two\r");
        QVERIFY(waitUntil([&] { return board.received() == before + "two\n\r"; }));
        QVERIFY(!screen.shown().contains(NoTerminalNotice));
        QCOMPARE(app.asked.size(), 0);
        QVERIFY(screen.exit());
    }

    // The first Korvexterm closes the usual way: the second, already waiting, takes over;
    // when that one is gone too, a typed line is not sent, and the console says so.
    void handsOverWhenTheFirstTerminalCloses()
    {
        BoardSim board;
        AppFixture app;
        QVERIFY(connectBoard(app, board, "Arduino1"));
        QVERIFY(lineListener()->isListening());
        LockTries tries;
        OtherTerminal second;
        QVERIFY(second.start());
        QVERIFY(waitUntil([&] { return tries.count() > 0; }));
        RunningConsole screen;
        QVERIFY(screen.start());
        const QByteArray before = board.received();
        screen.type("one\r");
        QVERIFY(waitUntil([&] { return board.received() == before + "one\n\r"; }));

        DestroyWindows();
        QVERIFY(waitUntil([] { return IsListening(lineSocketPath()); }, {Paths::runtimeDir()}));
        QVERIFY(holdBackUntilHandled(screen, "two", "handled\n"));
        screen.type("\r");
        QVERIFY(screen.waitShown("one\ntwo\nhandled\n"));

        second.kill();
        screen.type("three\r");
        QVERIFY(screen.waitShown("three\n" + NoTerminalNotice));
        QCOMPARE(board.received(), before + "one\n\r");
        QCOMPARE(screen.shown().count(NoTerminalNotice), 1);
        QVERIFY(screen.exit());
    }

    // The terminal and the console must meet in the same folder and trust the same ones.
    void runtimeFolderAsTheConsoleSeesIt_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("usable");
        QTest::newRow("missing, made under a tight umask") << "missing" << true;
        QTest::newRow("open to the group") << "group" << false;
        QTest::newRow("owned by another user") << "foreign" << false;
        QTest::newRow("a symbolic link to a folder of ours") << "link" << false;
        QTest::newRow("a file") << "file" << false;
    }
    void runtimeFolderAsTheConsoleSeesIt()
    {
        QFETCH(QString, setup);
        QFETCH(bool, usable);
        if (setup == QLatin1String("foreign") && ::geteuid() != 0) QSKIP("handing a folder to another user needs root");
        const QByteArray folder = QFile::encodeName(RuntimeFolder());
        const QByteArray elsewhere = qgetenv("XDG_RUNTIME_DIR") + "/elsewhere";
        auto prepare = [&] {
            ClearRuntimeFolder();
            QDir(QFile::decodeName(elsewhere)).removeRecursively();
            if (setup == QLatin1String("group")) return MakeRuntimeFolder() && ::chmod(folder.constData(), 0750) == 0;
            if (setup == QLatin1String("foreign")) return MakeRuntimeFolder() && ::chown(folder.constData(), 65534, 65534) == 0;
            if (setup == QLatin1String("link"))
                return ::mkdir(elsewhere.constData(), 0700) == 0 && ::symlink(elsewhere.constData(), folder.constData()) == 0;
            if (setup == QLatin1String("file")) return QFile(QFile::decodeName(folder)).open(QIODevice::WriteOnly);
            return true;
        };

        QVERIFY(prepare());
        const mode_t mask = ::umask(0777);
        const QString ours = Paths::runtimeDir();
        ::umask(mask);
        QCOMPARE(!ours.isEmpty(), usable);
        if (usable) {
            QCOMPARE(ours, RuntimeFolder());
            struct stat st {};
            QCOMPARE(::lstat(folder.constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
        }

        QVERIFY(prepare());
        RunningConsole console;
        QCOMPARE(console.start(), usable);
        if (usable) QVERIFY(console.exit());
        ClearRuntimeFolder();
        QDir(QFile::decodeName(elsewhere)).removeRecursively();
    }

    // ---- "Win10-ANSI-Console" ----

    // A running console is raised and no other is started; without one the program is
    // looked for in the folder and started in the terminal emulator, or the warning is shown.
    void openConsole()
    {
        QTemporaryDir emulator;
        QVERIFY(emulator.isValid());
        const QString runs = emulator.path() + QStringLiteral("/runs");
        QVERIFY(QDir().mkpath(runs));
        // Stands in for the user's terminal emulator: notes each start with its arguments.
        const QString program = emulator.path() + QStringLiteral("/emulator");
        QVERIFY(writeScript(program, "printf '%s\\n' \"$@\" > \"" + QFile::encodeName(runs) + "/.$$\" && mv \"" + QFile::encodeName(runs)
                                         + "/.$$\" \"" + QFile::encodeName(runs) + "/$$\"\n"));
        const QByteArray terminal = QFile::encodeName(program);
        EnvSetting setTerminal("TERMINAL", &terminal);
        auto started = [&] { return QDir(runs).entryList(QDir::Files); };

        AppFixture app;
        app.start();
        RunningConsole screen;
        QVERIFY(screen.start());
        Korvex->W10ANSIconsole1->trigger();
        QVERIFY(screen.waitShown("\x1b[1t\x1b[5t")); // de-iconify, raise
        QVERIFY(screen.exit());
        QCOMPARE(app.asked.size(), 0);

        QTemporaryDir without;
        OpenANSIconsole(without.path());
        QCOMPARE(app.texts(Asker::Kind::Warning), QStringList{ProgramMissing});
        QCOMPARE(app.asked.last().caption, QStringLiteral("Warning"));

        const QString bin = qEnvironmentVariable("KORVEX_BIN");
        OpenANSIconsole(bin);
        QVERIFY(waitUntil([&] { return !started().isEmpty(); }, {runs}));
        // Had either earlier case started something, it would have been noted first.
        QCOMPARE(started().size(), 1);
        QFile note(runs + QLatin1Char('/') + started().first());
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(note.readAll(), "-e\n" + QFile::encodeName(bin) + "/KorvextermANSIconsole\n");
        QCOMPARE(app.asked.size(), 1);
    }

    void terminalCommand_data()
    {
        QTest::addColumn<bool>("terminalSet");
        QTest::addColumn<QString>("terminal"); // $BIN: the folder that PATH names
        QTest::addColumn<QStringList>("installed"); // "name" or "name->target" (a link)
        QTest::addColumn<QStringList>("command");
        const QString allow = QStringLiteral("XTerm*allowWindowOps: true");
        const QString allowAnyClass = QStringLiteral("*allowWindowOps: true");
        QTest::newRow("TERMINAL with options of its own")
            << true << QStringLiteral("$BIN/myterm --hold") << QStringList{"myterm", "x-terminal-emulator", "xterm"}
            << QStringList{"$BIN/myterm", "--hold", "-e", "$P"};
        QTest::newRow("TERMINAL names xterm") << true << QStringLiteral("xterm") << QStringList{"xterm", "x-terminal-emulator"}
                                              << QStringList{"xterm", "-xrm", allow, "-e", "$P"};
        QTest::newRow("TERMINAL names a wrapper of xterm") << true << QStringLiteral("uxterm") << QStringList{"uxterm"}
                                                           << QStringList{"uxterm", "-xrm", allowAnyClass, "-e", "$P"};
        QTest::newRow("TERMINAL empty") << true << QString() << QStringList{"x-terminal-emulator", "xterm"}
                                        << QStringList{"x-terminal-emulator", "-e", "$P"};
        QTest::newRow("x-terminal-emulator") << false << QString() << QStringList{"x-terminal-emulator", "xterm"}
                                             << QStringList{"x-terminal-emulator", "-e", "$P"};
        QTest::newRow("x-terminal-emulator leading to xterm")
            << false << QString() << QStringList{"x-terminal-emulator->xterm", "xterm"}
            << QStringList{"x-terminal-emulator", "-xrm", allow, "-e", "$P"};
        QTest::newRow("x-terminal-emulator leading to lxterm")
            << false << QString() << QStringList{"x-terminal-emulator->lxterm", "lxterm", "xterm"}
            << QStringList{"x-terminal-emulator", "-xrm", allowAnyClass, "-e", "$P"};
        QTest::newRow("only xterm") << false << QString() << QStringList{"xterm"} << QStringList{"xterm", "-xrm", allow, "-e", "$P"};
        QTest::newRow("none installed") << false << QString() << QStringList{} << QStringList{"xterm", "-xrm", allow, "-e", "$P"};
    }
    void terminalCommand()
    {
        QFETCH(bool, terminalSet);
        QFETCH(QString, terminal);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, command);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        for (const QString &entry : installed) {
            const QStringList link = entry.split(QStringLiteral("->"));
            if (link.size() == 2) QVERIFY(QFile::link(bin.path() + '/' + link[1], bin.path() + '/' + link[0]));
            else QVERIFY(writeScript(bin.path() + '/' + entry, "exit 0\n"));
        }
        const QString programPath = QStringLiteral("/opt/korvexterm/KorvextermANSIconsole");
        const QByteArray path = QFile::encodeName(bin.path());
        const QByteArray value = QFile::encodeName(terminal.replace(QStringLiteral("$BIN"), bin.path()));
        EnvSetting setPath("PATH", &path);
        EnvSetting setTerminal("TERMINAL", terminalSet ? &value : nullptr);
        command.replaceInStrings(QStringLiteral("$BIN"), bin.path());
        command.replaceInStrings(QStringLiteral("$P"), programPath);
        QCOMPARE(ConsoleTerminalCommand(programPath), command);
    }
};

QTEST_MAIN(TestConsoleLink)
#include "tst_consolelink.moc"
