// What a user of other programs expects of the keyboard and of the window at its first
// start: every menu has a mnemonic of its own, the platform's keys for quit, open, save,
// save as, find and find next are on the menus (and no menu key takes F1 to F8, the
// macros' keys), every menu of the main window shows at the default width, and a box is as
// wide as its caption needs.
#include "AppFixture.h"

#include "common/Asker.h"
#include "source/SourceWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {
QChar mnemonic(const QString &caption)
{
    const int at = int(caption.indexOf(QLatin1Char('&')));
    return at >= 0 && at + 1 < caption.size() ? caption.at(at + 1).toLower() : QChar();
}

void allActions(QWidget *w, QList<QAction *> *out)
{
    for (QAction *a : w->actions()) {
        out->append(a);
        if (a->menu()) allActions(a->menu(), out);
    }
}
}

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void mnemonicsAndShortcuts();
    void everyMenuShowsAtTheDefaultWidth();
    void boxAsWideAsItsCaption();
};

void TestKeyboard::mnemonicsAndShortcuts()
{
    AppFixture app;
    app.start();
    for (QMainWindow *w : {static_cast<QMainWindow *>(Korvex), static_cast<QMainWindow *>(SourceFile)}) {
        QSet<QChar> letters;
        for (QAction *a : w->menuBar()->actions()) {
            const QChar m = mnemonic(a->text());
            QVERIFY2(!m.isNull(), qPrintable(w->objectName() + QStringLiteral(": no mnemonic in ") + a->text()));
            QVERIFY2(!letters.contains(m), qPrintable(w->objectName() + QStringLiteral(": ") + m + QStringLiteral(" twice")));
            letters << m;
        }
        QList<QAction *> actions;
        allActions(w->menuBar(), &actions);
        actions += w->actions();
        for (QAction *a : std::as_const(actions))
            for (int f = Qt::Key_F1; f <= Qt::Key_F8; ++f)
                QVERIFY2(a->shortcut() != QKeySequence(f), qPrintable(a->text()));
    }
    QCOMPARE(Korvex->Exit1->shortcut(), QKeySequence(QKeySequence::Quit));
    QCOMPARE(SourceFile->Openasourcetextfile1->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(SourceFile->Savecontentinthesamefile1->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(SourceFile->Savecontentinasourcetextfile1->shortcut(), QKeySequence(QKeySequence::SaveAs));
    QCOMPARE(SourceFile->Find1->shortcut(), QKeySequence(QKeySequence::Find));
    QCOMPARE(SourceFile->FindNext1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    // Find puts the keyboard into the search box.
    SourceFile->show();
    QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
    SourceFile->activateWindow();
    SourceFile->Find1->trigger();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(SourceFile->Edit1));
}

void TestKeyboard::everyMenuShowsAtTheDefaultWidth()
{
    AppFixture app;
    app.start();
    QMenuBar *bar = Korvex->menuBar();
    for (QAction *a : bar->actions()) {
        const QRect r = bar->actionGeometry(a);
        QVERIFY2(r.isValid() && r.right() < bar->width(), qPrintable(a->text()));
    }
}

void TestKeyboard::boxAsWideAsItsCaption()
{
    AppFixture app;
    app.start();
    Asker::setHook(nullptr); // the real box
    const QString caption = QStringLiteral("Save current source in this/same file?");
    int width = 0, needed = 0;
    QTimer::singleShot(200, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        width = box->width();
        needed = box->fontMetrics().horizontalAdvance(caption);
        box->reject();
    });
    Asker::question(caption, QStringLiteral("/a/b.fs"));
    QVERIFY2(width > needed, qPrintable(QStringLiteral("%1 wide for a caption of %2").arg(width).arg(needed)));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
