// korvex-upload: sends a Forth source file to the board as Korvexterm's source window
// does, with the same upload engine and directive rules, from a script or an editor.
#include "common/Errors.h"
#include "common/TextRules.h"
#include "platform/WholeFile.h"
#include "upload/CommandHost.h"
#include "upload/UploadOptions.h"
#include "upload/WordWarnings.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end at 0, write end at 1. Global because the signal handler has no other way to reach it.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where allocating or taking a lock could deadlock, so no Qt call is made
// here. The byte's value means nothing; its arrival wakes the notifier in main.
void onSigint(int)
{
    // Only the pipe is touched here; the event loop does the rest.
    const char c = 1;
    const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

void say(const QString &text)
{
    const QByteArray b = text.toLocal8Bit();
    fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvex-upload"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVEX_VERSION));

    UploadOptions options;
    QString message;
    bool exitNow = false;
    if (!parseUploadOptions(QCoreApplication::arguments(), &options, &message, &exitNow)) {
        say(QStringLiteral("korvex-upload: %1\nTry 'korvex-upload --help' for the options.\n").arg(message));
        return CommandHost::Usage;
    }
    // Help and version text comes in the same string as a usage error, but goes to stdout with
    // status 0.
    if (exitNow) {
        fputs(message.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QByteArray text;
    try {
        text = readWholeFile(options.file);
    } catch (const KorvexError &e) {
        say(QStringLiteral("korvex-upload: %1\n").arg(e.message()));
        return CommandHost::CannotOpen;
    }

    if (!options.checkWords.isEmpty()) {
        const WordWarnings w = checkWords(options, text);
        if (!w.error.isEmpty()) {
            say(QStringLiteral("korvex-upload: %1\n").arg(w.error));
            return w.unreadable ? CommandHost::CannotOpen : CommandHost::Usage;
        }
        fwrite(w.text.constData(), 1, size_t(w.text.size()), stderr);
        // The warnings are already printed at this point. Without strict they do not hold up the
        // upload, however many there are.
        if (options.strict && w.count > 0) {
            say(QStringLiteral("korvex-upload: %1 not known to the board; nothing was sent (--strict)\n")
                    .arg(w.count == 1 ? QStringLiteral("1 word") : QStringLiteral("%1 words").arg(w.count)));
            return CommandHost::Complained;
        }
    }

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        perror("korvex-upload: pipe");
        return CommandHost::CannotOpen;
    }
    CommandHost host(options);
    QSocketNotifier interrupt(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, &host, [&] {
        char c;
        // Empties the pipe, or the notifier would fire again for the same byte. The loop can end
        // only because the pipe is non-blocking: once empty, read gives -1 instead of waiting and
        // stalling the event loop.
        while (::read(g_signalPipe[0], &c, 1) > 0) {}
        host.interrupt();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    // Installed only now that the pipe, the host and the notifier exist, so the handler never
    // writes to an unopened descriptor.
    sigaction(SIGINT, &sa, nullptr);

    int status = 0;
    QObject::connect(&host, &CommandHost::done, &app, [&](int s) {
        status = s;
        app.quit();
    });
    // On failure the event loop is not entered, so the status is taken from the host directly
    // instead of through done.
    if (!host.start(splitTextLines(text))) return host.status();
    app.exec();
    return status;
}
