#pragma once
// Starts the program's windows in the test's own home, as the program entry does, and
// answers every box through the asker so that nothing modal blocks a test.
#include "app/Program.h"
#include "common/Asker.h"
#include "common/Tag.h"
#include "platform/Paths.h"
#include "terminal/MainWindow.h"

#include <QDir>
#include <QList>
#include <QtTest>
#include <deque>

struct AppFixture {
    QList<Asker::Request> asked;
    std::deque<Asker::Answer> answers; // used in order; then everything is accepted

    AppFixture()
    {
        Asker::setHook([this](const Asker::Request &r) {
            asked << r;
            if (answers.empty()) return Asker::Answer{};
            Asker::Answer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~AppFixture()
    {
        DestroyWindows();
        Asker::setHook(nullptr);
    }
    static void wipeSettings()
    {
        QDir(Paths::configDir()).removeRecursively();
        QFile::remove(TKorvex::historyFileName());
    }
    // Creates the nine windows and shows the main window (its show handler runs).
    void start()
    {
        CreateWindows();
        Korvex->show();
        QVERIFY(QTest::qWaitForWindowExposed(Korvex));
    }
    void restart()
    {
        DestroyWindows();
        start();
    }
    QStringList texts(Asker::Kind kind) const
    {
        QStringList out;
        for (const Asker::Request &r : asked)
            if (r.kind == kind) out << r.text;
        return out;
    }
};
