// Telnet flood benchmark: a loopback server sends a small and a large flood into the
// Telnet link (and, for text, into the main window's pane, offscreen), then closes; the
// time runs from the connect until the link has seen the close. Floods: text without a
// single line end, option negotiations the client refuses (each one answered), and
// terminal-type requests (each one answered); for the pane, also text in 1000-byte lines.
// The server reads the answers as they come.
// The reference is the simplest reader of the same stream: a QTcpSocket that reads and
// drops. Flat cost per byte gives a time ratio equal to the size ratio.
#include "BenchRig.h"
#include "app/Program.h"
#include "links/TelnetLink.h"
#include "terminal/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// Sends `bytes` of `pattern` over and over to the one client it accepts, reading and
// dropping what comes back, then closes its sending side and waits for the client's close.
class FloodServer {
public:
    FloodServer(QByteArray pattern, qint64 bytes)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 1);
        socklen_t n = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &n);
        m_port = ntohs(a.sin_port);
        QByteArray block;
        while (block.size() < 65536) block += pattern;
        m_thread = std::thread([this, block, bytes] { serve(block, bytes); });
    }
    ~FloodServer()
    {
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    void serve(const QByteArray &block, qint64 bytes)
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        qint64 sent = 0;
        char sink[65536];
        for (;;) {
            pollfd p{fd, short(POLLIN | (sent < bytes ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            if (p.revents & POLLIN) {
                const ssize_t r = ::read(fd, sink, sizeof sink);
                if (r == 0 || (r < 0 && errno != EAGAIN)) break; // the client has closed
            }
            if (sent < bytes && (p.revents & POLLOUT)) {
                const qsizetype at = qsizetype(sent % block.size());
                const ssize_t w = ::write(fd, block.constData() + at, size_t(qMin<qint64>(block.size() - at, bytes - sent)));
                if (w > 0) sent += w;
                if (sent == bytes) ::shutdown(fd, SHUT_WR);
            }
        }
        ::close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Runs the event loop until `done` or ten minutes.
void waitFor(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!done()) qFatal("the flood did not end");
}

// The link alone, or with the main window taking its text into the pane.
double throughLink(const QByteArray &pattern, qint64 bytes, bool window, qint64 *text)
{
    FloodServer server(pattern, bytes);
    TelnetLink own;
    TelnetLink *link = &own;
    if (window) {
        CreateWindows();
        link = Session->IdTelnet1;
    }
    bool ended = false;
    QString dropped;
    *text = 0;
    QObject::connect(link, &TelnetLink::dataReceived, link, [&](const QByteArray &d) { *text += d.size(); });
    QObject::connect(link, &TelnetLink::connectionLost, link, [&] { ended = true; });
    QObject::connect(link, &TelnetLink::connectionDropped, link, [&](const QString &why) {
        dropped = why;
        ended = true;
    });
    QElapsedTimer t;
    t.start();
    link->connectTo(QStringLiteral("127.0.0.1"), server.port());
    waitFor([&] { return ended; });
    const double s = t.elapsed() / 1000.0;
    if (!dropped.isEmpty()) qFatal("dropped: %s", qPrintable(dropped));
    if (window) {
        if (Korvex->paneText().size() < *text / 2) qFatal("the pane lacks the text");
        closeWindows();
    }
    return s;
}

double reference(const QByteArray &pattern, qint64 bytes)
{
    FloodServer server(pattern, bytes);
    QTcpSocket s;
    qint64 got = 0;
    bool ended = false;
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { got += s.readAll().size(); });
    QObject::connect(&s, &QTcpSocket::disconnected, [&] { ended = true; });
    QElapsedTimer t;
    t.start();
    s.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    waitFor([&] { return ended; });
    if (got != bytes) qFatal("the reference read %lld of %lld bytes", got, bytes);
    return t.elapsed() / 1000.0;
}
}

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    const double smallMB = argc > 1 ? atof(argv[1]) : 4.0, largeMB = argc > 2 ? atof(argv[2]) : 40.0;
    const double windowMB = argc > 3 ? atof(argv[3]) : 1.0;
    struct Flood {
        const char *name;
        QByteArray pattern;
        bool window;
        double scale; // of the sizes given
    };
    const Flood floods[] = {
        {"text, no line end (link)", QByteArray(1000, 'x'), false, 1},
        {"refused options (link)", QByteArray("\xff\xfd\x1f", 3), false, 1},
        {"terminal-type requests (link)", QByteArray("\xff\xfa\x18\x01\xff\xf0", 6), false, 1},
        {"text, no line end (pane)", QByteArray(1000, 'x'), true, windowMB / smallMB},
        {"text, 1000-byte lines (pane)", QByteArray(998, 'x') + "\r\n", true, windowMB / smallMB},
    };
    printf("%-32s %9s %8s %9s %8s %7s %7s  %s\n", "flood", "small", "s", "large", "s", "ratio", "flat", "reference s (small, large)");
    for (const Flood &f : floods) {
        const qint64 small = qint64(smallMB * f.scale * 1e6), large = qint64(largeMB * f.scale * 1e6);
        qint64 text = 0;
        const double ts = throughLink(f.pattern, small, f.window, &text);
        const double tl = throughLink(f.pattern, large, f.window, &text);
        const double rs = reference(f.pattern, small), rl = reference(f.pattern, large);
        printf("%-32s %6.1f MB %7.2fs %6.1f MB %7.2fs %7.2f %7.2f  %.2f, %.2f\n", f.name, small / 1e6, ts, large / 1e6, tl,
               tl / ts, double(large) / double(small), rs, rl);
    }
    return 0;
}
