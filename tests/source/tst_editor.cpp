// The source window's editor commands against real files in the test's own home.
#include "../terminal/TestFiles.h"
#include "../terminal/AppFixture.h"
#include "../terminal/Typing.h"

#include "common/Bytes.h"
#include "common/TextRules.h"
#include "source/SourceWindow.h"
#include "source/IncludeFrame.h"
#include "terminal/FontStore.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {


Asker::Answer choose(const QString &text, bool accepted = true)
{
    Asker::Answer a;
    a.text = text;
    a.accepted = accepted;
    return a;
}

QString canonical(const QString &dir) { return QFileInfo(dir).canonicalFilePath(); }

QString recentFile() { return Paths::dataDir() + QStringLiteral("/RESENTfileList.txt"); }

QStringList recentItems()
{
    QStringList out;
    for (int i = 0; i < SourceFile->ListBox1->count(); ++i) out << SourceFile->ListBox1->item(i)->text();
    return out;
}

// Opens a file through "Open a source/text file", the dialog answered with `path`.
void openByDialog(AppFixture &app, const QString &path)
{
    app.answers.push_back(choose(path));
    SourceFile->Openasourcetextfile1->trigger();
}

// A point inside the character at `pos` of the memo, in its viewport's coordinates.
QPoint pointAt(QPlainTextEdit *memo, int pos)
{
    QTextCursor c(memo->document());
    c.setPosition(pos);
    return memo->cursorRect(c).center() + QPoint(3, 0);
}

void showSourceWindow()
{
    SourceFile->show();
    QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
}

// Runs `action` inside the application's own event loop, as the running program would;
// true when the action ended the program (the loop was told to quit), false when the
// program was still running a moment later.
bool endsTheProgram(const std::function<void()> &action)
{
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    QObject::connect(&stillRunning, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    // As the program's main() wires it.
    const QMetaObject::Connection end =
        QObject::connect(Korvex, &TKorvex::programEndRequested, qApp, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(0, qApp, action);
    stillRunning.start(300);
    const bool ended = QCoreApplication::exec() == 0;
    QObject::disconnect(end);
    return ended;
}

Asker::Answer saveChoice(Asker::SaveChoice choice)
{
    Asker::Answer a;
    a.choice = choice;
    return a;
}

// Text typed at the end of the editor, as a person types it.
void typeAtEnd(const QString &text)
{
    QTextCursor c = SourceFile->Memo1->textCursor();
    c.movePosition(QTextCursor::End);
    SourceFile->Memo1->setTextCursor(c);
    typeKeys(SourceFile->Memo1, text);
}

}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestEditor : public QObject {
    Q_OBJECT
private slots:
    void droppedFileOpens();
    void init()
    {
        AppFixture::wipeSettings();
        QDir(Paths::dataDir()).removeRecursively();
        QDir::setCurrent(QDir::homePath());
    }
    void designState();
    void openSaveRoundTrip_data();
    void openSaveRoundTrip();
    void filterFile();
    void filterFileNotAFile_data();
    void filterFileNotAFile();
    void openDialogShowsForthSources();
    void recentList();
    void reopenFromRecentList();
    void handEditedRecentList();
    void saveInSameFile_data();
    void saveInSameFile();
    void saveInSameFileOnFullDisk_data();
    void saveInSameFileOnFullDisk();
    void deleteAndClear();
    void caseConversion_data();
    void caseConversion();
    void search();
    void searchNeedsMoreThanTwentyCharacters_data();
    void searchNeedsMoreThanTwentyCharacters();
    void printing_data();
    void printing();
    void peek_data();
    void peek();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void peekCloseAndOpenElsewhere();
    void peekBesideTheEditorsFile();
    void placementFontColourAfterRestart();
    void eightBitText();
    void unsavedEdits_data();
    void unsavedEdits();
    void unsavedEditsWithoutAFile();
};

void TestEditor::designState()
{
    AppFixture app;
    app.start();
    QCOMPARE(SourceFile->windowTitle(), QStringLiteral("SourceFile"));
    const QStringList panels{"Textsize", "Input-filename", "", "[ SD-Card Filename ]"};
    for (int i = 0; i < TSourceFile::PanelCount; ++i) QCOMPARE(SourceFile->panelText(i), panels[i]);
    for (QCheckBox *c : {SourceFile->cb1, SourceFile->cbClearScreen, SourceFile->cbSkipComments}) QVERIFY(c->isChecked());
    QCOMPARE(SourceFile->lbIncludeLevel->text(), QStringLiteral("(Include level: 0)"));
    QCOMPARE(SourceFile->IncludeFrame1->geometry(), QRect(40, 93, 817, 240));
    for (QWidget *w : std::initializer_list<QWidget *>{SourceFile->IncludeFrame1, SourceFile->Button3, SourceFile->Shape1,
                                                       SourceFile->Edit2, SourceFile->Memo3, SourceFile->Memo2,
                                                       SourceFile->MemoSourceFileList, SourceFile->ListBox1})
        QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
    // The editor's design look, which the settings file overrides only when it holds values.
    QCOMPARE(SourceFile->Memo1->font().pixelSize(), 19);
    QCOMPARE(paneBackgroundValue(SourceFile->Memo1), int(0xFF000005u));
    QCOMPARE(SourceFile->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The submenu always has its ten entries, empty at start.
    QCOMPARE(SourceFile->OpenRESENTfile1->menu()->actions().size(), 10);
    for (QAction *a : SourceFile->Oldfile) QVERIFY(a->text().isEmpty());
}

void TestEditor::openSaveRoundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<int>("lines");
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b) high += char(b);
    const QByteArray highFile = "\\ bytes 0x80 to 0xFF\r\n" + high + "\r\n( " + high.mid(0x20) + " ) 1 drop\r\n";
    QTest::newRow("bytes 0x80 to 0xFF") << highFile << highFile << 3;
    QTest::newRow("control bytes and tabs") << QByteArray("\t x\x01\x1f\x7f\t\r\n") << QByteArray("\t x\x01\x1f\x7f\t\r\n") << 1;
    const QByteArray crlf("a\r\nb\r\n\r\nc\r\n");
    QTest::newRow("CR LF") << crlf << crlf << 4;
    // A file keeps the line ends it had: a file kept in version control does not change
    // on every line. Mixed ends and files without any are written with CR LF.
    QTest::newRow("LF") << QByteArray("a\nb\n\nc\n") << QByteArray("a\nb\n\nc\n") << 4;
    QTest::newRow("LF, last line unended") << QByteArray("a\nb") << QByteArray("a\nb\n") << 2;
    QTest::newRow("CR") << QByteArray("a\rb\r\rc\r") << QByteArray("a\rb\r\rc\r") << 4;
    QTest::newRow("mixed, last line unended") << QByteArray("a\r\nb\n\rc") << crlf << 4;
    QTest::newRow("CR LF and one LF") << QByteArray("a\r\nb\r\n\nc\r\n") << crlf << 4;
    QTest::newRow("one line without its end") << QByteArray("1 drop") << QByteArray("1 drop\r\n") << 1;
    QTest::newRow("empty file") << QByteArray() << QByteArray() << 0;
}

void TestEditor::openSaveRoundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.fs"));
    writeFile(in, file);
    AppFixture app;
    app.start();
    openByDialog(app, in);
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());
    QTEST(memoLineCount(SourceFile->Memo1), "lines");
    QCOMPARE(SourceFile->panelText(1), in);
    QCOMPARE(SourceFile->panelText(2), QString());
    QVERIFY(SourceFile->Shape1->isHidden());
    QCOMPARE(SourceFile->SourceFileName, in);
    QCOMPARE(Settings::UserKeys().readString("Source", "Filename", ""), QFile::encodeName(in));
    // The dialog made the file's folder the current one.
    QCOMPARE(canonical(QDir::currentPath()), canonical(dir.path()));

    const QString out = dir.filePath(QStringLiteral("sub/out.fs"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    app.answers.push_back(choose(out));
    SourceFile->Savecontentinasourcetextfile1->trigger();
    QCOMPARE(readFile(out), saved);
    QCOMPARE(SourceFile->panelText(1), out);
    QCOMPARE(SourceFile->SourceFileName, out);
    QCOMPARE(Settings::UserKeys().readString("Source", "Filename", ""), QFile::encodeName(out));
    QCOMPARE(canonical(QDir::currentPath()), canonical(QFileInfo(out).absolutePath()));
    // Saving under a new name leaves the recent list alone.
    QCOMPARE(recentItems(), QStringList{in});
}

void TestEditor::filterFile()
{
    QTemporaryDir a;
    QTemporaryDir b;
    writeFile(a.filePath("x.fs"), "1 drop\r\n");
    writeFile(b.filePath("noext"), "2 drop\r\n");
    QDir::setCurrent(a.path());
    AppFixture app;
    app.start();
    openByDialog(app, a.filePath("x.fs"));
    // The built-in filter is not written out: the folder gains no file by being opened.
    QVERIFY(!QFile::exists(a.filePath("4THopenFilter.txt")));
    QCOMPARE(app.asked.last().kind, Asker::Kind::OpenFile);
    QCOMPARE(app.asked.last().proposal,
             QStringLiteral("Forth files: .FS .FTH .4TH .F .TXT .S19 .BAT (*.fs *.fth *.4th *.f *.txt *.s19 *.bat);;All files (*)"));

    // The user's own filter, spread over two lines, is the dialog's from now on.
    writeFile(a.filePath("4THopenFilter.txt"), "Forth|*.fs;*.4th|\r\nAll|*.*\r\n");
    app.answers.push_back(choose(QString(), false)); // cancelled: nothing changes
    SourceFile->Openasourcetextfile1->trigger();
    QCOMPARE(app.asked.last().proposal, QStringLiteral("Forth (*.fs *.4th);;All (*)"));
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray("1 drop\n"));
    QCOMPARE(SourceFile->panelText(1), a.filePath("x.fs"));
    QCOMPARE(canonical(QDir::currentPath()), canonical(a.path()));

    app.answers.push_back(choose(b.filePath("noext")));
    SourceFile->Openanyfiletypeforediting1->trigger();
    QCOMPARE(app.asked.last().proposal, QStringLiteral("Any file type you can EDIT! (*)"));
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray("2 drop\n"));
    QCOMPARE(SourceFile->SourceFileName, b.filePath("noext"));
    QCOMPARE(recentItems(), (QStringList{b.filePath("noext"), a.filePath("x.fs")}));
    // "Open any file type" neither reads nor writes a filter file.
    QVERIFY(!QFile::exists(b.filePath("4THopenFilter.txt")));
    // Nor does "Open a source/text file" in the folder that is current now.
    app.answers.push_back(choose(QString(), false));
    SourceFile->Openasourcetextfile1->trigger();
    QVERIFY(!QFile::exists(b.filePath("4THopenFilter.txt")));
    // A filter file that is there is kept as it is.
    QCOMPARE(readFile(a.filePath("4THopenFilter.txt")), QByteArray("Forth|*.fs;*.4th|\r\nAll|*.*\r\n"));
}

void TestEditor::filterFileNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("another user's dangling link in a shared folder") << QStringLiteral("planted link");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// A 4THopenFilter.txt that is no file to read: the built-in filter is used, nothing
// blocks, and nothing is made where a link points.
void TestEditor::filterFileNotAFile()
{
    QFETCH(QString, kind);
    QTemporaryDir root;
    const QString shared = root.filePath("shared");
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString filter = shared + QStringLiteral("/4THopenFilter.txt");
    const QString target = root.filePath("chosen-by-another-user");
    if (kind == QLatin1String("planted link")) {
        if (::geteuid() != 0) QSKIP("a link of another user can only be made as root here");
        QVERIFY(QFile::link(target, filter));
        QCOMPARE(::lchown(QFile::encodeName(filter).constData(), 65534, 65534), 0);
    }
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(QFile::encodeName(filter).constData(), 0644), 0);
    if (kind == QLatin1String("folder")) QVERIFY(QDir().mkdir(filter));
    QDir::setCurrent(shared);
    AppFixture app;
    app.start();
    app.answers.push_back(choose(QString(), false));
    SourceFile->Openasourcetextfile1->trigger();
    const Asker::Request open = app.asked.last();
    QCOMPARE(open.kind, Asker::Kind::OpenFile);
    QVERIFY2(open.proposal.startsWith(QStringLiteral("Forth files: .FS .FTH")), qPrintable(open.proposal));
    QVERIFY(!QFileInfo::exists(target));
    if (kind != QLatin1String("planted link")) {
        const QStringList warnings = app.texts(Asker::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(filter) && warnings[0].contains(QStringLiteral("not a file")), qPrintable(warnings[0]));
    }
}

// The real open dialog with the filter a first start writes: Forth sources named .fs and
// .fth show among the others, and "All files" shows everything.
void TestEditor::openDialogShowsForthSources()
{
    // "Exit" in an earlier test ended the application, and with it every event loop
    // started later (a dialog's too); a turn of the application's own loop clears that.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QTemporaryDir dir;
    for (const char *name : {"main.fs", "lib.fth", "old.4th", "NOTES.TXT", "picture.png"}) writeFile(dir.filePath(name), "x\r\n");
    QDir::setCurrent(dir.path());
    AppFixture app;
    app.start();
    Asker::setHook(nullptr); // the real dialog
    QStringList filters;
    QStringList forth;
    QStringList all;
    // The names the dialog lists (and does not grey out) once it has read the folder.
    auto listed = [&](QFileDialog *dialog, int count) {
        auto *model = dialog->findChild<QFileSystemModel *>();
        QStringList names;
        (void)QTest::qWaitFor([&] {
            names.clear();
            const QModelIndex root = model->index(dialog->directory().absolutePath());
            for (int i = 0; i < model->rowCount(root); ++i) {
                const QModelIndex item = model->index(i, 0, root);
                if (model->flags(item) & Qt::ItemIsEnabled) names << item.data().toString();
            }
            return names.size() >= count;
        }, 2000);
        names.sort();
        return names;
    };
    QTimer look;
    look.setSingleShot(true);
    connect(&look, &QTimer::timeout, [&] {
        (void)QTest::qWaitFor([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); });
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) return;
        filters = dialog->nameFilters();
        forth = listed(dialog, 4);
        dialog->selectNameFilter(filters.value(1));
        all = listed(dialog, 5);
        dialog->reject();
    });
    look.start(0);
    SourceFile->Openasourcetextfile1->trigger();
    QCOMPARE(filters.size(), 2);
    QVERIFY2(filters[0].contains(QStringLiteral("*.fs")), qPrintable(filters[0]));
    QCOMPARE(filters[1], QStringLiteral("All files (*)"));
    QCOMPARE(forth, (QStringList{"NOTES.TXT", "lib.fth", "main.fs", "old.4th"}));
    QCOMPARE(all, (QStringList{"NOTES.TXT", "lib.fth", "main.fs", "old.4th", "picture.png"}));
}

void TestEditor::recentList()
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i <= 10; ++i) {
        files << dir.filePath(QStringLiteral("f%1.fs").arg(i));
        writeFile(files.last(), QByteArray::number(i) + " drop\r\n");
    }
    AppFixture app;
    app.start();
    for (const QString &f : files) openByDialog(app, f);
    // Eleven distinct files: the oldest is gone, the newest first.
    QStringList expected;
    for (int i = 10; i >= 1; --i) expected << files[i];
    QCOMPARE(recentItems(), expected);
    QByteArray stored;
    for (const QString &f : expected) stored += QFile::encodeName(f) + "\r\n";
    QCOMPARE(readFile(recentFile()), stored);
    for (int i = 0; i < 10; ++i) QCOMPARE(SourceFile->Oldfile[i]->text(), expected[i]);

    // Opening one again moves it to the top and keeps one entry for it.
    openByDialog(app, files[5]);
    expected.removeAll(files[5]);
    expected.prepend(files[5]);
    QCOMPARE(recentItems(), expected);

    // A name that differs only in letter case replaces the entry.
    const QString upper = dir.filePath(QStringLiteral("F4.FS"));
    writeFile(upper, "4 drop\r\n");
    openByDialog(app, upper);
    expected.removeAll(files[4]);
    expected.prepend(upper);
    QCOMPARE(recentItems(), expected);
    QCOMPARE(SourceFile->ListBox1->count(), 10);
}

void TestEditor::reopenFromRecentList()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.fs"), b = dir.filePath("b.fs"), c = dir.filePath("c.fs");
    writeFile(a, "1 drop\r\n");
    writeFile(b, "2 drop\n3 drop\n");
    writeFile(c, "3 drop\r\n");
    AppFixture app;
    app.start();
    for (const QString &f : {a, b, c}) openByDialog(app, f);
    Settings::UserKeys().writeString("Source", "Filename", "marker");
    QDir::setCurrent(QDir::homePath());

    emit SourceFile->File1->menu()->aboutToShow();
    QCOMPARE(SourceFile->Oldfile[1]->text(), b);
    SourceFile->Memo1->setPlainText(QStringLiteral("unsaved"));
    SourceFile->Oldfile[1]->trigger();
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray("2 drop\n3 drop\n"));
    QCOMPARE(SourceFile->panelText(1), b);
    QCOMPARE(SourceFile->panelText(2), QString());
    QCOMPARE(SourceFile->panelText(0), QStringLiteral("TextSize 16 / 0"));
    QVERIFY(SourceFile->Shape1->isHidden());
    QCOMPARE(SourceFile->SourceFileName, b);
    QCOMPARE(recentItems(), (QStringList{b, c, a}));
    // Reopening neither writes "Filename" nor changes the current folder.
    QCOMPARE(Settings::UserKeys().readString("Source", "Filename", ""), QByteArray("marker"));
    QCOMPARE(canonical(QDir::currentPath()), canonical(QDir::homePath()));

    // A file that has gone: a message, the entry stays, the marker is hidden all the same.
    QFile::remove(c);
    SourceFile->Memo1->insertPlainText(QStringLiteral("x"));
    QVERIFY(!SourceFile->Shape1->isHidden());
    emit SourceFile->File1->menu()->aboutToShow();
    SourceFile->Oldfile[1]->trigger();
    QCOMPARE(app.texts(Asker::Kind::Message), QStringList{QStringLiteral("File does not exist (here) any longer!")});
    QCOMPARE(recentItems(), (QStringList{b, c, a}));
    QVERIFY(SourceFile->Shape1->isHidden());
    QCOMPARE(SourceFile->SourceFileName, b);
    // An entry without a file behind it says the same.
    SourceFile->Oldfile[7]->trigger();
    QCOMPARE(app.texts(Asker::Kind::Message).size(), 2);
}

void TestEditor::handEditedRecentList()
{
    QTemporaryDir dir;
    QStringList names;
    QByteArray list;
    for (int i = 0; i < 12; ++i) {
        names << dir.filePath(QStringLiteral("g%1.fs").arg(i));
        writeFile(names.last(), "1 drop\r\n");
        list += QFile::encodeName(names.last()) + "\r\n";
    }
    QDir().mkpath(Paths::dataDir());
    writeFile(recentFile(), list);
    AppFixture app;
    app.start();
    QCOMPARE(SourceFile->ListBox1->count(), 0); // read when the window is shown
    showSourceWindow();
    QCOMPARE(recentItems(), names);
    emit SourceFile->File1->menu()->aboutToShow();
    for (int i = 0; i < 10; ++i) QCOMPARE(SourceFile->Oldfile[i]->text(), names[i]);
    SourceFile->Oldfile[11 - 10]->trigger(); // g1.fs
    QStringList expected = names.mid(0, 10);
    expected.removeAll(names[1]);
    expected.prepend(names[1]);
    QCOMPARE(recentItems(), expected);
    QCOMPARE(splitTextLines(readFile(recentFile())).size(), 10);
}

void TestEditor::saveInSameFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("yes");
    QTest::newRow("menu, Yes") << "menu" << true;
    QTest::newRow("menu, No") << "menu" << false;
    QTest::newRow("click on the marker") << "marker" << true;
}

void TestEditor::saveInSameFile()
{
    QFETCH(QString, how);
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QString path = dir.filePath("same.fs");
    writeFile(path, "1 drop\n");
    AppFixture app;
    app.start();
    showSourceWindow();
    openByDialog(app, path);
    QTextCursor end(SourceFile->Memo1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("2 drop \xe4"));
    QVERIFY(SourceFile->Shape1->isVisible());
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("Text-Changed/Updated!"));
    app.answers.push_back(choose(QString(), yes));
    if (how == QLatin1String("marker")) QTest::mouseClick(SourceFile->Shape1, Qt::RightButton);
    else SourceFile->Savecontentinthesamefile1->trigger();
    QCOMPARE(app.asked.last().kind, Asker::Kind::Question);
    QCOMPARE(app.asked.last().caption, QStringLiteral("Save current source in this/same file?"));
    QCOMPARE(app.asked.last().text, path);
    QCOMPARE(readFile(path), yes ? QByteArray("1 drop\n2 drop \xe4\n") : QByteArray("1 drop\n")); // its LF ends kept
    QCOMPARE(SourceFile->Shape1->isVisible(), !yes);
    QCOMPARE(SourceFile->panelText(2), yes ? QString() : QStringLiteral("Text-Changed/Updated!"));

    // Without a full name in panel 1 nothing is asked.
    const int asked = app.asked.size();
    SourceFile->setPanelText(1, QStringLiteral("same.fs"));
    SourceFile->Savecontentinthesamefile1->trigger();
    SourceFile->SureClearscreen1->trigger();
    SourceFile->Savecontentinthesamefile1->trigger();
    QCOMPARE(app.asked.size(), asked);
}

void TestEditor::saveInSameFileOnFullDisk_data()
{
    QTest::addColumn<QString>("options");
    QTest::newRow("no room for the text") << QStringLiteral("size=64k");
    QTest::newRow("no room for another file") << QStringLiteral("size=64k,nr_inodes=3");
}

// "Save content in the same file" on a full disk: the file on disk keeps its old text
// whole, the box names the file and the system's reason, and the text stays unsaved.
void TestEditor::saveInSameFileOnFullDisk()
{
    QFETCH(QString, options);
    SmallDisk disk(options);
    if (!disk.mounted) QSKIP(qPrintable(disk.why));
    const QString path = disk.path("main.fs");
    QByteArray old;
    for (int i = 0; i < 300; ++i) old += ": w" + QByteArray::number(i) + " 1 2 + . ;\n";
    writeFile(path, old);
    AppFixture app;
    app.start();
    showSourceWindow();
    openByDialog(app, path);
    disk.fill();
    QTextCursor end(SourceFile->Memo1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromLatin1(old.repeated(4)));
    app.answers.push_back(choose(QString(), true));
    SourceFile->Savecontentinthesamefile1->trigger();
    QCOMPARE(readFile(path), old);
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(path) && errors[0].contains(QStringLiteral("No space left on device"))
                 && errors[0].contains(QStringLiteral("left as it was")),
             qPrintable(errors[0]));
    QVERIFY(SourceFile->Shape1->isVisible());
    QVERIFY(SourceFile->Memo1->document()->isModified());
}

void TestEditor::deleteAndClear()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.fs"), b = dir.filePath("b.fs");
    writeFile(a, "1 drop\r\n");
    AppFixture app;
    app.start();
    openByDialog(app, a);

    app.answers.push_back(choose(QString(), false));
    SourceFile->Deletethecurrentlyopenedfile1->trigger();
    QCOMPARE(app.asked.last().kind, Asker::Kind::Confirm);
    QCOMPARE(app.asked.last().text, QStringLiteral("Are you SURE you will delete current file: ") + a + QStringLiteral(" ?"));
    QVERIFY(QFile::exists(a));
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray("1 drop\n"));

    // Saved under a new name, the delete command targets the new file.
    app.answers.push_back(choose(b));
    SourceFile->Savecontentinasourcetextfile1->trigger();
    SourceFile->Memo1->insertPlainText(QStringLiteral("x"));
    SourceFile->Deletethecurrentlyopenedfile1->trigger();
    QVERIFY(!QFile::exists(b));
    QVERIFY(QFile::exists(a));
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray());
    QCOMPARE(SourceFile->panelText(0), QStringLiteral("TextSize 0 / 0"));
    QCOMPARE(SourceFile->panelText(1), QString());
    QCOMPARE(SourceFile->panelText(2), QString());
    QVERIFY(SourceFile->Shape1->isHidden());
    QCOMPARE(SourceFile->SourceFileName, b);
    QCOMPARE(recentItems(), QStringList{a});

    // Deleting a file that is gone shows nothing and empties the editor all the same.
    SourceFile->Memo1->setPlainText(QStringLiteral("y"));
    SourceFile->Deletethecurrentlyopenedfile1->trigger();
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray());
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());

    // "Sure? (Clear screen)": editor and panels 0 to 2 empty, the file name stays.
    openByDialog(app, a);
    SourceFile->Memo1->insertPlainText(QStringLiteral("z"));
    SourceFile->SureClearscreen1->trigger();
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray());
    for (int i = 0; i < 3; ++i) QCOMPARE(SourceFile->panelText(i), QString());
    QVERIFY(SourceFile->Shape1->isHidden());
    QCOMPARE(SourceFile->SourceFileName, a);
}

void TestEditor::caseConversion_data()
{
    QTest::addColumn<bool>("upper");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("lowercase") << false << QByteArray(": abc ( comment \xc4\xe4 ) .\" str\" ;\nxyz 09@[`{");
    QTest::newRow("UPPERCASE") << true << QByteArray(": ABC ( COMMENT \xc4\xe4 ) .\" STR\" ;\nXYZ 09@[`{");
}

void TestEditor::caseConversion()
{
    QFETCH(bool, upper);
    AppFixture app;
    app.start();
    setMemoBytes(SourceFile->Memo1, ": aBc ( Comment \xc4\xe4 ) .\" sTr\" ;\r\nXyz 09@[`{");
    SourceFile->setPanelText(2, QString());
    SourceFile->Shape1->hide();
    (upper ? SourceFile->ConvertSourcefiletoUPPERCASE1 : SourceFile->ConvertSourcefiletolowercase1)->trigger();
    QTEST(memoBytes(SourceFile->Memo1), "expected");
    QVERIFY(!SourceFile->Shape1->isHidden());
    QCOMPARE(SourceFile->panelText(2), QStringLiteral("Text-Changed/Updated!"));
}

void TestEditor::search()
{
    AppFixture app;
    app.start();
    showSourceWindow();
    setMemoBytes(SourceFile->Memo1, "first line\r\n  Foo bar\r\nzzz foo\r\nFOO end\r\n");
    auto hit = [] {
        const QTextCursor c = SourceFile->Memo1->textCursor();
        return QStringLiteral("%1:%2:%3").arg(c.block().blockNumber()).arg(c.positionInBlock() - c.selectedText().size()).arg(c.selectedText());
    };
    SourceFile->Edit1->setText(QStringLiteral("foo"));
    SourceFile->btFind->click();
    QCOMPARE(hit(), QStringLiteral("1:2:Foo"));
    SourceFile->btAgain->click();
    QCOMPARE(hit(), QStringLiteral("2:4:foo"));
    SourceFile->btAgain->click();
    QCOMPARE(hit(), QStringLiteral("3:0:FOO"));
    // After the last hit "Search again" finds nothing and keeps the selection.
    SourceFile->btAgain->click();
    QCOMPARE(hit(), QStringLiteral("3:0:FOO"));
    // "Search in source" starts from the top again; so does Enter in the search box.
    SourceFile->btFind->click();
    QCOMPARE(hit(), QStringLiteral("1:2:Foo"));
    SourceFile->btAgain->click();
    QTest::keyClick(SourceFile->Edit1, Qt::Key_Return);
    QCOMPARE(hit(), QStringLiteral("1:2:Foo"));
    // The text-size panel counts every line break as two.
    QTest::keyRelease(SourceFile->Memo1, Qt::Key_Shift);
    QCOMPARE(SourceFile->panelText(0), QStringLiteral("TextSize 41 / 3"));
    SourceFile->Memo1->selectAll();
    QTest::keyRelease(SourceFile->Memo1, Qt::Key_Shift);
    QCOMPARE(SourceFile->panelText(0), QStringLiteral("TextSize 41 / 41"));
}

void TestEditor::searchNeedsMoreThanTwentyCharacters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    // 19 characters and one line break: 21 counted.
    QTest::newRow("21 counted") << QByteArray("abcdefghij\r\nabcdefghi") << true;
    QTest::newRow("20 counted") << QByteArray("abcdefghij\r\nabcdefgh") << false;
}

void TestEditor::searchNeedsMoreThanTwentyCharacters()
{
    QFETCH(QByteArray, text);
    AppFixture app;
    app.start();
    showSourceWindow();
    setMemoBytes(SourceFile->Memo1, text);
    SourceFile->Edit1->setText(QStringLiteral("GHI"));
    SourceFile->btFind->click();
    QTEST(SourceFile->Memo1->textCursor().hasSelection(), "found");
}

void TestEditor::printing_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pages");
    QTest::newRow("1 line") << 1 << 1;
    QTest::newRow("45 lines") << 45 << 1;
    QTest::newRow("46 lines") << 46 << 2;
    QTest::newRow("91 lines") << 91 << 3;
}

void TestEditor::printing()
{
    QFETCH(int, lines);
    QFETCH(int, pages);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("out.pdf");
    AppFixture app;
    app.start();
    QByteArray text;
    for (int i = 1; i <= lines; ++i) text += "line " + QByteArray::number(i) + " \xe4\r\n";
    setMemoBytes(SourceFile->Memo1, text);
    app.answers.push_back(choose(pdf));
    SourceFile->Printcurrentsourcefile1->trigger();
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());
    const QByteArray out = readFile(pdf);
    QVERIFY(out.startsWith("%PDF"));
    const QString latin = QString::fromLatin1(out);
    QCOMPARE(int(latin.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)")))), pages);
}

void TestEditor::peek_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("word");  // the word double-clicked
    QTest::addColumn<QString>("name");      // what the peek shows in Edit2
    QTest::addColumn<bool>("found");
    QTest::newRow("quoted") << QByteArray("\\ include \"b.fs\"") << QByteArray("\"b.fs\"") << "b.fs" << true;
    QTest::newRow("angle brackets") << QByteArray("#include <b.fs> ( x )") << QByteArray("<b.fs>") << "b.fs" << true;
    QTest::newRow("bare, in a folder") << QByteArray("( include sub/c.fs )") << QByteArray("sub/c.fs") << "sub/c.fs" << true;
    QTest::newRow("quote without its pair") << QByteArray("include \"sub/c.fs") << QByteArray("\"sub/c.fs") << "sub/c.fs" << true;
    QTest::newRow("no file") << QByteArray("\\ include \"gone.fs\"") << QByteArray("\"gone.fs\"") << "gone.fs" << false;
    // Any other double click only selects the word: no peek, no box.
    QTest::newRow("a word of the include line") << QByteArray("\\ include \"b.fs\"") << QByteArray("include") << "" << false;
    QTest::newRow("a word of code") << QByteArray(": sq dup * ;") << QByteArray("dup") << "" << false;
}

void TestEditor::peek()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, word);
    QFETCH(QString, name);
    QFETCH(bool, found);
    QTemporaryDir dir;
    writeFile(dir.filePath("b.fs"), "\\ file b\r\n: b1 1 ;\r\n");
    writeFile(dir.filePath("sub/c.fs"), "\\ file c\n: c1 2 ;\n");
    QDir::setCurrent(dir.path());
    AppFixture app;
    app.start();
    showSourceWindow();
    setMemoBytes(SourceFile->Memo1, "first\r\n" + line + "\r\nlast\r\n");
    const int at = int(QByteArray("first\n").size() + line.indexOf(word) + 1);
    QTest::mouseDClick(SourceFile->Memo1->viewport(), Qt::LeftButton, {}, pointAt(SourceFile->Memo1, at));
    QCOMPARE(SourceFile->Memo1->textCursor().selectedText(), bytesToText(word));
    QCOMPARE(SourceFile->Edit2->text(), name);
    QCOMPARE(SourceFile->Memo3->isVisible(), found);
    QCOMPARE(SourceFile->Panel1->isEnabled(), !found);
    QCOMPARE(SourceFile->Button3->isVisible(), found);
    QCOMPARE(SourceFile->Edit2->isVisible(), found);
    if (!found) {
        QCOMPARE(app.texts(Asker::Kind::Warning),
                 name.isEmpty() ? QStringList() : QStringList{QStringLiteral("File not found!!")});
        return;
    }
    QVERIFY(app.asked.isEmpty());
    QCOMPARE(memoBytes(SourceFile->Memo3), name == QLatin1String("b.fs") ? QByteArray("\\ file b\n: b1 1 ;\n")
                                                                        : QByteArray("\\ file c\n: c1 2 ;\n"));
    // Memo3 lies over the whole editor.
    QCOMPARE(SourceFile->Memo3->geometry(), SourceFile->Memo1->geometry());
    QCOMPARE(SourceFile->Memo1->textCursor().selectedText(), bytesToText(word)); // the editor is left as it was
}

void TestEditor::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("/dev/zero") << "device" << "is a device, not a file";
    QTest::newRow("a FIFO nobody writes to") << "fifo" << "is a FIFO (named pipe), not a file";
    QTest::newRow("one byte over 64 MB") << "large" << "is larger than 64 MB (67108865 bytes)";
}

// The open commands and the peek read only regular files of a sane size: /dev/zero
// would fill the memory, a FIFO would hold the window for good.
void TestEditor::onlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QString path = QStringLiteral("/dev/zero");
    if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("pipe.fs"));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == QLatin1String("large")) {
        path = dir.filePath(QStringLiteral("large.fs"));
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(64 * 1024 * 1024 + 1));
    }
    AppFixture app;
    app.start();
    showSourceWindow();
    const QString before = QDir::currentPath();
    const QString panel = SourceFile->panelText(1);

    // "Open a source/text file": the standard error box, nothing else changes.
    openByDialog(app, path);
    QCOMPARE(app.texts(Asker::Kind::Error),
             QStringList{QStringLiteral("Cannot open file \"%1\": it %2.").arg(path, why)});
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray());
    QCOMPARE(SourceFile->panelText(1), panel);
    QCOMPARE(QDir::currentPath(), before);
    QVERIFY(recentItems().isEmpty());

    // The peek: its not-found box, with the reason.
    setMemoBytes(SourceFile->Memo1, "\\ include \"" + QFile::encodeName(path) + "\"\r\n");
    const int at = int(QByteArray("\\ include \"").size()) + 2;
    QTest::mouseDClick(SourceFile->Memo1->viewport(), Qt::LeftButton, {}, pointAt(SourceFile->Memo1, at));
    QCOMPARE(app.texts(Asker::Kind::Warning), QStringList{QStringLiteral("File not found!!\n\n%1 %2.").arg(path, why)});
    QVERIFY(!SourceFile->Memo3->isVisible());
    QVERIFY(SourceFile->Panel1->isEnabled());
}

void TestEditor::peekCloseAndOpenElsewhere()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("b.fs"), "\\ file b\r\n");
    QDir::setCurrent(dir.path());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    AppFixture app;
    app.start();
    showSourceWindow();
    setMemoBytes(SourceFile->Memo1, "\\ include \"b.fs\"\r\n");
    const QPoint word = pointAt(SourceFile->Memo1, 12);
    auto peek = [&] {
        QTest::mouseDClick(SourceFile->Memo1->viewport(), Qt::LeftButton, {}, word);
        QVERIFY(SourceFile->Memo3->isVisible());
    };
    auto closed = [&] {
        QVERIFY(SourceFile->Memo3->isHidden());
        QCOMPARE(memoBytes(SourceFile->Memo3), QByteArray());
        QVERIFY(SourceFile->Edit2->isHidden());
        QVERIFY(SourceFile->Button3->isHidden());
        QVERIFY(SourceFile->Panel1->isEnabled());
        QCOMPARE(SourceFile->Edit2->text(), QStringLiteral("b.fs")); // kept
    };
    peek();
    QTest::keyClick(SourceFile->Memo3, Qt::Key_Escape);
    closed();
    peek();
    QTest::mouseDClick(SourceFile->Memo3->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    closed();
    peek();
    QTest::mousePress(SourceFile->Memo3->viewport(), Qt::RightButton, {}, QPoint(20, 10));
    closed();
    QCOMPARE(catcher.urls.size(), 1);
    // The file the peek showed, wherever it was found.
    QCOMPARE(canonical(catcher.urls[0].toLocalFile()), canonical(dir.filePath("b.fs")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // A click in the editor empties the name and hides the hint.
    QTest::mouseClick(SourceFile->Memo1->viewport(), Qt::LeftButton, {}, word);
    QTRY_COMPARE(SourceFile->Edit2->text(), QString());
    QVERIFY(app.asked.isEmpty());
}

// The editor's file lies in one folder, the process works in another that holds a file
// of the same name: the peek shows the one beside the editor's file, and the right button
// opens that one. A name found only in the current folder is still found there.
void TestEditor::peekBesideTheEditorsFile()
{
    QTemporaryDir project;
    QTemporaryDir elsewhere;
    writeFile(project.filePath("main.fs"), "\\ include \"b.fs\"\r\n\\ include \"c.fs\"\r\n");
    writeFile(project.filePath("b.fs"), "\\ beside\r\n");
    writeFile(elsewhere.filePath("b.fs"), "\\ current folder\r\n");
    writeFile(elsewhere.filePath("c.fs"), "\\ only here\r\n");
    QDir::setCurrent(elsewhere.path());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    AppFixture app;
    app.start();
    showSourceWindow();
    SourceFile->OldfileNClick(project.filePath("main.fs"));
    QCOMPARE(SourceFile->panelText(1), project.filePath("main.fs"));
    QTest::mouseDClick(SourceFile->Memo1->viewport(), Qt::LeftButton, {}, pointAt(SourceFile->Memo1, 12));
    QVERIFY(SourceFile->Memo3->isVisible());
    QCOMPARE(memoBytes(SourceFile->Memo3), QByteArray("\\ beside\n"));
    QTest::mousePress(SourceFile->Memo3->viewport(), Qt::RightButton, {}, QPoint(20, 10));
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(canonical(catcher.urls[0].toLocalFile()), canonical(project.filePath("b.fs")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const int second = int(QByteArray("\\ include \"b.fs\"\n\\ include \"").size()) + 1;
    QTest::mouseDClick(SourceFile->Memo1->viewport(), Qt::LeftButton, {}, pointAt(SourceFile->Memo1, second));
    QVERIFY(SourceFile->Memo3->isVisible());
    QCOMPARE(memoBytes(SourceFile->Memo3), QByteArray("\\ only here\n"));
    QVERIFY(app.asked.isEmpty());
}

void TestEditor::placementFontColourAfterRestart()
{
    {
        AppFixture app;
        app.start();
        showSourceWindow();
        QCOMPARE(SourceFile->pos(), QPoint(350, 350));
        QCOMPARE(SourceFile->size(), QSize(950, 500));
        SourceFile->move(120, 90);
        SourceFile->resize(800, 420);
        Asker::Answer font;
        font.font = QFont(QStringLiteral("DejaVu Serif"));
        font.font.setPointSize(13);
        font.font.setBold(true);
        font.font.setItalic(true);
        Asker::Answer colour;
        colour.color = QColor(0x10, 0x20, 0x30);
        app.answers = {font, colour};
        SourceFile->Font1->trigger();
        SourceFile->BackgroundColor1->trigger();
        // Closing the main window closes the source window, which stores its placement.
        Korvex->close();
        QVERIFY(!SourceFile->isVisible());
    }
    const QString ini = Settings::settingsFile(QStringLiteral("Korvexterm"));
    QCOMPARE(Settings::IniFile(QStringLiteral("Korvexterm")).readString("EditorColor", "BGcolor", ""),
             QByteArray::number(0x302010));
    AppFixture app;
    app.start();
    const QFont f = SourceFile->Memo1->font();
    QCOMPARE(f.family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(f.pointSize(), 13);
    QVERIFY(f.bold());
    QVERIFY(f.italic());
    QCOMPARE(SourceFile->Memo1->palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
    showSourceWindow();
    QCOMPARE(SourceFile->pos(), QPoint(120, 90));
    QCOMPARE(SourceFile->size(), QSize(800, 420));
    // Read again at every show.
    SourceFile->hide();
    Settings::UserKeys().writeInteger("Source", "Left", 60);
    showSourceWindow();
    QCOMPARE(SourceFile->pos(), QPoint(60, 90));
    QVERIFY(app.asked.isEmpty());
}

// The editor shows a file's bytes as their Windows-1252 characters and writes typed
// characters as their bytes. A character that no byte holds is refused before anything
// is asked or written: the box names it and its line, the file stays as it was and the
// editor keeps its text.
void TestEditor::eightBitText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("text.fs");
    writeFile(path, "\x80 \x93q\x94\n");
    AppFixture app;
    app.start();
    showSourceWindow();
    openByDialog(app, path);
    QCOMPARE(SourceFile->Memo1->toPlainText(), QStringLiteral("\u20AC \u201Cq\u201D\n"));
    QTextCursor c = SourceFile->Memo1->textCursor();
    c.setPosition(5); // the end of line 1
    SourceFile->Memo1->setTextCursor(c);
    typeKeys(SourceFile->Memo1, QStringLiteral(" \u2013 \u2026 \u2018x\u2019"));
    app.answers.push_back(choose(QString())); // Yes: save in the same file
    SourceFile->Savecontentinthesamefile1->trigger();
    QCOMPARE(readFile(path), QByteArray("\x80 \x93q\x94 \x96 \x85 \x91x\x92\n"));

    typeAtEnd(QStringLiteral("1 "));
    commitText(SourceFile->Memo1, QStringLiteral("\u4E2D"));
    const QString edited = SourceFile->Memo1->toPlainText();
    QCOMPARE(edited, QStringLiteral("\u20AC \u201Cq\u201D \u2013 \u2026 \u2018x\u2019\n1 \u4E2D"));
    const int asked = app.asked.size();
    SourceFile->Savecontentinthesamefile1->trigger();
    SourceFile->Savecontentinasourcetextfile1->trigger();
    // Two error boxes and nothing else: no question, no file dialog.
    QCOMPARE(app.asked.size(), asked + 2);
    const QStringList boxes = app.texts(Asker::Kind::Error);
    QCOMPARE(boxes.size(), 2);
    for (const QString &box : boxes)
        QVERIFY2(box.contains(QStringLiteral("\u201C\u4E2D\u201D (U+4E2D) in line 2")) && box.contains(QStringLiteral("The file was not written."))
                     && box.contains(QStringLiteral("Line 2: 1 \u4E2D")),
                 qPrintable(box));
    QCOMPARE(readFile(path), QByteArray("\x80 \x93q\x94 \x96 \x85 \x91x\x92\n"));
    QCOMPARE(SourceFile->Memo1->toPlainText(), edited);
    QVERIFY(SourceFile->Shape1->isVisible());
    QCOMPARE(SourceFile->panelText(1), path);

    // Case conversion and printing take such a character along unchanged.
    SourceFile->ConvertSourcefiletoUPPERCASE1->trigger();
    QCOMPARE(SourceFile->Memo1->toPlainText(), QStringLiteral("\u20AC \u201CQ\u201D \u2013 \u2026 \u2018X\u2019\n1 \u4E2D"));
    app.answers.push_back(choose(dir.filePath("out.pdf")));
    SourceFile->Printcurrentsourcefile1->trigger();
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 2);
    QVERIFY(readFile(dir.filePath("out.pdf")).startsWith("%PDF"));
}

void TestEditor::unsavedEdits_data()
{
    QTest::addColumn<QString>("how");    // what would replace the edits or end the program
    QTest::addColumn<QString>("answer"); // to "Save changes to NAME?"; empty: nothing was edited
    for (const char *how : {"open dialog", "recent entry", "Exit", "closing"})
        for (const char *answer : {"Save", "Discard", "Cancel", ""})
            QTest::addRow("%s, %s", how, *answer ? answer : "unmodified") << how << answer;
}

// Edits not saved yet are asked about before another file replaces them and before the
// program ends; without edits nothing asks.
void TestEditor::unsavedEdits()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.fs"), b = dir.filePath("b.fs");
    writeFile(a, "1 drop\n");
    writeFile(b, "2 drop\r\n");
    AppFixture app;
    app.start();
    showSourceWindow();
    openByDialog(app, b);
    openByDialog(app, a);
    QVERIFY(app.texts(Asker::Kind::SaveChanges).isEmpty()); // loading is no edit
    const bool edited = !answer.isEmpty();
    if (edited) typeAtEnd(QStringLiteral("3 drop"));
    const QString text = SourceFile->Memo1->toPlainText();
    const Asker::SaveChoice choice = answer == QLatin1String("Save") ? Asker::SaveChoice::Save
                                     : answer == QLatin1String("Discard") ? Asker::SaveChoice::Discard
                                                                         : Asker::SaveChoice::Cancel;
    if (edited) app.answers.push_back(saveChoice(choice));
    const int asked = app.asked.size();

    bool went = false; // the other file is loaded, or the program ended
    if (how == QLatin1String("open dialog")) {
        app.answers.push_back(choose(b));
        SourceFile->Openasourcetextfile1->trigger();
        went = SourceFile->panelText(1) == b;
    } else if (how == QLatin1String("recent entry")) {
        emit SourceFile->File1->menu()->aboutToShow();
        QCOMPARE(SourceFile->Oldfile[1]->text(), b);
        SourceFile->Oldfile[1]->trigger();
        went = SourceFile->panelText(1) == b;
    } else if (how == QLatin1String("Exit")) {
        went = endsTheProgram([] { Korvex->Exit1->trigger(); });
    } else {
        went = endsTheProgram([] { Korvex->close(); });
    }

    const bool goesOn = choice != Asker::SaveChoice::Cancel;
    QCOMPARE(went, !edited || goesOn);
    if (!edited) {
        QVERIFY(app.texts(Asker::Kind::SaveChanges).isEmpty());
    } else {
        QCOMPARE(app.asked.at(asked).kind, Asker::Kind::SaveChanges);
        QCOMPARE(app.asked.at(asked).caption, QStringLiteral("SourceFile"));
        QCOMPARE(app.asked.at(asked).text, QStringLiteral("Save changes to %1?").arg(a));
        QCOMPARE(app.texts(Asker::Kind::SaveChanges).size(), 1);
    }
    // Saved in its own line ends; otherwise the file is as it was.
    QCOMPARE(readFile(a), edited && choice == Asker::SaveChoice::Save ? QByteArray("1 drop\n3 drop\n") : QByteArray("1 drop\n"));
    if (edited && !goesOn) {
        // Cancel: the open dialog was not shown, the edits are still there.
        QCOMPARE(app.asked.size(), asked + 1);
        QCOMPARE(SourceFile->Memo1->toPlainText(), text);
        QCOMPARE(SourceFile->panelText(1), a);
        QVERIFY(SourceFile->Shape1->isVisible());
        QVERIFY(Korvex->isVisible());
    }
    QVERIFY(app.texts(Asker::Kind::Error).isEmpty());
}

// A text that was never saved is saved through the save dialog; a cancelled dialog or a
// failed save keeps the program running with the text.
void TestEditor::unsavedEditsWithoutAFile()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("new.fs");
    AppFixture app;
    app.start();
    showSourceWindow();
    typeAtEnd(QStringLiteral("1 drop"));
    QVERIFY(!endsTheProgram([&] {
        app.answers = {saveChoice(Asker::SaveChoice::Save), choose(QString(), false)};
        Korvex->close();
    }));
    QCOMPARE(app.asked.at(0).text, QStringLiteral("Save changes to Untitled?"));
    QCOMPARE(app.asked.at(1).kind, Asker::Kind::SaveFile);
    QVERIFY(Korvex->isVisible());

    // A character without its byte: the save fails with its box, nothing ends.
    commitText(SourceFile->Memo1, QStringLiteral("\u4E2D"));
    QVERIFY(!endsTheProgram([&] {
        app.answers = {saveChoice(Asker::SaveChoice::Save)};
        Korvex->Exit1->trigger();
    }));
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 1);
    QCOMPARE(app.texts(Asker::Kind::SaveFile).size(), 1); // refused before the dialog
    QVERIFY(!QFile::exists(out));

    QTest::keyClick(SourceFile->Memo1, Qt::Key_Backspace);
    QVERIFY(endsTheProgram([&] {
        app.answers = {saveChoice(Asker::SaveChoice::Save), choose(out)};
        Korvex->close();
    }));
    QCOMPARE(readFile(out), QByteArray("1 drop\r\n")); // a new file: CR LF
    QCOMPARE(SourceFile->SourceFileName, out);
}

// A file dropped on the editor opens as the open dialog opens one (unsaved edits asked
// about first); text dropped is the editor's own.
void TestEditor::droppedFileOpens()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("dropped.fs"), ": d1 1 ;\r\n");
    AppFixture app;
    app.start();
    SourceFile->show();
    QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.filePath("dropped.fs"))});
    QWidget *target = SourceFile->Memo1->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QTRY_COMPARE(SourceFile->panelText(1), dir.filePath("dropped.fs"));
    QCOMPARE(memoBytes(SourceFile->Memo1), QByteArray(": d1 1 ;\n"));
}

QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
