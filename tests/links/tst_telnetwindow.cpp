// The TELNET menu and the setup window in the running program: "TELNET.INF" in the
// current folder with its protected password, the board set-up over the serial port,
// and the command line and the pane over a real Telnet connection on the loopback.
#include "LoopbackPeers.h"

#include "../terminal/AppFixture.h"
#include "../terminal/BoardSim.h"
#include "../terminal/TestFiles.h"

#include "links/TelnetLink.h"
#include "platform/DataProtection.h"
#include "session/ComPort.h"
#include "tools/LogWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace {
// Where TELNET.INF is kept when the folder Korvexterm starts in has none.
QString dataFile() { return Paths::dataDir() + QStringLiteral("/TELNET.INF"); }
QByteArray fileText(const QString &path = QStringLiteral("TELNET.INF"))
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
void writeFile(const QByteArray &data)
{
    QFile f(QStringLiteral("TELNET.INF"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}
QList<QByteArray> fileLines(const QString &path = QStringLiteral("TELNET.INF"))
{
    QList<QByteArray> lines = fileText(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray &l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}
void closeSetup()
{
    TELNET->showSetup();
    QVERIFY(TELNET->close() == false || !TELNET->isVisible()); // hides, never destroys
    QVERIFY(!TELNET->isVisible());
}
void setTarget(const QString &host, quint16 port)
{
    TELNET->Edit1->setText(host);
    TELNET->Edit2->setText(QString::number(port));
}
}

class TestTelnetWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_cwd;

private slots:
    void init()
    {
        AppFixture::wipeSettings();
        // TELNET.INF lives in the folder of the start, or in the data folder: a fresh one per case.
        QFile::remove(dataFile());
        m_cwd = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_cwd->path()));
    }
    void cleanup() { QDir::setCurrent(QDir::homePath()); }

    void missingFileGivesDefaults();
    void writtenWhereItWasRead_data();
    void writtenWhereItWasRead();
    void notAFileGivesDefaults_data();
    void notAFileGivesDefaults();
    void plantedLinkNotWritten();
    void shortFile();
    void clearTextPasswordWrittenProtected();
    void tamperedLineReadAsClearText();
    void readableKeyRefused();
    void showPassword();
    void setupShowsWindowModally();
    void initViaSerial_data();
    void initViaSerial();
    void initWithPortClosedSendsNothing();
    void commandLineOverTelnet();
    void negotiatingServerGetsDumb();
    void commandLineGoesToTelnetOnly();
    void badPortText_data();
    void badPortText();
    void refusedPort();
    void silentAddressTimesOutWindowResponsive();
    void serverClosesQuietly();
    void serverThatDoesNotReadIsDropped();
    void simulatedBoard_data();
    void simulatedBoard();
};

void TestTelnetWindow::missingFileGivesDefaults()
{
    AppFixture app;
    app.start();
    QCOMPARE(TELNET->Edit1->text(), QStringLiteral("192.168.1.50"));
    QCOMPARE(TELNET->Edit2->text(), QStringLiteral("23"));
    QCOMPARE(TELNET->Edit3->text(), QStringLiteral("MyWiFi"));
    QCOMPARE(TELNET->Edit4->text(), QString()); // no password is built in
    QVERIFY(!QFile::exists("TELNET.INF"));
    closeSetup();
    // Kept in the data folder: the folder of the start gains no file.
    QVERIFY(!QFile::exists("TELNET.INF"));
    QCOMPARE(fileText(dataFile()), QByteArray("192.168.1.50\r\n23\r\nMyWiFi\r\n\r\n"));
    QVERIFY(app.asked.isEmpty());
}

void TestTelnetWindow::writtenWhereItWasRead_data()
{
    QTest::addColumn<bool>("inStartFolder"); // the folder of the start has a TELNET.INF
    QTest::newRow("TELNET.INF in the folder of the start") << true;
    QTest::newRow("none there: the data folder's") << false;
}

// Opening a file moves the current folder; the settings typed afterwards still reach the
// file the next start reads.
void TestTelnetWindow::writtenWhereItWasRead()
{
    QFETCH(bool, inStartFolder);
    if (inStartFolder) writeFile("10.0.0.7\r\n2323\r\nOld\r\n\r\n");
    QTemporaryDir project;
    const QString source = project.filePath("main.fs");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1 drop\r\n");
    }
    AppFixture app;
    app.start();
    SourceFile->OpenFile(source);
    QCOMPARE(QDir::current().canonicalPath(), QDir(project.path()).canonicalPath());
    TELNET->Edit3->setText(QStringLiteral("Typed"));
    closeSetup();
    QVERIFY(!QFile::exists(project.filePath("TELNET.INF"))); // the project folder gains no file
    QCOMPARE(fileLines(inStartFolder ? m_cwd->filePath("TELNET.INF") : dataFile()).value(2), QByteArray("Typed"));
    QVERIFY(QDir::setCurrent(m_cwd->path()));
    app.restart();
    QCOMPARE(TELNET->Edit3->text(), QStringLiteral("Typed"));
    QCOMPARE(TELNET->Edit1->text(), inStartFolder ? QStringLiteral("10.0.0.7") : QStringLiteral("192.168.1.50"));
}

void TestTelnetWindow::notAFileGivesDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to a device") << QStringLiteral("zero");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// A TELNET.INF that is no file neither holds up the start nor fills the memory: the
// defaults are shown, and closing the window leaves the name as it was.
void TestTelnetWindow::notAFileGivesDefaults()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo("TELNET.INF", 0644), 0);
    if (kind == QLatin1String("zero")) {
        if (!makeZeroDevice(QStringLiteral("zero"))) QSKIP("a device node can only be made as root here");
        QVERIFY(QFile::link(QStringLiteral("zero"), QStringLiteral("TELNET.INF")));
    }
    if (kind == QLatin1String("folder")) QVERIFY(QDir().mkdir(QStringLiteral("TELNET.INF")));
    struct stat before {};
    QCOMPARE(::lstat("TELNET.INF", &before), 0);
    AppFixture app;
    app.start();
    QCOMPARE(TELNET->Edit1->text(), QStringLiteral("192.168.1.50"));
    QCOMPARE(TELNET->Edit3->text(), QStringLiteral("MyWiFi"));
    closeSetup();
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QStringLiteral("TELNET.INF")) && errors[0].contains(QStringLiteral("not a file")), qPrintable(errors[0]));
    struct stat after {};
    QCOMPARE(::lstat("TELNET.INF", &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QVERIFY(!QFile::exists(dataFile()));
}

// The folder of the start is shared (mode 1777) and another user made TELNET.INF a link to
// a file only we may read: closing the window must not replace that file.
void TestTelnetWindow::plantedLinkNotWritten()
{
    if (::geteuid() != 0) QSKIP("a link of another user can only be made as root here");
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("private.conf");
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine alone\n");
    }
    QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0600), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_cwd->path()).constData(), 01777), 0);
    QVERIFY(QFile::link(victim, QStringLiteral("TELNET.INF")));
    QCOMPARE(::lchown("TELNET.INF", 65534, 65534), 0);
    AppFixture app;
    app.start();
    closeSetup();
    QCOMPARE(readFile(victim), QByteArray("mine alone\n"));
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QStringLiteral("TELNET.INF")) && errors[0].contains(QStringLiteral("another user"))
                 && errors[0].contains(QStringLiteral("nobody")),
             qPrintable(errors[0]));
    QVERIFY(!QFile::exists(dataFile())); // nor written anywhere else
}

void TestTelnetWindow::shortFile()
{
    writeFile("10.0.0.7\r\n2323\r\n");
    AppFixture app;
    app.start();
    QCOMPARE(TELNET->Edit1->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(TELNET->Edit2->text(), QStringLiteral("2323"));
    QCOMPARE(TELNET->Edit3->text(), QString());
    QCOMPARE(TELNET->Edit4->text(), QString());
    QVERIFY(app.asked.isEmpty());
}

void TestTelnetWindow::clearTextPasswordWrittenProtected()
{
    // An older file, LF line ends, the password in clear.
    writeFile("10.1.2.3\n23\nHomeNet\nhunter2 \"x\"\n");
    AppFixture app;
    app.start();
    QCOMPARE(TELNET->Edit4->text(), QStringLiteral("hunter2 \"x\""));
    closeSetup();
    const QList<QByteArray> lines = fileLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.mid(0, 3), (QList<QByteArray>{"10.1.2.3", "23", "HomeNet"}));
    QVERIFY(fileText().endsWith("\r\n") && fileText().count("\r\n") == 4);
    QVERIFY(DataProtection::hasProtectedForm(lines[3]));
    QVERIFY(!fileText().contains("hunter2"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(DataProtection::keyFilePath()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // The next run reads it back.
    app.restart();
    QCOMPARE(TELNET->Edit4->text(), QStringLiteral("hunter2 \"x\""));
    // Another folder, another file.
    QTemporaryDir other;
    QDir::setCurrent(other.path());
    app.restart();
    QCOMPARE(TELNET->Edit1->text(), QStringLiteral("192.168.1.50"));
}

void TestTelnetWindow::tamperedLineReadAsClearText()
{
    QByteArray sealed;
    QString problem;
    QVERIFY(DataProtection::protect("secret", &sealed, &problem));
    sealed[6 + 36] = sealed[6 + 36] == 'A' ? 'B' : 'A';
    writeFile("a\r\n23\r\nnet\r\n" + sealed + "\r\n");
    AppFixture app;
    app.start();
    QCOMPARE(TELNET->Edit4->text(), QString::fromLatin1(sealed));
    QVERIFY(app.asked.isEmpty());
}

void TestTelnetWindow::readableKeyRefused()
{
    writeFile("a\r\n23\r\nnet\r\nfirst pw\r\n");
    AppFixture app;
    app.start();
    closeSetup();
    const QByteArray stored = fileLines().value(3);
    QVERIFY(DataProtection::hasProtectedForm(stored));
    const QString key = DataProtection::keyFilePath();
    QVERIFY(::chmod(QFile::encodeName(key).constData(), 0644) == 0);

    // At start: the stored password is not read, and the user is told why and what to do.
    app.restart();
    QCOMPARE(TELNET->Edit4->text(), QString());
    QStringList warnings = app.texts(Asker::Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(key) && warnings[0].contains("chmod 600"), qPrintable(warnings[0]));
    // Closing untouched keeps the stored line as it was.
    closeSetup();
    QCOMPARE(fileLines().value(3), stored);

    // A password typed now is kept for this run only: not in the file, in clear or otherwise.
    TELNET->Edit4->setText(QStringLiteral("second pw"));
    closeSetup();
    warnings = app.texts(Asker::Kind::Warning);
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings[1].contains("kept for this run only") && warnings[1].contains(key), qPrintable(warnings[1]));
    QVERIFY(!warnings[1].contains("second pw"));
    QVERIFY(!fileText().contains("second pw"));
    QCOMPARE(fileLines().value(3), stored);
    QCOMPARE(TELNET->wifiPassword(), QByteArray("second pw"));

    // Made private again, the old password opens.
    QVERIFY(::chmod(QFile::encodeName(key).constData(), 0600) == 0);
    app.restart();
    QCOMPARE(TELNET->Edit4->text(), QStringLiteral("first pw"));
}

void TestTelnetWindow::showPassword()
{
    writeFile("a\r\n23\r\nnet\r\nabc\r\n");
    AppFixture app;
    app.start();
    TELNET->showSetup();
    QCOMPARE(TELNET->Edit4->echoMode(), QLineEdit::Password);
    QCOMPARE(TELNET->Edit4->displayText(), QStringLiteral("***"));
    QTest::mouseClick(TELNET->CheckBox1, Qt::LeftButton, {}, QPoint(4, TELNET->CheckBox1->height() / 2));
    QVERIFY(TELNET->CheckBox1->isChecked());
    QCOMPARE(TELNET->Edit4->displayText(), QStringLiteral("abc"));
    QTest::mouseClick(TELNET->CheckBox1, Qt::LeftButton, {}, QPoint(4, TELNET->CheckBox1->height() / 2));
    QCOMPARE(TELNET->Edit4->displayText(), QStringLiteral("***"));
}

void TestTelnetWindow::setupShowsWindowModally()
{
    AppFixture app;
    app.start();
    Korvex->Setup1->trigger();
    QVERIFY(TELNET->isVisible());
    QCOMPARE(TELNET->windowModality(), Qt::ApplicationModal);
    QCOMPARE(TELNET->windowTitle(), QStringLiteral("TELNET"));
    TELNET->Edit3->setText(QStringLiteral("Changed"));
    TELNET->close();
    QVERIFY(!TELNET->isVisible());
    QCOMPARE(fileLines(dataFile()).value(2), QByteArray("Changed"));
}

void TestTelnetWindow::initViaSerial_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("esp32") << "ESP32" << "HomeNet" << "pa ss word";
    QTest::newRow("another type, same CR") << "Arduino1" << "Net" << "x";
    QTest::newRow("quotes go unchanged") << "ESP32" << "a\"b" << "\"";
}

void TestTelnetWindow::initViaSerial()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QString, password);
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Korvex->findChild<QAction *>(type)->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived("\r\r"));
    TELNET->Edit3->setText(name);
    TELNET->Edit4->setText(password);
    Korvex->Connect2->trigger();
    QVERIFY(board.waitReceived("\r\rz\" " + name.toLatin1() + "\" z\" " + password.toLatin1() + "\" login\r"
                               "telnetd\r552 server\r"));
    // Nothing is reported (the board's complaints about words it lacks may bring up the
    // compile question, which is the receive path's business).
    QVERIFY(app.texts(Asker::Kind::Warning).isEmpty() && app.texts(Asker::Kind::Error).isEmpty());
}

void TestTelnetWindow::initWithPortClosedSendsNothing()
{
    BoardSim board(QStringLiteral("esp32"));
    AppFixture app;
    app.start();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect2->trigger();
    QTest::qWait(200);
    QCOMPARE(board.received(), QByteArray());
    QVERIFY(app.asked.isEmpty());
}

void TestTelnetWindow::commandLineOverTelnet()
{
    PlainPeer peer;
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    Korvex->activateWindow();
    Korvex->Memo1->setFocus();
    setTarget(QStringLiteral("127.0.0.1"), peer.port());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_VERIFY(Session->IdTelnet1->connected() && peer.hasClient());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Korvex->Edit1));
    // A second connect while connected does nothing.
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTest::qWait(100);
    QCOMPARE(peer.connections, 1);

    QTest::keyClicks(Korvex->Edit1, QStringLiteral("1 2 + ."));
    QTRY_COMPARE(peer.received, QByteArray("1 2 + .")); // each character as it is typed
    QCOMPARE(Korvex->Edit1->text(), QStringLiteral("1 2 + ."));
    QTest::keyClick(Korvex->Edit1, Qt::Key_Return);
    QTRY_COMPARE(peer.received, QByteArray("1 2 + .\r\n"));
    QCOMPARE(Korvex->Edit1->text(), QString());
    QByteArray recalled;
    QVERIFY(!Korvex->ListBox1.up(&recalled)); // no history entry over Telnet

    // What the board sends goes straight to the pane, a CR LF cut in two included.
    Korvex->appendToPane("before");
    QTextCursor sel(Korvex->Memo1->document());
    sel.setPosition(0);
    sel.setPosition(3, QTextCursor::KeepAnchor);
    Korvex->Memo1->setTextCursor(sel);
    peer.send("\r\n3  ok\r");
    QTRY_VERIFY(Korvex->paneText().endsWith("3  ok\r\n"));
    peer.send("\n--> ");
    QTRY_COMPARE(Korvex->paneText(), QByteArray("before\r\n3  ok\r\n--> "));
    QVERIFY(!Korvex->Memo1->textCursor().hasSelection());
    QVERIFY(Korvex->Memo1->textCursor().atEnd());
    QCOMPARE(int(Session->ComPort1->replyState()), int(ReplyState::Waiting)); // no reply flag for uploads

    // Disconnect, with its box; a second one does nothing.
    Korvex->Disconnect2->trigger();
    QVERIFY(!Session->IdTelnet1->connected());
    QTRY_VERIFY(peer.closedByClient);
    QCOMPARE(app.asked.size(), 1);
    QCOMPARE(app.asked[0].kind, Asker::Kind::Message);
    QCOMPARE(app.asked[0].caption, QStringLiteral("Success"));
    QCOMPARE(app.asked[0].text, QStringLiteral("TELNET connection closed down OK "));
    Korvex->Disconnect2->trigger();
    QCOMPARE(app.asked.size(), 1);
    // The command line is the serial one again: with the port closed, Enter sends nothing.
    QTest::keyClicks(Korvex->Edit1, QStringLiteral("x"));
    QTest::keyClick(Korvex->Edit1, Qt::Key_Return);
    QTest::qWait(100);
    QCOMPARE(peer.received, QByteArray("1 2 + .\r\n"));
}

void TestTelnetWindow::negotiatingServerGetsDumb()
{
    NegotiatingPeer peer;
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    setTarget(QStringLiteral("127.0.0.1"), peer.port());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_COMPARE(peer.terminalType(), QByteArray("dumb"));
    peer.received.clear();
    QTest::keyClicks(Korvex->Edit1, QStringLiteral("ab"));
    QTest::keyClick(Korvex->Edit1, Qt::Key_Return);
    QTRY_COMPARE(peer.received, QByteArray("ab\r"));
    peer.send(QByteArray("x") + telnetbytes::b({telnetbytes::IAC, telnetbytes::WILL, telnetbytes::ECHO_}) + "y\r\n");
    QTRY_VERIFY(Korvex->paneText().endsWith("xy\r\n"));
}

void TestTelnetWindow::commandLineGoesToTelnetOnly()
{
    BoardSim board(QStringLiteral("esp32"));
    PlainPeer peer;
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived("\r\r"));
    setTarget(QStringLiteral("127.0.0.1"), peer.port());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_VERIFY(Session->IdTelnet1->connected());
    QTest::keyClicks(Korvex->Edit1, QStringLiteral("words"));
    QTest::keyClick(Korvex->Edit1, Qt::Key_Return);
    QTRY_COMPARE(peer.received, QByteArray("words\r\n"));
    // The pane still talks to the serial port.
    Korvex->Memo1->setFocus();
    QTest::keyClicks(Korvex->Memo1, QStringLiteral("1"));
    QVERIFY(board.waitReceived("\r\r1"));
    QCOMPARE(peer.received, QByteArray("words\r\n"));
}

void TestTelnetWindow::badPortText_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << "'' is not a valid integer value";
    QTest::newRow("letters") << "telnet" << "'telnet' is not a valid integer value";
    QTest::newRow("trailing letters") << "23a" << "'23a' is not a valid integer value";
    QTest::newRow("too large") << "70000" << "'70000' is not a valid port number: use 1 to 65535";
    QTest::newRow("zero") << "0" << "'0' is not a valid port number: use 1 to 65535";
    QTest::newRow("negative") << "-23" << "'-23' is not a valid port number: use 1 to 65535";
}

void TestTelnetWindow::badPortText()
{
    QFETCH(QString, port);
    QFETCH(QString, message);
    AppFixture app;
    app.start();
    TELNET->Edit1->setText(QStringLiteral("127.0.0.1"));
    TELNET->Edit2->setText(port);
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QVERIFY(!Session->IdTelnet1->connecting() && !Session->IdTelnet1->connected()); // no attempt
    QCOMPARE(app.asked.size(), 1);
    QCOMPARE(app.asked[0].kind, Asker::Kind::Error);
    QCOMPARE(app.asked[0].text, message);
}

void TestTelnetWindow::refusedPort()
{
    RefusingPort port;
    AppFixture app;
    app.start();
    setTarget(QStringLiteral("127.0.0.1"), port.port());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_COMPARE(app.asked.size(), 1);
    QCOMPARE(app.asked[0].kind, Asker::Kind::Warning);
    QVERIFY2(app.asked[0].text.startsWith(QStringLiteral("Problem connecting via TELNET \n")), qPrintable(app.asked[0].text));
    QVERIFY(app.asked[0].text.contains(QStringLiteral("127.0.0.1 port %1").arg(port.port())));
    QVERIFY(!Session->IdTelnet1->connected());
}

void TestTelnetWindow::silentAddressTimesOutWindowResponsive()
{
    SilentPort port;
    QVERIFY2(port.full(), "the listening queue did not fill");
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    setTarget(QStringLiteral("127.0.0.1"), port.port());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QVERIFY(Session->IdTelnet1->connecting());
    // Meanwhile the window takes keys and paints, and a second "Connect" does nothing.
    QTest::qWait(1500);
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTest::keyClicks(Korvex->Edit1, QStringLiteral("typed while waiting"));
    QCOMPARE(Korvex->Edit1->text(), QStringLiteral("typed while waiting"));
    QVERIFY(app.asked.isEmpty());
    // The box comes within the connect time-out (and a little for the event loop).
    QTRY_COMPARE_WITH_TIMEOUT(app.asked.size(), 1, TelnetLink::kConnectTimeoutMs + 3000);
    QVERIFY(app.asked[0].text.startsWith(QStringLiteral("Problem connecting via TELNET ")));
    QVERIFY2(app.asked[0].text.contains("no answer within 10 seconds"), qPrintable(app.asked[0].text));
    QTest::qWait(300);
    QCOMPARE(app.asked.size(), 1); // one attempt, one box
}

void TestTelnetWindow::serverClosesQuietly()
{
    PlainPeer peer;
    AppFixture app;
    app.start();
    setTarget(QStringLiteral("127.0.0.1"), peer.port());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_VERIFY(peer.hasClient());
    peer.send("bye\r\n");
    peer.hangUp();
    QTRY_VERIFY(!Session->IdTelnet1->connected());
    QTRY_VERIFY(Korvex->paneText().endsWith("bye\r\n"));
    QVERIFY(app.asked.isEmpty()); // nothing shown
    // "Disconnect" now does nothing; "Connect" connects anew.
    Korvex->Disconnect2->trigger();
    QVERIFY(app.asked.isEmpty());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_COMPARE(peer.connections, 2);
}

// A server that asks for the terminal type without end and never reads the answers: the
// connection is dropped, with the Telnet problem box and a log line that say why.
void TestTelnetWindow::serverThatDoesNotReadIsDropped()
{
    DeafPeer peer(true, qint64(64) << 20);
    AppFixture app;
    app.start();
    setTarget(QStringLiteral("127.0.0.1"), peer.port());
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(app.asked.size() == 1, 30000);
    const QString why = QStringLiteral("the Telnet server at 127.0.0.1:%1 does not read what is sent: connection dropped")
                            .arg(peer.port());
    QCOMPARE(app.asked[0].kind, Asker::Kind::Warning);
    QCOMPARE(app.asked[0].text, QStringLiteral("Problem connecting via TELNET \n\n%1.").arg(why));
    QVERIFY(!Session->IdTelnet1->connected());
    const QList<QByteArray> lines = LOGform->lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Warning: ")).match(QString::fromLatin1(lines[0])).hasMatch()
                 && lines[0].endsWith(why.toLatin1()),
             lines[0].constData());
    QTRY_VERIFY(peer.clientGone());
    QCOMPARE(app.asked.size(), 1);
}

void TestTelnetWindow::simulatedBoard_data()
{
    QTest::addColumn<bool>("negotiate");
    QTest::newRow("plain, as the board's own server") << false;
    QTest::newRow("negotiating") << true;
}

void TestTelnetWindow::simulatedBoard()
{
    QFETCH(bool, negotiate);
    const QString ready = QDir::current().absoluteFilePath(QStringLiteral("telnet.port"));
    const QString ttype = QDir::current().absoluteFilePath(QStringLiteral("telnet.ttype"));
    const QString record = QDir::current().absoluteFilePath(QStringLiteral("telnet.rec"));
    QStringList options{"--telnet-at-start", "--telnet-ready-file", ready, "--telnet-record", record};
    if (negotiate) options << "--telnet-negotiate" << "--telnet-ttype-file" << ttype;
    BoardSim board(QStringLiteral("esp32"), options);
    auto read = [](const QString &name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_VERIFY(!read(ready).trimmed().isEmpty());
    AppFixture app;
    app.start();
    Korvex->ESP32->trigger();
    setTarget(QStringLiteral("127.0.0.1"), quint16(read(ready).trimmed().toUInt()));
    Korvex->ConnectviaaSocketdirectly1->trigger();
    QTRY_VERIFY(Session->IdTelnet1->connected());
    if (negotiate) QTRY_COMPARE(read(ttype), QByteArray("dumb\n"));
    QTest::keyClicks(Korvex->Edit1, QStringLiteral("1 2 + ."));
    QTest::keyClick(Korvex->Edit1, Qt::Key_Return);
    // The board's echo and reply, over Telnet only (the serial port is closed).
    QTRY_VERIFY(Korvex->paneText().endsWith("1 2 + .\r\n3  ok\r\n--> "));
    QVERIFY(read(record).endsWith(negotiate ? QByteArray("1 2 + .\r") : QByteArray("1 2 + .\r\n")));
    QCOMPARE(Session->IdTelnet1->telnetMode(), negotiate);
    Korvex->Disconnect2->trigger();
    QCOMPARE(app.texts(Asker::Kind::Message), QStringList{QStringLiteral("TELNET connection closed down OK ")});
    QVERIFY(!Session->IdTelnet1->connected());
}

QTEST_MAIN(TestTelnetWindow)
#include "tst_telnetwindow.moc"
