// The Telnet client against real servers on the loopback interface: a plain TCP server
// that negotiates nothing, a server that asks for the terminal type, a refused port and
// a port that never answers, and servers that do not read what they are sent.
#include "LoopbackPeers.h"

#include "common/Errors.h"
#include "links/TelnetLink.h"

#include <QSignalSpy>
#include <QtTest>

using namespace telnetbytes;

namespace {
// Connects the link to the peer and waits until both ends see the connection.
bool connectTo(TelnetLink &link, PlainPeer &peer)
{
    QSignalSpy up(&link, &TelnetLink::connectedToServer);
    if (!link.connectTo(QStringLiteral("127.0.0.1"), peer.port())) return false;
    return QTest::qWaitFor([&] { return up.count() == 1 && peer.hasClient(); }, 5000) && link.connected();
}

void type(TelnetLink &link, const QByteArray &keys)
{
    for (char c : keys) link.sendChar(c);
}
}

class TestTelnetLink : public QObject {
    Q_OBJECT
private slots:
    void plainServer();
    void negotiatingServer();
    void dataInPiecesKeepsOrder();
    void refusedPort();
    void silentPortTimesOut();
    void serverHangsUp();
    void closedLinkRefusesToSend();
    void serverThatDoesNotReadIsDropped_data();
    void serverThatDoesNotReadIsDropped();
};

void TestTelnetLink::plainServer()
{
    PlainPeer peer;
    TelnetLink link;
    QSignalSpy data(&link, &TelnetLink::dataReceived);
    QSignalSpy lost(&link, &TelnetLink::connectionLost);
    QVERIFY(connectTo(link, peer));
    type(link, "1 2 + .\r");
    QTRY_COMPARE(peer.received, QByteArray("1 2 + .\r\n")); // CR LF: the server never negotiated
    peer.send("1 2 + .\r\n3  ok\r\n--> ");
    QTRY_COMPARE(data.count(), 1);
    QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("1 2 + .\r\n3  ok\r\n--> "));
    QVERIFY(!link.telnetMode());
    QVERIFY(link.closeConnection());
    QVERIFY(!link.connected());
    QTRY_VERIFY(peer.closedByClient);
    QVERIFY(!link.closeConnection()); // nothing left to close
    QCOMPARE(lost.count(), 0);        // our own close is no loss
}

void TestTelnetLink::negotiatingServer()
{
    NegotiatingPeer peer;
    TelnetLink link;
    QByteArray got;
    connect(&link, &TelnetLink::dataReceived, this, [&](const QByteArray &d) { got += d; });
    QVERIFY(connectTo(link, peer));
    QTRY_COMPARE(peer.terminalType(), QByteArray("dumb"));
    QVERIFY(peer.received.contains(b({IAC, DO, ECHO_}))); // the server may echo
    QVERIFY(link.telnetMode());
    peer.received.clear();
    type(link, "x\r");
    QTRY_COMPARE(peer.received, QByteArray("x\r")); // a bare CR once in Telnet mode
    // Text with a command inside reaches the pane without it.
    peer.send(QByteArray("hel") + b({IAC, WILL, ECHO_}) + "lo\r\n");
    QTRY_COMPARE(got, QByteArray("hello\r\n"));
}

void TestTelnetLink::dataInPiecesKeepsOrder()
{
    PlainPeer peer;
    TelnetLink link;
    QByteArray got;
    connect(&link, &TelnetLink::dataReceived, this, [&](const QByteArray &d) { got += d; });
    QVERIFY(connectTo(link, peer));
    QByteArray all;
    for (int i = 0; i < 200; ++i) {
        const QByteArray line = QByteArray::number(i) + " ok\r\n";
        all += line;
        peer.send(line);
    }
    QTRY_COMPARE(got, all);
}

void TestTelnetLink::refusedPort()
{
    RefusingPort port;
    TelnetLink link;
    QSignalSpy failed(&link, &TelnetLink::connectFailed);
    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), port.port()));
    QTRY_COMPARE(failed.count(), 1);
    const QString reason = failed.at(0).at(0).toString();
    QVERIFY2(reason.contains(QStringLiteral("127.0.0.1 port %1").arg(port.port())) && reason.contains("refused", Qt::CaseInsensitive),
             qPrintable(reason));
    QVERIFY(!link.connected() && !link.connecting());
}

void TestTelnetLink::silentPortTimesOut()
{
    SilentPort port;
    QVERIFY2(port.full(), "the listening queue did not fill");
    TelnetLink link;
    link.setConnectTimeout(700);
    QSignalSpy failed(&link, &TelnetLink::connectFailed);
    QSignalSpy up(&link, &TelnetLink::connectedToServer);
    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), port.port()));
    // The call has returned with the attempt under way: nothing waits for the network.
    QVERIFY(link.connecting());
    QCOMPARE(failed.count(), 0);
    // A second attempt while one is under way does nothing.
    QVERIFY(!link.connectTo(QStringLiteral("127.0.0.1"), port.port()));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    QVERIFY2(failed.at(0).at(0).toString().contains("no answer within 0.7 seconds"), qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!link.connecting() && !link.connected());
    QTest::qWait(300);
    QCOMPARE(up.count(), 0);
    QCOMPARE(failed.count(), 1);
    // After a failure the next attempt starts afresh.
    PlainPeer peer;
    QVERIFY(connectTo(link, peer));
}

void TestTelnetLink::serverHangsUp()
{
    PlainPeer peer;
    TelnetLink link;
    QSignalSpy lost(&link, &TelnetLink::connectionLost);
    QVERIFY(connectTo(link, peer));
    peer.send("bye\r\n");
    peer.hangUp();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!link.connected());
    QVERIFY(!link.closeConnection());
    // Connects anew.
    QVERIFY(connectTo(link, peer));
    QCOMPARE(peer.connections, 2);
    type(link, "a");
    QTRY_COMPARE(peer.received, QByteArray("a"));
}

void TestTelnetLink::closedLinkRefusesToSend()
{
    TelnetLink link;
    QVERIFY_THROWS_EXCEPTION(KorvexError, link.sendChar('a'));
    QVERIFY_THROWS_EXCEPTION(KorvexError, link.writeString("abc"));
    PlainPeer peer;
    QVERIFY(connectTo(link, peer));
    link.writeString(QByteArray("m\xff\r", 3)); // a macro's text: as it is, 0xFF doubled
    QTRY_COMPARE(peer.received, QByteArray("m\xff\xff\r"));
    link.closeConnection();
    QVERIFY_THROWS_EXCEPTION(KorvexError, link.sendChar('a'));
}

void TestTelnetLink::serverThatDoesNotReadIsDropped_data()
{
    QTest::addColumn<bool>("asks");
    QTest::newRow("asks for the terminal type without end") << true;
    QTest::newRow("the user types and types") << false;
}

// What waits to be sent stays bounded: once it passes the bound the link drops the
// connection and says why. Without the bound it grows as long as the server goes on.
void TestTelnetLink::serverThatDoesNotReadIsDropped()
{
    QFETCH(bool, asks);
    const qint64 plenty = 64 << 20; // far more than the system's buffers and the bound
    DeafPeer peer(asks, plenty);
    TelnetLink link;
    QSignalSpy up(&link, &TelnetLink::connectedToServer);
    QSignalSpy dropped(&link, &TelnetLink::connectionDropped);
    QSignalSpy lost(&link, &TelnetLink::connectionLost);
    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), peer.port()));
    QTRY_COMPARE(up.count(), 1);
    qint64 typed = 0;
    if (!asks) {
        // Macros of 64 KB, with the event loop running between them, as a user's keys come.
        const QByteArray macro(64 * 1024, 'k');
        while (link.connected() && typed < plenty) {
            link.writeString(macro);
            typed += macro.size();
            QTest::qWait(0);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 30000);
    QCOMPARE(dropped.at(0).at(0).toString(),
             QStringLiteral("the Telnet server at 127.0.0.1:%1 does not read what is sent: connection dropped").arg(peer.port()));
    QVERIFY(!link.connected());
    // A server that writes sees the connection go; one that only takes it cannot while it
    // reads nothing (our end's close waits behind what it never read).
    if (asks) QTRY_VERIFY(peer.clientGone());
    QCOMPARE(lost.count(), 0); // our own drop, reported once
    QCOMPARE(dropped.count(), 1);
    if (!asks) QVERIFY2(typed < plenty, "the link took everything it was given");
    else QVERIFY2(peer.sent() < plenty, "the link answered everything it was asked");
    QVERIFY_THROWS_EXCEPTION(KorvexError, link.sendChar('a'));
    // The next connection starts afresh.
    PlainPeer fresh;
    QVERIFY(connectTo(link, fresh));
    type(link, "ok");
    QTRY_COMPARE(fresh.received, QByteArray("ok"));
}

QTEST_GUILESS_MAIN(TestTelnetLink)
#include "tst_telnetlink.moc"
