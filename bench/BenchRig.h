// What both benchmarks stand on: a simulated board on a pseudo-terminal, settings
// folders of their own, and no box that would wait for a user who is not there.
#pragma once
#include "common/Asker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

struct Board {
    QProcess proc;
    QString path;
    explicit Board(const QStringList &options, const QString &flavour = QStringLiteral("arduino"))
    {
        proc.setProgram(qEnvironmentVariable("KORVEX_BIN", QStringLiteral(KORVEX_BIN_DIR)) + QStringLiteral("/korvex-boardsim"));
        proc.setArguments(QStringList{"--flavour", flavour, "--exit-with-parent"} + options);
        proc.start();
        proc.waitForStarted();
        while (!proc.canReadLine() && proc.waitForReadyRead(5000)) {}
        path = QString::fromLocal8Bit(proc.readLine()).trimmed();
        if (path.isEmpty()) qFatal("korvex-boardsim printed no path");
    }
    ~Board()
    {
        proc.terminate();
        proc.waitForFinished(3000);
    }
};

// Call before the QApplication exists: offscreen windows, settings inside `home`.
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

inline void refuseBoxes()
{
    Asker::setHook([](const Asker::Request &r) -> Asker::Answer { qFatal("unexpected box: %s", qPrintable(r.text)); });
}
