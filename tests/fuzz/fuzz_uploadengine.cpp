// The upload engine against a scripted board whose replies come from the input: at once,
// late, never (the reply timeout), twice, behind the compile question, with a cancel, or
// a write that fails. Whatever the board does, the upload ends exactly once, the include
// level is back at 0, every include view opened is closed, and nothing is sent after the
// end, while a warning box is open or from inside the receive path.
//
// Input: one byte of settings (ESP32, skip comments, accept includes, clear at each
// include), then parts separated by NUL bytes: the source window's text, the include
// files a.fs, b.fs, c.fs, d.fs (as many as there are parts), and last the board's script,
// one byte per line written (past its end the board answers at once).
#include "../core/ScriptedBoard.h"
#include "FuzzCheck.h"
#include "common/TextRules.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {
enum Action { AtOnce, Late, Silent, Cancel, WriteFails, CompileQuestion, Twice, LateAndCancel };
const char *const kFiles[] = {"a.fs", "b.fs", "c.fs", "d.fs"};

class FuzzedBoard : public ScriptedBoard {
public:
    QByteArray script;
    UploadEngine *engine = nullptr;
    int writes = 0;

    bool writeToPort(const QByteArray &bytes, QString *error) override
    {
        const int action = writes < script.size() ? uchar(script[writes]) % 8 : AtOnce;
        ++writes;
        if (action == WriteFails) {
            *error = QStringLiteral("device gone");
            return false;
        }
        m_silentNext = action == Silent;
        replyDelayMs = (action == Late || action == LateAndCancel) ? 1 + writes % 3 : 0;
        if (!ScriptedBoard::writeToPort(bytes, error)) return false;
        if (action == Cancel || action == LateAndCancel) setCancelRequest(&cancelButton, CancelRequest::Requested);
        if (action == Twice) QTimer::singleShot(1, &port, [this] { port.setReplyState(ReplyState::EndOfLine); });
        if (action == CompileQuestion) {
            // The question box opens while the reply comes in; the user answers later.
            engine->hold();
            QTimer::singleShot(2, &port, [e = engine] { e->release(); });
        }
        return true;
    }

    FuzzedBoard()
    {
        silent = [this](const QByteArray &) { return m_silentNext; };
    }

private:
    bool m_silentNext = false;
};

// Runs the event loop for `ms`, or until `stop` is emitted.
template <class Sender, class Signal>
void runFor(int ms, const Sender *sender = nullptr, Signal stop = nullptr)
{
    QEventLoop loop;
    if (sender) QObject::connect(sender, stop, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Include files are real files in a folder of the run's own.
    static QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const int settings = data[0];
    const QList<QByteArray> parts = fuzzBytes(data + 1, size - 1).split('\0');
    for (const char *name : kFiles) QFile::remove(QString::fromLatin1(name));
    for (int i = 1; i + 1 < parts.size() && i <= 4; ++i) writeFile(QString::fromLatin1(kFiles[i - 1]), parts[i]);

    SharedFlags::UploadActive = false;
    FuzzedBoard board;
    board.esp32 = settings & 1;
    board.skip = settings & 2;
    board.accept = settings & 4;
    board.clearAtInclude = settings & 8;
    board.fileName = "main.fs";
    board.script = parts.size() > 1 ? parts.last() : QByteArray();
    auto engine = std::make_unique<UploadEngine>(&board, &board.port, &board.cancelButton);
    board.engine = engine.get();
    engine->setReplyTimeoutMs(2);
    int ends = 0, writesAtEnd = -1;
    QObject::connect(engine.get(), &UploadEngine::finished, [&](bool) {
        ++ends;
        writesAtEnd = board.written.size();
        FUZZ_CHECK(engine->includeLevel() == 0);
        FUZZ_CHECK(!SharedFlags::UploadActive);
    });

    const bool started = engine->start(splitTextLines(parts.first()));
    if (!started) {
        FUZZ_CHECK(board.written.isEmpty() && board.ended.isEmpty());
        return 0;
    }
    if (ends == 0) runFor(8000, engine.get(), &UploadEngine::finished);
    FUZZ_CHECK(ends == 1);
    // Late replies, a second reply, the question's answer: none of them sends anything.
    runFor(5, engine.get(), &UploadEngine::finished);
    FUZZ_CHECK(ends == 1 && board.ended.size() == 1);
    FUZZ_CHECK(board.written.size() == writesAtEnd);
    FUZZ_CHECK(!engine->isRunning() && engine->includeLevel() == 0);
    FUZZ_CHECK(board.levels.isEmpty() || board.levels.last() == 0);
    FUZZ_CHECK(board.writesWhileWarning == 0 && board.unplainInsideReceive == 0 && board.writesWhileInactive == 0);
    // Every include view opened is closed again, innermost first.
    QList<int> open;
    for (const QByteArray &e : board.journal) {
        if (e.startsWith("open ")) open.append(e.split(' ').value(1).toInt());
        if (e.startsWith("close ") && !open.isEmpty() && open.last() == e.split(' ').value(1).toInt()) open.removeLast();
    }
    FUZZ_CHECK(open.isEmpty());
    return 0;
}
