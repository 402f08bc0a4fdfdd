// Upload benchmark: a 10,000-line Forth file uploaded to a simulated board on a
// pseudo-terminal, once through the program's own upload (the real windows, offscreen:
// "Send all text to processor") and once through a minimal uploader written here (write
// a line, block until the reply's line end, next), with 0 ms and 1 ms compile time per
// line. Prints lines/s for both and their ratio.
#include "app/Program.h"
#include "BenchRig.h"
#include "source/SourceWindow.h"
#include "terminal/ComPort.h"
#include "terminal/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QList<QByteArray> forthLines(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i) lines << ": w" + QByteArray::number(i) + " " + QByteArray::number(i) + " dup * drop ;";
    return lines;
}

void drain(int fd)
{
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) return;
        if (::read(fd, buf, sizeof buf) <= 0) return;
    }
}

// Seconds for the minimal uploader.
double reference(const QList<QByteArray> &lines, int delayMs)
{
    Board board({"--delay-ms", QString::number(delayMs)});
    const int fd = ::open(QFile::encodeName(board.path).constData(), O_RDWR | O_NOCTTY);
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    drain(fd); // the power-on banner
    QElapsedTimer t;
    t.start();
    char buf[4096];
    for (const QByteArray &l : lines) {
        const QByteArray out = l + '\r';
        if (::write(fd, out.constData(), size_t(out.size())) != out.size()) qFatal("write failed");
        for (bool eol = false; !eol;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) qFatal("read failed");
            eol = memchr(buf, '\r', size_t(n)) != nullptr;
        }
    }
    const double s = t.elapsed() / 1000.0;
    ::close(fd);
    return s;
}

// Seconds for the program's own upload, from the button to "Sourcefile parsing completed".
double korvexterm(const QList<QByteArray> &lines, int delayMs)
{
    Board board({"--delay-ms", QString::number(delayMs)});
    CreateWindows();
    Korvex->show();
    Korvex->ComPort1->setPort(board.path);
    Korvex->Connect1Click();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit); // the banner and the connect's replies
    settle.exec();
    Korvex->clearPane();
    setMemoBytes(SourceFile->Memo1, lines.join("\r\n"));
    QEventLoop loop;
    QObject::connect(SourceFile->Engine, &UploadEngine::finished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    SourceFile->Button1Click();
    loop.exec();
    const double s = t.elapsed() / 1000.0;
    Korvex->ComPort1->close();
    DestroyWindows();
    return s;
}
}

int main(int argc, char **argv)
{
    QTemporaryDir home; // settings of its own: a benchmark never touches the user's
    useOwnSettings(home);
    QApplication app(argc, argv);
    refuseBoxes();
    setvbuf(stdout, nullptr, _IONBF, 0);
    const int n = argc > 1 ? atoi(argv[1]) : 10000;
    const QList<QByteArray> lines = forthLines(n);
    printf("%d lines        korvexterm       reference        korvexterm/reference\n", n);
    for (int delay : {0, 1}) {
        const double r = reference(lines, delay);
        const double k = korvexterm(lines, delay);
        printf("compile %d ms:  %8.0f lines/s  %8.0f lines/s   %.3f\n", delay, n / k, n / r, r / k);
    }
    return 0;
}
