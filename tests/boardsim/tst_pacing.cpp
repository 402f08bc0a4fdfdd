// The simulated boards are as weak as the real ones where a host depends on it: a small
// receive buffer that loses what arrives while the board is busy, output that takes its
// character times on the line. A host that goes on at the first line end loses
// characters once a line prints several lines; one that waits for the board's answer
// loses none.
#include "SimHost.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum class Pacing {
    FirstLineEnd,  // go on at the first line end of the reply
    Answered,      // the prompt (ok<..> line end, "--> "), a NAK, or a line end and quiet
};

// A program with a line that prints a table (40 lines), definitions left open over
// several lines (no "ok" there), and a line longer than any receive buffer.
QList<QByteArray> program()
{
    QList<QByteArray> lines = {
        "\\ squares",
        ": row ( n -- ) dup . .\" squared is \" dup * . cr ;",
        ": table ( n -- )",
        "  for r@ row",
        "  next ;",
        "40 table",
    };
    for (int i = 0; i < 12; ++i)
        lines << QByteArray(": w%1 %1 1+ drop ;").replace("%1", QByteArray::number(i));
    lines << ": sum ( -- n )" << "  0 10 for r@ + next ;";
    QByteArray longLine;
    while (longLine.size() < 150)
        longLine += "1 2 + drop ";
    lines << longLine << "w0 w11 sum .";
    return lines;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool esp32(const QStringList& args) { return args.contains("esp32"); }
bool mecrisp(const QStringList& args) { return args.contains("mecrisp"); }

bool readBanner(SimHost& sim, const QStringList& args)
{
    if (esp32(args))
        return sim.readUntil(" ok\r\n--> ").startsWith("ESP32forth");
    if (mecrisp(args))
        return sim.readUntil("\n").startsWith("Mecrisp-Stellaris");
    return sim.readUntil("\r\n\r\n").contains(" FlashForth 5 ");
}

// Mecrisp-Stellaris: "ok." or a complaint, each ended by LF alone.
QByteArray awaitMecrispReply(SimHost& sim, Pacing pacing)
{
    QByteArray got;
    for (;;) {
        const QByteArray part = sim.readUntil("\n");
        got += part;
        if (part.isEmpty() || pacing == Pacing::FirstLineEnd || got.endsWith(" ok.\n")
            || got.endsWith(" not found.\n") || got.endsWith("Stack underflow\n"))
            return got;
    }
}

// Reads the answer to one line by the host's rule.
QByteArray awaitReply(SimHost& sim, Pacing pacing, bool esp)
{
    if (pacing == Pacing::FirstLineEnd)
        return sim.readUntil("\r\n");
    if (esp)
        return sim.readUntil("--> ");
    static const QRegularExpression prompt(QStringLiteral(" ok<.,[a-z]+> \\r\\n$"));
    QByteArray got;
    for (;;) {
        const QByteArray part = sim.readUntil("\r\n");
        if (part.isEmpty())
            return got;  // no answer in time: the caller sees what came
        got += part;
        if (prompt.match(QString::fromLatin1(got)).hasMatch() || got.contains('\x15'))
            return got;
        // Compiling: the echo and a line end, then nothing. The quiet time is long here
        // so that a busy test machine cannot fake it inside the table's output.
        if (sim.quiet(200))
            return got;
    }
}

}  // namespace

class TestPacing : public QObject {
    Q_OBJECT

private slots:
    void receiveBuffer_data();
    void receiveBuffer();
    void compileTimeFillsTheBuffer_data();
    void compileTimeFillsTheBuffer();
    void outputTakesItsCharacterTimes_data();
    void outputTakesItsCharacterTimes();
};

void TestPacing::receiveBuffer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("pacing");
    QTest::addColumn<bool>("lost");
    const int first = int(Pacing::FirstLineEnd);
    const int answered = int(Pacing::Answered);
    const QStringList avr{"--flavour", "arduino", "--baud", "38400"};
    const QStringList pic{"--flavour", "scamp2", "--baud", "38400"};
    QTest::newRow("arduino, first line end: characters lost") << avr << first << true;
    QTest::newRow("arduino, answered: nothing lost") << avr << answered << false;
    QTest::newRow("arduino compiling 5 ms a line, answered: nothing lost")
        << avr + QStringList{"--delay-ms", "5"} << answered << false;
    QTest::newRow("scamp2, first line end: characters lost") << pic << first << true;
    QTest::newRow("scamp2, answered: nothing lost") << pic << answered << false;
    QTest::newRow("unlimited buffer, first line end: nothing lost")
        << avr + QStringList{"--rx-buffer", "0"} << first << false;
    QTest::newRow("esp32, first line end: its buffer holds it")
        << QStringList{"--flavour", "esp32", "--baud", "115200"} << first << false;
    QTest::newRow("esp32, answered: nothing lost")
        << QStringList{"--flavour", "esp32", "--baud", "115200"} << answered << false;
    const QStringList mec{"--flavour", "mecrisp", "--baud", "115200"};
    QTest::newRow("mecrisp, first line end: characters lost") << mec << first << true;
    QTest::newRow("mecrisp, answered: nothing lost") << mec << answered << false;
    QTest::newRow("mecrisp compiling 5 ms a line, answered: nothing lost")
        << mec + QStringList{"--delay-ms", "5"} << answered << false;
}

void TestPacing::receiveBuffer()
{
    QFETCH(QStringList, args);
    QFETCH(int, pacing);
    QFETCH(bool, lost);
    QTemporaryDir dir;
    const QString sent = dir.filePath("sent.rec");
    const QString read = dir.filePath("read.rec");
    SimHost sim;
    QVERIFY2(sim.start(args + QStringList{"--record", sent, "--record-read", read}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, args));
    const bool esp = esp32(args);
    const bool mec = mecrisp(args);
    const QByteArray end = esp ? "\n" : "\r";
    QByteArray all, transcript;
    for (QByteArray line : program()) {
        if (mec)  // no for ... next: a do loop counting up
            line.replace("for r@", "0 do i").replace("next", "loop");
        QVERIFY(sim.send(line + end));
        all += line + end;
        transcript += mec ? awaitMecrispReply(sim, Pacing(pacing)) : awaitReply(sim, Pacing(pacing), esp);
    }
    // Whatever is still coming, then the board has read all it will read.
    while (!sim.quiet(500))
        transcript += sim.readChunk(100);
    QVERIFY(waitForFileSize(sent, all.size()));
    QCOMPARE(readFile(sent), all);
    const QByteArray taken = readFile(read);
    if (lost) {
        QVERIFY2(taken.size() < all.size(), "a host that runs ahead loses characters");
        // What the board did read is what came first: the start of the table's row.
        QVERIFY(all.startsWith(taken.left(100)));
        return;
    }
    QCOMPARE(taken, all);
    QVERIFY2(!transcript.contains('\x15') && !transcript.contains("NOT FOUND") && !transcript.contains("not found"),
             transcript.constData());
    QVERIFY(transcript.contains(mec ? "39 squared is 1521 \n" : "39 squared is 1521 \r\n"));
    const QByteArray last = esp   ? "w0 w11 sum .\r\n45  ok\r\n--> "
                            : mec ? "w0 w11 sum . 45  ok.\n"
                                  : "w0 w11 sum . 45  ok<#,ram> \r\n";
    QVERIFY2(transcript.endsWith(last), transcript.right(200).constData());
}

void TestPacing::compileTimeFillsTheBuffer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("keptAfterFirst");  // -1: everything
    // 20 lines at once while the first compiles for 100 ms: the arduino's 64-byte buffer
    // keeps the first 64 bytes behind the line being compiled.
    QTest::newRow("arduino") << QStringList{"--delay-ms", "100"} << 64;
    QTest::newRow("scamp2") << QStringList{"--flavour", "scamp2", "--delay-ms", "100"} << 32;
    QTest::newRow("buffer of 10") << QStringList{"--delay-ms", "100", "--rx-buffer", "10"} << 10;
    QTest::newRow("unlimited") << QStringList{"--delay-ms", "100", "--rx-buffer", "0"} << -1;
    // Polling its UART, Mecrisp-Stellaris keeps the one byte of the data register.
    QTest::newRow("mecrisp") << QStringList{"--flavour", "mecrisp", "--delay-ms", "100"} << 1;
}

void TestPacing::compileTimeFillsTheBuffer()
{
    QFETCH(QStringList, args);
    QFETCH(int, keptAfterFirst);
    QTemporaryDir dir;
    const QString read = dir.filePath("read.rec");
    SimHost sim;
    QVERIFY2(sim.start(args + QStringList{"--record-read", read}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, args));
    const QByteArray first = "1 drop\r";
    QByteArray all;
    for (int i = 0; i < 20; ++i)
        all += QByteArray::number(10 + i) + " drop\r";
    // In one write: the first line ends, the board compiles, the rest arrive meanwhile.
    QVERIFY(sim.send(first + all));
    const int expected = keptAfterFirst < 0 ? int(all.size()) : keptAfterFirst;
    QVERIFY(waitForFileSize(read, first.size() + expected));
    while (!sim.quiet(300))
        sim.readChunk(100);
    QCOMPARE(readFile(read), first + all.left(expected));
}

void TestPacing::outputTakesItsCharacterTimes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("baud");
    QTest::newRow("arduino 9600") << QStringList{"--flavour", "arduino"} << 9600;
    QTest::newRow("arduino 38400") << QStringList{"--flavour", "arduino"} << 38400;
    QTest::newRow("esp32 115200") << QStringList{"--flavour", "esp32"} << 115200;
}

void TestPacing::outputTakesItsCharacterTimes()
{
    QFETCH(QStringList, args);
    QFETCH(int, baud);
    SimHost sim;
    QVERIFY2(sim.start(args + QStringList{"--baud", QString::number(baud)}), qPrintable(sim.why()));
    QVERIFY(readBanner(sim, args));
    const bool esp = esp32(args);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(sim.send(esp ? "words\n" : "words\r"));
    const QByteArray reply = sim.readUntil(esp ? "--> " : "> \r\n", 20000);
    const qint64 ms = clock.elapsed();
    QVERIFY(reply.size() > 1000);
    // Ten bit times a character: a lower bound only (a busy machine is only slower).
    const qint64 lineMs = qint64(reply.size()) * 10 * 1000 / baud;
    QVERIFY2(ms >= lineMs * 9 / 10, qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(reply.size()).arg(ms)));
}

QTEST_GUILESS_MAIN(TestPacing)
#include "tst_pacing.moc"
