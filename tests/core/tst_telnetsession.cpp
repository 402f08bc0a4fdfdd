// The Telnet protocol of one connection without a socket: what a typed character puts
// on the wire before and after the server negotiates, what the library answers to the
// server's options (the terminal type "dumb" above all), and what text reaches the pane.
#include "links/TelnetSession.h"

#include <QtTest>

namespace {
// Telnet bytes, spelled out.
const char IAC = char(255), DONT = char(254), DO = char(253), WONT = char(252), WILL = char(251), SB = char(250),
           SE = char(240), NOP = char(241);
const char ECHO_ = char(1), SGA = char(3), TTYPE = char(24), NAWS = char(31), LINEMODE = char(34), COMPRESS2 = char(86);
const char IS = char(0), SEND = char(1);

QByteArray b(std::initializer_list<char> bytes) { return QByteArray(bytes.begin(), int(bytes.size())); }

// One session with what it wrote to the server and handed to the user collected.
struct Wire {
    QByteArray toServer, toUser;
    QStringList failures;
    TelnetSession session{TelnetSession::Callbacks{
        [this](const QByteArray &x) { toServer += x; },
        [this](const QByteArray &x) { toUser += x; },
        [this](const QString &why) { failures << why; }}};
};
}

class TestTelnetSession : public QObject {
    Q_OBJECT
private slots:
    void typedCharacters_data()
    {
        QTest::addColumn<QByteArray>("fromServer"); // before typing
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QByteArray>("wire");
        const QByteArray plain; // a server that negotiates nothing
        QTest::newRow("letters") << plain << QByteArray("1 2 +") << QByteArray("1 2 +");
        QTest::newRow("CR as CR LF") << plain << QByteArray("ab\r") << QByteArray("ab\r\n");
        QTest::newRow("text from a plain server changes nothing") << QByteArray("ok\r\n--> ") << QByteArray("\r")
                                                                  << QByteArray("\r\n");
        QTest::newRow("LF and BS as they are") << plain << QByteArray("\n\x08") << QByteArray("\n\x08");
        QTest::newRow("0xFF doubled") << plain << QByteArray("\xff") << QByteArray("\xff\xff");
        QTest::newRow("bare CR after a negotiation") << b({IAC, WILL, ECHO_}) << QByteArray("x\r")
                                                     << b({IAC, DO, ECHO_}) + "x\r";
        QTest::newRow("bare CR after any command") << b({IAC, NOP}) << QByteArray("\r") << QByteArray("\r");
    }
    void typedCharacters()
    {
        QFETCH(QByteArray, fromServer);
        QFETCH(QByteArray, typed);
        QFETCH(QByteArray, wire);
        Wire w;
        w.session.received(fromServer);
        for (char c : typed) w.session.sendChar(c);
        QCOMPARE(w.toServer, wire);
        QCOMPARE(w.session.telnetMode(), fromServer.contains(IAC));
    }

    // Whether the server speaks Telnet decides how a typed CR goes out; every command
    // counts, also one the library has nothing to answer to.
    void telnetCommandSeen_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("telnet");
        using P = QList<QByteArray>;
        QTest::newRow("an option we refuse") << P{b({IAC, WILL, LINEMODE})} << true;
        QTest::newRow("a refusal of what is off anyway") << P{b({IAC, WONT, ECHO_, IAC, DONT, NAWS})} << true;
        QTest::newRow("a refusal cut after its 0xFF") << P{QByteArray("ok") + b({IAC}), b({WONT, ECHO_})} << true;
        QTest::newRow("a command after a doubled 0xFF") << P{b({IAC, IAC}) + b({IAC}), b({NOP})} << true;
        QTest::newRow("a doubled 0xFF is text") << P{QByteArray("a") + b({IAC, IAC}) + "b"} << false;
        QTest::newRow("a doubled 0xFF cut between pieces") << P{QByteArray("a") + b({IAC}), b({IAC}) + "b"} << false;
        QTest::newRow("a lone 0xFF at the end, nothing yet") << P{QByteArray("a") + b({IAC})} << false;
    }
    void telnetCommandSeen()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, telnet);
        Wire w;
        for (const QByteArray &p : pieces) w.session.received(p);
        QCOMPARE(w.session.telnetMode(), telnet);
        const qsizetype answered = w.toServer.size();
        w.session.sendChar('\r');
        QCOMPARE(w.toServer.mid(answered), telnet ? QByteArray("\r") : QByteArray("\r\n"));
    }

    void negotiation_data()
    {
        QTest::addColumn<QByteArray>("fromServer");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("terminal type offered") << b({IAC, DO, TTYPE}) << b({IAC, WILL, TTYPE});
        QTest::newRow("terminal type asked: dumb")
            << b({IAC, DO, TTYPE, IAC, SB, TTYPE, SEND, IAC, SE})
            << b({IAC, WILL, TTYPE, IAC, SB, TTYPE, IS}) + "dumb" + b({IAC, SE});
        QTest::newRow("asked twice, answered twice")
            << b({IAC, DO, TTYPE, IAC, SB, TTYPE, SEND, IAC, SE, IAC, SB, TTYPE, SEND, IAC, SE})
            << b({IAC, WILL, TTYPE}) + b({IAC, SB, TTYPE, IS}) + "dumb" + b({IAC, SE}) + b({IAC, SB, TTYPE, IS}) + "dumb"
                   + b({IAC, SE});
        QTest::newRow("server echoes") << b({IAC, WILL, ECHO_}) << b({IAC, DO, ECHO_});
        QTest::newRow("no go-ahead both ways") << b({IAC, WILL, SGA, IAC, DO, SGA}) << b({IAC, DO, SGA, IAC, WILL, SGA});
        QTest::newRow("we do not echo") << b({IAC, DO, ECHO_}) << b({IAC, WONT, ECHO_});
        QTest::newRow("window size refused") << b({IAC, DO, NAWS}) << b({IAC, WONT, NAWS});
        QTest::newRow("line mode refused") << b({IAC, WILL, LINEMODE}) << b({IAC, DONT, LINEMODE});
        QTest::newRow("a refusal needs no answer") << b({IAC, DONT, TTYPE, IAC, WONT, ECHO_}) << QByteArray();
    }
    void negotiation()
    {
        QFETCH(QByteArray, fromServer);
        QFETCH(QByteArray, answer);
        Wire w;
        w.session.received(fromServer);
        QCOMPARE(w.toServer, answer);
        QCOMPARE(w.toUser, QByteArray());
        // The same bytes one at a time, as a slow link cuts them.
        Wire slow;
        for (char c : fromServer) slow.session.received(QByteArray(1, c));
        QCOMPARE(slow.toServer, answer);
        QVERIFY(w.failures.isEmpty() && slow.failures.isEmpty());
    }

    void textToUser_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("text");
        using P = QList<QByteArray>;
        QTest::newRow("board's reply as it is") << P{"1 2 + .\r\n3  ok\r\n--> "} << QByteArray("1 2 + .\r\n3  ok\r\n--> ");
        QTest::newRow("commands between text removed") << P{QByteArray("ab") + b({IAC, DO, TTYPE}) + "cd"}
                                                       << QByteArray("abcd");
        QTest::newRow("command cut between pieces") << P{QByteArray("a") + b({IAC}), b({DO, TTYPE}) + "b"} << QByteArray("ab");
        QTest::newRow("doubled 0xFF is one byte") << P{QByteArray("a") + b({IAC, IAC}) + "b"} << QByteArray("a\xff" "b");
        QTest::newRow("CR NUL is a bare CR") << P{QByteArray("x\r") + b({'\0'}) + "y"} << QByteArray("x\ry");
        QTest::newRow("CR NUL cut between pieces") << P{"x\r", b({'\0'}) + "y"} << QByteArray("x\ry");
        QTest::newRow("other NUL bytes stay") << P{b({'a', '\0', 'b'})} << b({'a', '\0', 'b'});
        QTest::newRow("high bytes stay") << P{"\x80\xe9\xfe"} << QByteArray("\x80\xe9\xfe");
        // We refuse compression: a start marker the server sends anyway changes nothing.
        const QByteArray compressionStart = b({IAC, SB, COMPRESS2, IAC, SE});
        QTest::newRow("compression start we refused, text after it")
            << P{QByteArray("a") + compressionStart + "text as sent"} << QByteArray("atext as sent");
        QTest::newRow("compression start cut between pieces")
            << P{QByteArray("a") + b({IAC, SB}), b({COMPRESS2, IAC}), b({SE}) + "b", "c"} << QByteArray("abc");
        const QByteArray zlibStream("\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15", 13); // "hello"
        QTest::newRow("zlib bytes after it stay bytes") << P{compressionStart + zlibStream} << zlibStream;
    }
    void textToUser()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, text);
        Wire w;
        for (const QByteArray &p : pieces) w.session.received(p);
        QCOMPARE(w.toUser, text);
        QCOMPARE(w.failures, QStringList());
    }

    // A subnegotiation longer than the library can hold is dropped whole, its IAC SE with
    // it; text and commands on either side are read as ever, however the stream is cut.
    void oversizeSubnegotiation_data()
    {
        QTest::addColumn<QByteArray>("fromServer");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("dropped");
        const qsizetype most = TelnetSession::kMaxSubnegotiationBytes;
        const QByteArray offer = b({IAC, DO, TTYPE}), offerAnswer = b({IAC, WILL, TTYPE});
        const QByteArray dumb = b({IAC, SB, TTYPE, IS}) + "dumb" + b({IAC, SE});
        auto ask = [](const QByteArray &data) { return b({IAC, SB, TTYPE}) + data + b({IAC, SE}); };
        const QByteArray send(1, SEND);
        QTest::newRow("the longest one is still read")
            << offer + ask(send + QByteArray(most - 1, 'x')) + "ok" << QByteArray("ok") << offerAnswer + dumb << 0;
        QTest::newRow("one byte longer: dropped, not answered")
            << offer + ask(send + QByteArray(most, 'x')) + "ok" << QByteArray("ok") << offerAnswer << 1;
        QTest::newRow("20 KB: none of it shows")
            << QByteArray("before ") + ask(send + QByteArray(20000, 'x')) + " after" << QByteArray("before  after")
            << QByteArray() << 1;
        QTest::newRow("its 0xFF bytes counted once")
            << offer + ask(send + QByteArray(2 * (most - 1), IAC)) + "ok" << QByteArray("ok") << offerAnswer + dumb << 0;
        QTest::newRow("doubled 0xFF and text inside a long one")
            << ask(QByteArray(most, 'x') + b({IAC, IAC}) + "hidden" + b({IAC, IAC})) + "shown" << QByteArray("shown")
            << QByteArray() << 1;
        QTest::newRow("an option 0xFF, then a long one")
            << b({IAC, SB, IAC}) + QByteArray(most + 1, 'x') + b({IAC, SE}) + "ok" << QByteArray("ok") << QByteArray() << 1;
        QTest::newRow("two in a row, then a request answered")
            << offer + ask(QByteArray(most + 5, 'x')) + ask(QByteArray(most * 2, 'y')) + "a" + ask(send) + "b"
            << QByteArray("ab") << offerAnswer + dumb << 2;
        // The library ends a subnegotiation at a command other than SE and reads the command.
        QTest::newRow("a long one ended by a command")
            << b({IAC, SB, NAWS}) + QByteArray(most + 1, 'x') + b({IAC, WILL, ECHO_}) + "text" << QByteArray("text")
            << b({IAC, DO, ECHO_}) << 1;
        QTest::newRow("a short one ended by a command") << b({IAC, SB, NAWS, 'x', IAC, WILL, ECHO_}) + "text"
                                                        << QByteArray("text") << b({IAC, DO, ECHO_}) << 0;
        QTest::newRow("a long one ended by the start of the next")
            << offer + b({IAC, SB, NAWS}) + QByteArray(most + 1, 'x') + ask(send) + "t" << QByteArray("t")
            << offerAnswer + dumb << 1;
        QTest::newRow("a long one not ended yet hides what follows")
            << QByteArray("a") + b({IAC, SB, NAWS}) + QByteArray(most + 100, 'x') + "more" << QByteArray("a") << QByteArray()
            << 1;
    }
    void oversizeSubnegotiation()
    {
        QFETCH(QByteArray, fromServer);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, answer);
        QFETCH(int, dropped);
        // Whole, and cut in pieces of every size from one byte up.
        for (const qsizetype piece : {fromServer.size(), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7),
                                      qsizetype(4096), qsizetype(16383), qsizetype(16385)}) {
            Wire w;
            for (qsizetype at = 0; at < fromServer.size(); at += piece) w.session.received(fromServer.mid(at, piece));
            QCOMPARE(w.toUser, text);
            QCOMPARE(w.toServer, answer);
            QCOMPARE(w.session.droppedSubnegotiations(), dropped);
            QCOMPARE(w.failures, QStringList());
            QVERIFY(w.session.telnetMode());
        }
    }

    void sentTextKeepsBytes()
    {
        Wire w;
        w.session.sendText(QByteArray("a\r\nb\xff", 5));
        QCOMPARE(w.toServer, QByteArray("a\r\nb\xff\xff")); // no line-end rewriting, 0xFF doubled
    }
};

QTEST_GUILESS_MAIN(TestTelnetSession)
#include "tst_telnetsession.moc"
