#include "BenchRig.h"
#include "platform/Memory.h"

#include "app/Program.h"
#include "common/Asker.h"
#include "session/ComPort.h"
#include "terminal/MainWindow.h"

#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

Board::Board(const QStringList &options, const QString &flavour)
{
    proc.setProgram(qEnvironmentVariable("KORVEX_BIN", QStringLiteral(KORVEX_BIN_DIR)) + QStringLiteral("/korvex-boardsim"));
    proc.setArguments(QStringList{"--flavour", flavour, "--exit-with-parent"} + options);
    proc.start();
    proc.waitForStarted();
    while (!proc.canReadLine() && proc.waitForReadyRead(5000)) {}
    path = QString::fromLocal8Bit(proc.readLine()).trimmed();
    if (path.isEmpty()) qFatal("korvex-boardsim printed no path");
}

Board::~Board()
{
    proc.terminate();
    proc.waitForFinished(3000);
}

void refuseBoxes()
{
    Asker::setHook([](const Asker::Request &r) -> Asker::Answer { qFatal("unexpected box: %s", qPrintable(r.text)); });
}

BenchApp::BenchApp(int &argc, char **argv)
{
    keepLargeBlocksApart(); // as the program's main() does
    useOwnSettings(home);
    app = std::make_unique<QApplication>(argc, argv);
    refuseBoxes();
    setvbuf(stdout, nullptr, _IONBF, 0);
}

BenchApp::~BenchApp() = default;

QList<QByteArray> definitionLines(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i) lines << ": w" + QByteArray::number(i) + " " + QByteArray::number(i) + " dup * drop ;";
    return lines;
}

int openRaw(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) qFatal("cannot open %s", qPrintable(path));
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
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

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void connectWindows(const Board &board, const QString &flavour, const QString &baud)
{
    CreateWindows();
    Korvex->show();
    if (flavour == QLatin1String("esp32")) Korvex->ESP32Click();
    Session->ComPort1->setPort(board.path);
    if (!baud.isEmpty()) Session->ComPort1->setBaudRate(baud);
    Korvex->Connect1Click();
    settle(500);
}

void closeWindows()
{
    Session->ComPort1->close();
    DestroyWindows();
}
