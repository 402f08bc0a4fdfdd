// SD-card save benchmark: an N-line text saved to the simulated ESP32 board's card, once
// through the program ("Save to SDcard" in the real windows, offscreen) and once through
// a minimal host written here that sends the same lines and blocks until the board's
// "--> " prompt after each. Prints lines/s for both, their ratio, and what the program
// adds per line (the time from the prompt to the next line, on average).
#include "app/Program.h"
#include "BenchRig.h"
#include "source/SdCardLines.h"
#include "source/SourceWindow.h"
#include "terminal/MainWindow.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Seconds for the minimal host: every line, then wait for the prompt.
double reference(const QList<UploadEngine::SingleLine> &lines, const QString &card)
{
    Board board({"--sdcard", card}, QStringLiteral("esp32"));
    const int fd = openRaw(board.path);
    drain(fd); // the start banner
    auto send = [&](const QByteArray &line) {
        const QByteArray out = line + '\n';
        if (::write(fd, out.constData(), size_t(out.size())) != out.size()) qFatal("write failed");
        QByteArray got;
        char buf[4096];
        while (!got.endsWith("--> ")) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) qFatal("read failed");
            got.append(buf, n);
        }
    };
    send("SDbegin");
    QElapsedTimer t;
    t.start();
    for (const UploadEngine::SingleLine &l : lines) send(l.text);
    const double s = t.elapsed() / 1000.0;
    ::close(fd);
    return s;
}

// Seconds for the program, from "Save to SDcard" until "File written to SDcard".
double korvexterm(const QList<QByteArray> &text, const QString &card)
{
    Board board({"--sdcard", card}, QStringLiteral("esp32"));
    connectWindows(board, QStringLiteral("esp32"));
    SourceFile->SDFileName = "BENCH.TXT";
    QSignalSpy begun(SourceFile->Engine, &UploadEngine::linesFinished);
    SourceFile->SDbegin1Click();
    begun.wait(5000);
    Korvex->clearPane();
    setMemoBytes(SourceFile->Memo1, text.join("\r\n"));
    const double s = secondsUntil(SourceFile->Engine, &UploadEngine::linesFinished, [] { SourceFile->SavetoSDcard1Click(); });
    closeWindows();
    return s;
}

qint64 fileSize(const QString &name) { return QFileInfo(name).size(); }
}

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 2000;
    const int runs = argc > 2 ? atoi(argv[2]) : 3;
    const QList<QByteArray> text = definitionLines(n);
    const QList<UploadEngine::SingleLine> lines = SdCardLines::save(text, "BENCH.TXT");
    qint64 expected = 0;
    for (const QByteArray &l : text) expected += l.size() + 2;
    printf("%d lines saved     korvexterm       reference        korvexterm/reference   added per line\n", n);
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir cardK, cardR;
        const double r = reference(lines, cardR.path());
        const double k = korvexterm(text, cardK.path());
        if (fileSize(cardK.filePath("BENCH.TXT")) != expected || fileSize(cardR.filePath("BENCH.TXT")) != expected)
            qFatal("the card file is not complete");
        printf("run %d:         %8.0f lines/s  %8.0f lines/s   %.3f                 %.3f ms\n", i + 1, n / k, n / r, r / k,
               (k - r) * 1000.0 / n);
    }
    return 0;
}
