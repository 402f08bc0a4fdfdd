// The log window: lines in memory, saved on request, cleared at once.
#include "AppFixture.h"

#include "tools/LogWindow.h"

#include <QAction>
#include <QListWidget>

class TestLog : public QObject {
    Q_OBJECT
private slots:
    void saveAndClear();
};

void TestLog::saveAndClear()
{
    AppFixture app;
    app.start();
    // An empty log opens no dialog.
    LOGform->SaveLoginfile1->trigger();
    QVERIFY(app.asked.isEmpty());

    // Lines added while the window is hidden are all there; bytes stay bytes.
    const QByteArray lines[] = {"12:00:00 COM port DISconnected", "File \"\xe4\xf6.fs\" parsed ", "last"};
    for (const QByteArray &l : lines) LOGform->appendLine(l);
    LOGform->AddLogLine("from the source window");
    QCOMPARE(LOGform->ListBox1->count(), 4);
    QVERIFY(LOGform->lines().last().endsWith(" from the source window"));

    const QString name = QDir::current().absoluteFilePath(QStringLiteral("savedlog")); // no extension
    QFile old(name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older, longer file that is replaced entirely\r\n");
    old.close();
    Asker::Answer file;
    file.text = name;
    app.answers.push_back(file);
    LOGform->SaveLoginfile1->trigger();
    QCOMPARE(app.asked.size(), 1);
    QCOMPARE(app.asked[0].kind, Asker::Kind::SaveFile);
    QFile saved(name);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + LOGform->lines().last() + "\r\n");
    QCOMPARE(LOGform->ListBox1->count(), 4); // saving leaves the log as it is

    // A file that cannot be written: the error box, the log unchanged.
    app.asked.clear();
    Asker::Answer blocked;
    blocked.text = QDir::current().absolutePath();
    app.answers.push_back(blocked);
    LOGform->SaveLoginfile1->trigger();
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 1);
    QCOMPARE(LOGform->ListBox1->count(), 4);

    // Cleared at once; then a save opens no dialog again.
    LOGform->ClearLogWindow1->trigger();
    QCOMPARE(LOGform->ListBox1->count(), 0);
    app.asked.clear();
    LOGform->SaveLoginfile1->trigger();
    QVERIFY(app.asked.isEmpty());
}

QTEST_MAIN(TestLog)
#include "tst_log.moc"
