// What the benchmarks stand on: a simulated board on a pseudo-terminal, settings
// folders of their own, no box that would wait for a user who is not there, and the
// few steps every run repeats (the windows connected to the board, a raw line to it).
#pragma once
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QApplication;

struct Board {
    QProcess proc;
    QString path;
    explicit Board(const QStringList &options, const QString &flavour = QStringLiteral("arduino"));
    ~Board();
};

// Call before the QApplication exists: offscreen windows, settings inside `home`.
// Inline, so that a benchmark can use it without linking the rest of the rig.
inline void useOwnSettings(const QTemporaryDir &home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(var));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
}

void refuseBoxes();

// A benchmark's process: settings of its own (a benchmark never touches the user's),
// offscreen windows, no boxes, output unbuffered so that each figure shows at once.
struct BenchApp {
    QTemporaryDir home;
    std::unique_ptr<QApplication> app;
    BenchApp(int &argc, char **argv);
    ~BenchApp();
};

// n one-line definitions, each different: ": w7 7 dup * drop ;".
QList<QByteArray> definitionLines(int n);

// The board's pseudo-terminal opened raw, as the minimal reference hosts use it.
int openRaw(const QString &path);
// Reads and drops whatever comes until the line is quiet for 200 ms (a banner).
void drain(int fd);

// Runs the event loop for `ms` (the program's own, not a test's sleeping wait).
void settle(int ms);

// The program's windows created, shown and connected to the board; `baud` empty keeps
// the stored rate. Waits half a second for the banner and the connect's replies.
void connectWindows(const Board &board, const QString &flavour, const QString &baud = QString());
// The port closed and the windows gone.
void closeWindows();

// Seconds from start() until `sender` emits `signal`, with the event loop running.
template <typename Sender, typename Signal, typename Start>
double secondsUntil(const Sender *sender, Signal signal, Start start)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    start();
    loop.exec();
    return t.elapsed() / 1000.0;
}
