// The console program KorvextermANSIconsole, run on a real pseudo-terminal with real
// sockets: what it prints, what it sends for a typed line, and how it ends.
#include "ConsoleRig.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

using Messages = QList<QByteArray>;

namespace {

QByteArray Bytes(const char *data, int size) { return QByteArray(data, size); }

bool Exists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A Unix socket at `path`, listening or (listen == false) already closed again.
int UnixSocketAt(const QString &path, bool listen)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    qstrncpy(a.sun_path, p.constData(), sizeof a.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || (listen && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    if (!listen) {
        ::close(fd);
        return 0;
    }
    return fd;
}

// Connects to the presence socket as ourselves, sends `request`, half-closes and
// returns what came back before the console closed the connection.
bool AskPresence(const QByteArray &request, QByteArray &answer)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    qstrncpy(a.sun_path, QFile::encodeName(PresencePath()).constData(), sizeof a.sun_path);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()
        && ::shutdown(fd, SHUT_WR) == 0;
    while (ok) {
        pollfd p {fd, POLLIN, 0};
        char buffer[64];
        ok = ::poll(&p, 1, Patience) > 0;
        const ssize_t n = ok ? ::recv(fd, buffer, sizeof buffer, 0) : -1;
        if (n <= 0)
            break;
        answer.append(buffer, int(n));
    }
    ::close(fd);
    return ok;
}

// Whether the console may push a line's first keys back into the terminal's line editor.
bool PushBackAllowed()
{
    QFile setting(QStringLiteral("/proc/sys/dev/tty/legacy_tiocsti"));
    return ::geteuid() == 0 || !setting.open(QIODevice::ReadOnly) || setting.readAll().trimmed() != "0";
}

bool ModesRestored(const Console &console)
{
    termios modes {};
    return ::tcgetattr(console.masterFd(), &modes) == 0 && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
}

// What the console shows when a typed line found no terminal to take it.
const QByteArray NoTerminalNotice = "no terminal is listening: line not sent\r\n";

// What the console printed after its banner, when it ended on its own.
QByteArray AfterStart(const Console &console) { return console.output().mid(StartBytes().size()); }

} // namespace

class ConsoleTest : public QObject {
    Q_OBJECT

private:
    // Ends a console that is serving with a typed "*exit*" and checks the whole stream it
    // printed, the exit code, the terminal modes and the removed presence socket.
    void finish(Console &console, const QByteArray &printed)
    {
        console.type("*exit*\r");
        QVERIFY2(console.waitEnd(), "the console did not end on *exit*");
        QCOMPARE(console.output(), StartBytes() + printed + "*exit*\n");
        QCOMPARE(console.exitCode(), 0);
        QVERIFY(ModesRestored(console));
        QVERIFY2(!Exists(PresencePath()), "the presence socket was left behind");
    }

    // A console that ended at once with one error line.
    void expectErrorLine(Console &console)
    {
        QVERIFY2(console.waitEnd(), "the console did not end");
        QCOMPARE(console.exitCode(), 0);
        QVERIFY(console.output().startsWith(StartBytes()));
        const QByteArray line = AfterStart(console);
        QVERIFY2(QRegularExpression(QStringLiteral("^E\\w+: [^\r\n]+\r\n$"))
                     .match(QString::fromLatin1(line)).hasMatch(),
                 line.constData());
    }

private slots:
    void initTestCase()
    {
        std::signal(SIGPIPE, SIG_IGN);
        // Bytes pass unchanged in a locale that is not UTF-8; the tests that need the
        // UTF-8 translation set it themselves.
        qputenv("LC_ALL", "C");
        QVERIFY2(!qEnvironmentVariableIsEmpty("KORVEX_BIN"), "run through ctest (KORVEX_BIN)");
        QVERIFY(QFile::exists(qEnvironmentVariable("KORVEX_BIN") + "/KorvextermANSIconsole"));
    }

    void init() { ClearRuntimeFolder(); }

    // ---- ending on a typed word ----

    void endsOnExitWord_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ends");
        QTest::newRow("small letters") << QByteArray("*exit*") << true;
        QTest::newRow("capitals") << QByteArray("*EXIT*") << true;
        QTest::newRow("mixed") << QByteArray("*eXiT*") << true;
        QTest::newRow("inside a line") << QByteArray("stop *Exit* now") << true;
        QTest::newRow("without the stars") << QByteArray("exit") << false;
    }

    void endsOnExitWord()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ends);
        TerminalStandIn terminal;
        QVERIFY(terminal.listening());
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());

        console.type(line + "\r");
        if (ends) {
            QVERIFY2(console.waitEnd(), "the console did not end");
            QCOMPARE(console.output(), StartBytes() + line + "\n");
            QCOMPARE(console.exitCode(), 0);
            QVERIFY(ModesRestored(console));
            QVERIFY2(!Exists(PresencePath()), "the presence socket was left behind");
            QVERIFY2(terminal.quiet(), "the exit line was sent to the terminal");
        } else {
            quint32 count = 0;
            QByteArray data;
            QVERIFY(terminal.takeMessage(count, data));
            QCOMPARE(data, line + Bytes("\n\0", 2));
            finish(console, line + "\n");
        }
    }

    // ---- text from the terminal ----

    void printsReceivedText_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("lines ending in LF") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo\n");
        QTest::newRow("CR becomes LF") << QByteArray("a\rb\r") << QByteArray("a\nb\n");
        QTest::newRow("CR LF gives two line breaks") << QByteArray("a\r\nb\r\n") << QByteArray("a\n\nb\n\n");
        QTest::newRow("colour sequence unchanged")
            << QByteArray("\x1b[31mred\x1b[0m \x1b[2J\x1b[1;1Hplain\n")
            << QByteArray("\x1b[31mred\x1b[0m \x1b[2J\x1b[1;1Hplain\n");
        QTest::newRow("no line end") << QByteArray("ok> ") << QByteArray("ok> ");
        // Every byte that starts no control sequence and asks for no answer (those are in
        // keepsOutWhatTheTerminalWouldAnswer).
        QByteArray every, everyPrinted;
        const QByteArray starters("\x05\x1b\x90\x98\x9a\x9b\x9d\x9e\x9f");
        for (int b = 0; b < 256; ++b) {
            if (starters.contains(char(b)))
                continue;
            every.append(char(b));
            everyPrinted.append(b == '\r' ? '\n' : char(b));
        }
        QTest::newRow("every other byte value") << every << everyPrinted;
    }

    void printsReceivedText()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, printed);
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());
        QVERIFY(SendDisplayText(sent));
        QVERIFY(console.waitOutput(StartBytes() + printed));
        finish(console, printed);
    }

    // Whatever the terminal writes to its input is read as a typed line and goes to the
    // board, so no sequence that makes the terminal answer reaches it, nor one that makes
    // it report mouse or focus events. Colours, cursor movement and the title pass. Each
    // piece is sent as a text of its own; `shown` is the screen after each.
    void keepsOutWhatTheTerminalWouldAnswer_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<Messages>("pieces");
        QTest::addColumn<Messages>("shown");
        auto row = [](const char *name, const QByteArray &sent, const QByteArray &shown, bool utf8 = false) {
            QTest::newRow(name) << utf8 << Messages {sent} << Messages {shown};
        };
        row("a title of lines, then the title report", "\x1b]2;\n1 2 + . \\ \n\x07\x1b[21tok\n", "ok\n");
        row("colours, cursor movement, erasing", "\x1b[1;31mred\x1b[0m\x1b[10;5H\x1b[?25l\x1b[2J\x1b[H\x1b[K\x1b" "7\x1b" "8\x1b[?25hx\n",
            "\x1b[1;31mred\x1b[0m\x1b[10;5H\x1b[?25l\x1b[2J\x1b[H\x1b[K\x1b" "7\x1b" "8\x1b[?25hx\n");
        row("the title and icon label", "\x1b]0;uEforth\x07\x1b]2;name\x1b\\\x1b]1;icon\x07x\n",
            "\x1b]0;uEforth\x07\x1b]2;name\x1b\\\x1b]1;icon\x07x\n");
        row("window reports and operations",
            "a\x1b[21tb\x1b[20tc\x1b[14td\x1b[18te\x1b[19tf\x1b[13tg\x1b[11th\x1b[2ti\x1b[1tj\x1b[3;0;0tk\x1b[8;1;1tl\n",
            "abcdefghijkl\n");
        row("device attributes", "a\x1b[cb\x1b[0cc\x1b[>cd\x1b[=ce\x1bZf\n", "abcdef\n");
        row("status and cursor position", "a\x1b[5nb\x1b[6nc\x1b[?6nd\x1b[?15ne\n", "abcde\n");
        row("modes, settings, version, checksum",
            "a\x1b[?25$pb\x1b[4$pc\x1bP$qm\x1b\\d\x1bP+q544e\x1b\\e\x1b[>qf\x1b[xg\x1b[1;1;1;1;1;1*yh\x1b[?ui\x1b[?1;1;0Sj\n",
            "abcdefghij\n");
        row("colour, font and selection queries",
            "a\x1b]4;1;?\x07" "b\x1b]10;?\x07" "c\x1b]11;?\x1b\\d\x1b]52;c;?\x07" "e\x1b]50;?\x07" "f\n", "abcdef\n");
        row("the answerback message", "a\x05" "b\n", "ab\n");
        row("mouse, focus and VT52 modes", "a\x1b[?1000hb\x1b[?1006;1002hc\x1b[?1004hd\x1b[?9he\x1b[?2lf\x1b[?25;1003hg\n",
            "abcdefg\n");
        row("a control inside a sequence is carried out", "a\x1b[2\n1tb\x1b[3\x07" "1mc\n", "a\nb\x07\x1b[31mc\n");
        row("a sequence broken off by another", "a\x1b[6\x1b[32mb\x1b]2;x\x1b[6nc\n", "a\x1b[32mbc\n");
        row("8-bit controls", "a\x9b" "6nb\x9d" "10;?\x07" "c\x90$qm\x9c" "d\x9a" "e\x9b" "31mf\n", "abcde\x9b" "31mf\n");
        row("8-bit bytes in a UTF-8 terminal are characters", "a\x9b" "6nb\n", "a\u203a" "6nb\n", true);
        row("a coding switch in a UTF-8 terminal", "a\x1b%@b\x1b%Gc\n", "abc\n", true);

        auto cut = [](const char *name, const Messages &pieces, const Messages &shown) {
            QTest::newRow(name) << false << pieces << shown;
        };
        cut("a report cut in two", {"ab\x1b[2", "1tcd\n"}, {"ab", "abcd\n"});
        cut("a colour cut in two", {"x\x1b[3", "1my\n"}, {"x", "x\x1b[31my\n"});
        cut("a title cut in two, then its report", {"a\x1b]2;\n1 2", " + .\x07\x1b", "[21tb\n"}, {"a", "a", "ab\n"});
        cut("a settings request cut three times", {"a\x1bP", "$qm\x1b", "\\b\n"}, {"a", "a", "ab\n"});
        cut("a lone ESC at the end", {"a\x1b", "[6nb\n"}, {"a", "ab\n"});
    }

    void keepsOutWhatTheTerminalWouldAnswer()
    {
        QFETCH(bool, utf8);
        QFETCH(Messages, pieces);
        QFETCH(Messages, shown);
        if (utf8)
            qputenv("LC_ALL", "C.UTF-8");
        Console console;
        const bool started = console.start();
        qputenv("LC_ALL", "C");
        QVERIFY(started);
        QVERIFY(console.waitReady());
        for (int i = 0; i < pieces.size(); ++i) {
            QVERIFY(SendDisplayText(pieces[i]));
            QVERIFY2(console.waitOutput(StartBytes() + shown[i]), AfterStart(console).toHex(' ').constData());
        }
        finish(console, shown.last());
    }

    // Texts in quick succession: whatever is printed is printed whole, once, in order,
    // and the last text is never lost.
    void burstOfTexts()
    {
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());
        const int count = 300;
        for (int i = 0; i < count; ++i)
            QVERIFY(SendDisplayText(QByteArray::number(i) + "\n"));
        const QByteArray last = "\n" + QByteArray::number(count - 1) + "\n";
        QVERIFY(console.waitOutput(last));

        const QByteArray printed = AfterStart(console);
        int previous = -1;
        for (const QByteArray &line : printed.split('\n')) {
            if (line.isEmpty())
                continue;
            bool number = false;
            const int value = line.toInt(&number);
            QVERIFY2(number, line.constData());
            QVERIFY2(value > previous, "a text was printed twice or out of order");
            previous = value;
        }
        QCOMPARE(previous, count - 1);
        finish(console, printed);
    }

    // ---- typing ----

    void holdsTextWhileTyping_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QByteArray>("echo");
        QTest::newRow("letters") << QByteArray("ab") << QByteArray("ab");
        QTest::newRow("a cursor key first") << QByteArray("\x1b[Aab") << QByteArray("ab");
    }

    void holdsTextWhileTyping()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QByteArray, echo);
        TerminalStandIn terminal;
        QVERIFY(terminal.listening());
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());

        console.type(keys);
        // The echo shows that the line is being read.
        QVERIFY(console.waitOutput(StartBytes() + echo));
        QVERIFY(SendDisplayText("first\n"));
        QVERIFY(SendDisplayText("second\n"));
        console.type("\r");

        quint32 count = 0;
        QByteArray data;
        QVERIFY(terminal.takeMessage(count, data));
        QCOMPARE(data, echo + Bytes("\n\0", 2));
        QVERIFY(console.waitOutput("second\n"));
        finish(console, echo + "\n" + "second\n");
    }

    // In a UTF-8 terminal the board's Windows-1252 text is shown as the characters it
    // stands for, and typed characters go back as those bytes; a character without a byte
    // is refused on the console's screen and nothing is sent.
    void utf8Terminal_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QByteArray>("sent"); // empty: refused
        QTest::newRow("euro and quotes") << QByteArray("5\x80 \x93ok\x94\n") << QByteArray("5\u20ac \u201cok\u201d\n")
                                         << QByteArray("5\u20ac\r") << QByteArray("5\x80\n");
        QTest::newRow("Latin-1 letters, escape sequences unchanged")
            << QByteArray("\x1b[31m\xe9\xff\x1b[0m\n") << QByteArray("\x1b[31m\u00e9\u00ff\x1b[0m\n")
            << QByteArray("\u00e9\r") << QByteArray("\xe9\n");
        QTest::newRow("unused bytes are no controls to the terminal")
            << QByteArray("a\x90" "b\x9d\n") << QByteArray("a\ufffd" "b\ufffd\n") << QByteArray("\u2026\r") << QByteArray("\x85\n");
        QTest::newRow("a character without a byte") << QByteArray("x\n") << QByteArray("x\n") << QByteArray("\u4e2d\r")
                                                   << QByteArray();
    }

    void utf8Terminal()
    {
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, keys);
        QFETCH(QByteArray, sent);
        qputenv("LC_ALL", "C.UTF-8");
        TerminalStandIn terminal;
        QVERIFY(terminal.listening());
        Console console;
        const bool started = console.start();
        qputenv("LC_ALL", "C");
        QVERIFY(started);
        QVERIFY(console.waitReady());
        QVERIFY(SendDisplayText(received));
        QVERIFY(console.waitOutput(StartBytes() + shown));
        console.type(keys);
        if (sent.isEmpty()) {
            QVERIFY(console.waitOutput("character U+4E2D has no byte for the board: line not sent\r\n"));
            QVERIFY(terminal.quiet());
        } else {
            quint32 count = 0;
            QByteArray data;
            QVERIFY(terminal.takeMessage(count, data));
            QCOMPARE(data, sent + QByteArray(1, '\0'));
        }
        console.type("*exit*\r");
        QVERIFY(console.waitEnd());
    }

    void sendsTypedLines_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("firstKeyAlone");
        QTest::addColumn<bool>("edits"); // uses the terminal's line editor
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<Messages>("messages");
        QTest::newRow("empty line") << QByteArray("\r") << false << false << QByteArray("\n")
                                    << Messages {Bytes("\n\0", 2)};
        QTest::newRow("letters") << QByteArray("abc\r") << false << false << QByteArray("abc\n")
                                 << Messages {Bytes("abc\n\0", 5)};
        QTest::newRow("8-bit bytes") << QByteArray("a\xe9\xff\r") << false << false << QByteArray("a\xe9\xff\n")
                                     << Messages {Bytes("a\xe9\xff\n\0", 5)};
        QTest::newRow("erased inside the line") << QByteArray("abx\x7f" "c\r") << false << true
                                                << QByteArray("abx\b \bc\n") << Messages {Bytes("abc\n\0", 5)};
        QTest::newRow("first key erased") << QByteArray("x\x7f" "abc\r") << false << true
                                          << QByteArray("x\b \babc\n") << Messages {Bytes("abc\n\0", 5)};
        QTest::newRow("first key alone, then erased") << QByteArray("x\x7f" "abc\r") << true << true
                                                      << QByteArray("x\b \babc\n") << Messages {Bytes("abc\n\0", 5)};
        QTest::newRow("line killed") << QByteArray("junk\x15ok\r") << false << true
                                     << QByteArray("junk\b \b\b \b\b \b\b \bok\n") << Messages {Bytes("ok\n\0", 4)};
        QTest::newRow("two lines at once") << QByteArray("one\rtwo\r") << false << false << QByteArray("one\ntwo\n")
                                           << Messages {Bytes("one\n\0", 5), Bytes("two\n\0", 5)};
    }

    void sendsTypedLines()
    {
        QFETCH(QByteArray, keys);
        QFETCH(bool, firstKeyAlone);
        QFETCH(bool, edits);
        QFETCH(QByteArray, echo);
        if (edits && !PushBackAllowed())
            QSKIP("this kernel lets only privileged programs push keys back (dev.tty.legacy_tiocsti = 0): "
                  "the first keys of a line cannot be edited");
        QFETCH(Messages, messages);
        TerminalStandIn terminal;
        QVERIFY(terminal.listening());
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());

        if (firstKeyAlone) {
            console.type(keys.left(1));
            QVERIFY(console.waitOutput(StartBytes() + keys.left(1)));
            keys.remove(0, 1);
        }
        console.type(keys);
        for (const QByteArray &expected : messages) {
            quint32 count = 0;
            QByteArray data;
            QVERIFY2(terminal.takeMessage(count, data), "no message reached the terminal");
            QCOMPARE(data, expected);
            QCOMPARE(count, quint32(expected.size()));
        }
        QVERIFY(console.waitOutput(StartBytes() + echo));
        QVERIFY2(terminal.quiet(), "more messages than lines");
        finish(console, echo);
    }

    // A line that no terminal takes is not lost in silence: the console says so on its
    // own screen and goes on.
    void tellsWhenNoTerminalTakesTheLine_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::newRow("no terminal ran") << "none";
        QTest::newRow("a name left behind by a terminal that ended") << "left";
        QTest::newRow("a terminal that goes before handling the line") << "goes";
    }

    void tellsWhenNoTerminalTakesTheLine()
    {
        QFETCH(QString, terminal);
        QVERIFY(MakeRuntimeFolder());
        if (terminal == QLatin1String("left"))
            QCOMPARE(UnixSocketAt(TerminalPath(), false), 0);
        std::unique_ptr<TerminalStandIn> standIn;
        if (terminal == QLatin1String("goes")) {
            standIn = std::make_unique<TerminalStandIn>();
            QVERIFY(standIn->listening());
        }
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());

        console.type("abc\r");
        if (standIn) {
            quint32 count = 0;
            QByteArray data;
            QVERIFY(standIn->takeMessage(count, data, false));
            QCOMPARE(data, Bytes("abc\n\0", 5));
        }
        QVERIFY(console.waitOutput(StartBytes() + "abc\n" + NoTerminalNotice));
        // Once a terminal takes the lines, they go there again without a word.
        if (!standIn) {
            ::unlink(QFile::encodeName(TerminalPath()).constData());
            standIn = std::make_unique<TerminalStandIn>();
        }
        QVERIFY(standIn->listening());
        console.type("def\r");
        quint32 count = 0;
        QByteArray data;
        QVERIFY(standIn->takeMessage(count, data));
        QCOMPARE(data, Bytes("def\n\0", 5));
        QVERIFY(console.waitOutput(StartBytes() + "abc\n" + NoTerminalNotice + "def\n"));
        finish(console, "abc\n" + NoTerminalNotice + "def\n");
    }

    // ---- the presence socket ----

    void presence_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("probe") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("restore and raise") << QByteArray("R") << QByteArray("R") << QByteArray("\x1b[1t\x1b[5t");
        QTest::newRow("unknown request") << QByteArray("x") << QByteArray() << QByteArray();
    }

    void presence()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, printed);
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());
        QByteArray got;
        QVERIFY2(AskPresence(request, got), "the presence socket did not answer");
        QCOMPARE(got, answer);
        // Still serving afterwards.
        QVERIFY(SendDisplayText("after\n"));
        QVERIFY(console.waitOutput("after\n"));
        finish(console, printed + "after\n");
    }

    // A sequence cut at the end of a text is held back, so the console's own window
    // operations, written meanwhile, cannot land inside it.
    void ownWritesStayOutsideSequences()
    {
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());
        QVERIFY(SendDisplayText("a\x1b[3"));
        QVERIFY(console.waitOutput(StartBytes() + "a"));
        QByteArray answer;
        QVERIFY(AskPresence("R", answer));
        QCOMPARE(answer, QByteArray("R"));
        QVERIFY(SendDisplayText("1mb\n"));
        QVERIFY(console.waitOutput("b\n"));
        finish(console, "a\x1b[1t\x1b[5t\x1b[31mb\n");
    }

    // ---- other users ----

    void refusesOtherUsers_data()
    {
        QTest::addColumn<bool>("lineSocket");
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("presence socket, our user") << false << false;
        QTest::newRow("presence socket, other user") << false << true;
        QTest::newRow("line socket, our user") << true << false;
        QTest::newRow("line socket, other user") << true << true;
    }

    void refusesOtherUsers()
    {
        QFETCH(bool, lineSocket);
        QFETCH(bool, asNobody);
        if (asNobody && !CanRunAsNobody())
            QSKIP("running a peer as another user needs root and setpriv");
        QVERIFY(MakeRuntimeFolder());
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());

        Peer peer;
        if (!lineSocket) {
            QVERIFY(peer.start(asNobody, {QStringLiteral("connect"), PresencePath(), QStringLiteral("R")}));
            QVERIFY(peer.waitEnd());
            QCOMPARE(peer.output(), asNobody ? QByteArray() : QByteArray("R"));
            QVERIFY(SendDisplayText("after\n"));
            QVERIFY(console.waitOutput("after\n"));
            finish(console, QByteArray(asNobody ? "" : "\x1b[1t\x1b[5t") + "after\n");
        } else {
            QVERIFY(peer.start(asNobody, {QStringLiteral("listen"), TerminalPath()}));
            QVERIFY(peer.waitFor("ready\n"));
            console.type("abc\r");
            QVERIFY(peer.waitEnd());
            QCOMPARE(peer.output(), asNobody ? QByteArray("ready\n") : QByteArray("ready\n") + Bytes("\5\0\0\0abc\n\0", 9));
            // Another user's listener is no terminal of ours: the line was not sent.
            finish(console, "abc\n" + (asNobody ? NoTerminalNotice : QByteArray()));
        }
    }

    // Display text is shown only when it comes from a program of our own user: the kernel
    // names the user of the peer's socket while that is open. A peer that has closed its
    // socket has no user any more, and is refused too.
    void refusesDisplayTextOfOtherUsers_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<bool>("closesAtOnce");
        QTest::newRow("our user") << false << false;
        QTest::newRow("other user, waiting for the console") << true << false;
        QTest::newRow("other user, closing at once") << true << true;
    }

    void refusesDisplayTextOfOtherUsers()
    {
        QFETCH(bool, asNobody);
        QFETCH(bool, closesAtOnce);
        if (asNobody && !CanRunAsNobody())
            QSKIP("running a peer as another user needs root and setpriv");
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());

        Peer peer;
        QStringList arguments {QStringLiteral("display"), QStringLiteral("peer text\n")};
        if (closesAtOnce)
            arguments << QStringLiteral("close");
        QVERIFY(peer.start(asNobody, arguments));
        QVERIFY(peer.waitEnd());
        const QByteArray shown = asNobody ? QByteArray() : QByteArray("peer text\n");
        if (!asNobody)
            QVERIFY(console.waitOutput(StartBytes() + shown));
        QVERIFY(SendDisplayText("after\n"));
        QVERIFY(console.waitOutput("after\n"));
        finish(console, shown + "after\n");
    }

    // ---- failures at start-up ----

    void portTaken()
    {
        const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(6800);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY2(::bind(blocker, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(blocker, 4) == 0,
                 "port 6800 is not free for the test");

        Console console;
        QVERIFY(console.start());
        expectErrorLine(console);
        QVERIFY(!Exists(PresencePath()));
        ::close(blocker);
    }

    void runtimeFolder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("usable");
        QTest::newRow("missing") << "missing" << true;
        QTest::newRow("left-over socket of a dead console") << "stale" << true;
        QTest::newRow("open to the group") << "group" << false;
        QTest::newRow("owned by another user") << "foreign" << false;
        QTest::newRow("a symbolic link") << "link" << false;
        QTest::newRow("another console answers") << "live" << false;
    }

    void runtimeFolder()
    {
        QFETCH(QString, setup);
        QFETCH(bool, usable);
        const QByteArray folder = QFile::encodeName(RuntimeFolder());
        const QString elsewhere = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/elsewhere");
        int live = -1;
        if (setup == QLatin1String("stale")) {
            QVERIFY(MakeRuntimeFolder());
            QCOMPARE(UnixSocketAt(PresencePath(), false), 0);
        } else if (setup == QLatin1String("group")) {
            QVERIFY(MakeRuntimeFolder());
            QCOMPARE(::chmod(folder.constData(), 0750), 0);
        } else if (setup == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            QVERIFY(MakeRuntimeFolder());
            QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
        } else if (setup == QLatin1String("link")) {
            QDir(elsewhere).removeRecursively();
            QCOMPARE(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), folder.constData()), 0);
        } else if (setup == QLatin1String("live")) {
            QVERIFY(MakeRuntimeFolder());
            live = UnixSocketAt(PresencePath(), true);
            QVERIFY(live >= 0);
        }

        Console console;
        QVERIFY(console.start());
        if (usable) {
            QVERIFY(console.waitReady());
            struct stat st {};
            QCOMPARE(::lstat(folder.constData(), &st), 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
            QVERIFY(IsListening(PresencePath()));
            finish(console, QByteArray());
        } else {
            expectErrorLine(console);
            if (setup == QLatin1String("live")) {
                QVERIFY2(IsListening(PresencePath()), "the other console's socket was taken away");
                ::close(live);
            } else if (setup == QLatin1String("link")) {
                QVERIFY2(!Exists(elsewhere + QStringLiteral("/KorvextermANSIconsole")), "followed the link");
            } else {
                QVERIFY(!Exists(PresencePath()));
            }
        }
        QDir(elsewhere).removeRecursively();
    }

    // ---- ending with the terminal ----

    void endsWithItsTerminal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window closed") << "hangup";
        QTest::newRow("terminated") << "terminate";
        QTest::newRow("end of input") << "eof";
    }

    void endsWithItsTerminal()
    {
        QFETCH(QString, how);
        TerminalStandIn terminal;
        QVERIFY(terminal.listening());
        Console console;
        QVERIFY(console.start());
        QVERIFY(console.waitReady());

        if (how == QLatin1String("hangup")) {
            QVERIFY2(console.hangUp(), "the console did not end when its window closed");
        } else {
            if (how == QLatin1String("terminate"))
                ::kill(console.pid(), SIGTERM);
            else
                console.type("\x04");
            QVERIFY2(console.waitEnd(), "the console did not end");
            QCOMPARE(console.output(), StartBytes());
            QVERIFY(ModesRestored(console));
        }
        QCOMPARE(console.exitCode(), 0);
        QVERIFY2(!Exists(PresencePath()), "the presence socket was left behind");
        QVERIFY(terminal.quiet());
    }
};

QTEST_GUILESS_MAIN(ConsoleTest)
#include "tst_console.moc"
