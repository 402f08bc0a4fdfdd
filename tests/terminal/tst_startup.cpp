// Start-up and shutdown of the main window against real settings files.
#include "AppFixture.h"
#include "TestFiles.h"

#include "source/SourceWindow.h"

#include "platform/PrivateProfile.h"
#include "session/ComPort.h"
#include "terminal/FontStore.h"
#include "platform/SettingsStore.h"

#include <QMenuBar>
#include <QAction>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QFrame>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void emptyStoresGiveDefaults();
    void settingsFileNotAFile_data();
    void settingsFileNotAFile();
    void closeStoresAndExitDoesNot();
    void storedProcessorType_data();
    void storedProcessorType();
    void mecrispStored();
    void customRateNoInteger();
    void fontAndColourDialogs();
    void storedFontRules_data();
    void storedFontRules();
    void fontWriteFailure();
    void fontDialogsOpenAtFontInUse_data();
    void fontDialogsOpenAtFontInUse();
};

void TestStartup::emptyStoresGiveDefaults()
{
    AppFixture app;
    app.start();
    QCOMPARE(Korvex->windowTitle(), QStringLiteral("Korvexterm"));
    QCOMPARE(Korvex->pos(), QPoint(300, 300));
    // 1200 wide, or as wide as the menu bar needs so that every menu shows.
    QCOMPARE(Korvex->size(), QSize(qMax(1200, Korvex->menuBar()->sizeHint().width()), 500));
    QVERIFY(Korvex->Arduino1->isChecked());
    QVERIFY(!Korvex->Memo1->isReadOnly());
    QVERIFY(!Korvex->Panel2->isVisible());
    QCOMPARE(tagOf(Korvex), 0);
    const QStringList panels{"  ", "9600 Baud", "8 Databits", "Parity None", "1 Stopbit(s)", "Version 6.0",
                             "COM Port CLOSED", " MCU: Arduino"};
    for (int i = 0; i < 8; ++i) QCOMPARE(Korvex->panelText(i), panels[i]);
    QCOMPARE(Session->ComPort1->customBaudRate(), 115200);
    QCOMPARE(Session->ComPort1->port(), QString());
    const QFont f = Korvex->Memo1->font();
    QCOMPARE(f.family(), QStringLiteral("Courier New"));
    QVERIFY(f.bold());
    QCOMPARE(f.pointSize(), 18);
    QCOMPARE(Korvex->Memo1->palette().color(QPalette::Text), QColor(Qt::yellow));
    QCOMPARE(Korvex->Memo1->palette().color(QPalette::Base), QColor(Qt::black));
    QVERIFY(app.asked.isEmpty());
    // Every other window exists and is hidden.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != Korvex && !w->inherits("QMenu")) QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
}

void TestStartup::settingsFileNotAFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    const QString data = Paths::dataDir() + QLatin1Char('/');
    const QList<QPair<const char *, QString>> files{
        {"Korvexterm.ini", Settings::settingsFile(QStringLiteral("Korvexterm"))},
        {"UserKeys.ini", Settings::userKeysFileName()},
        {"ComPort1.ini", Settings::comPortFileName()},
        {"F1.txt", data + QStringLiteral("F1.txt")},
        {"RESENTfileList.txt", data + QStringLiteral("RESENTfileList.txt")},
        {"command history", TKorvex::historyFileName()},
    };
    for (const auto &f : files) {
        QTest::newRow(QByteArray(f.first) + " a FIFO") << f.second << QStringLiteral("fifo");
        QTest::newRow(QByteArray(f.first) + " a link to a device") << f.second << QStringLiteral("zero");
    }
}

// A settings file that is no file neither holds up the start (a FIFO blocks a plain open)
// nor fills the memory (a device never ends): the defaults are used, and the name is left
// as it was when the windows close and write their settings.
void TestStartup::settingsFileNotAFile()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo")) QCOMPARE(::mkfifo(name.constData(), 0644), 0);
    QTemporaryDir nodes;
    if (kind == QLatin1String("zero")) {
        if (!makeZeroDevice(nodes.filePath("zero"))) QSKIP("a device node can only be made as root here");
        QVERIFY(QFile::link(nodes.filePath("zero"), path));
    }
    struct stat before {};
    QCOMPARE(::lstat(name.constData(), &before), 0);
    {
        AppFixture app;
        app.start();
        QVERIFY(Korvex->Arduino1->isChecked());
        QCOMPARE(Korvex->panelText(1), QStringLiteral("9600 Baud"));
        SourceFile->show();
        QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
        Korvex->close();
    }
    struct stat after {};
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QFile::remove(path);
}

void TestStartup::closeStoresAndExitDoesNot()
{
    {
        AppFixture app;
        app.start();
        Korvex->ESP32->trigger();
        Korvex->move(120, 80);
        Korvex->resize(900, 400);
        setTag(Korvex, 5);
        Korvex->close();
    }
    {
        AppFixture app;
        app.start();
        QCOMPARE(Korvex->pos(), QPoint(120, 80));
        QCOMPARE(Korvex->size(), QSize(900, 400));
        QVERIFY(Korvex->ESP32->isChecked());
        QVERIFY(Korvex->Panel2->isVisible());
        QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: ESP32 w FORTH"));
        QCOMPARE(tagOf(Korvex), 5);
        // Leaving with Exit stores nothing of this run.
        Korvex->Arduino1->trigger();
        Korvex->move(10, 10);
        Korvex->Exit1->trigger();
    }
    AppFixture app;
    app.start();
    QCOMPARE(Korvex->pos(), QPoint(120, 80));
    QVERIFY(Korvex->ESP32->isChecked());
    const Settings::UserKeys keys;
    QCOMPARE(keys.readString("MCUtype", "ESP32forth", "?"), QByteArray("1"));
    QCOMPARE(keys.readString("MCUtype", "Arduino", "?"), QByteArray("0"));
    QCOMPARE(keys.readString("Custom", "Baudrate", "?"), QByteArray("115200"));
}

void TestStartup::storedProcessorType_data()
{
    QTest::addColumn<QByteArrayList>("flags"); // Arduino, Scamp2, Scamp2andANSIconsole, ESP32forth
    QTest::addColumn<int>("checked");          // -1: none
    QTest::addColumn<QString>("panel7");
    QTest::addColumn<bool>("commandLine");
    QTest::newRow("scamp2") << QByteArrayList{"0", "1", "0", "0"} << 1 << " MCU: Scamp2" << false;
    QTest::newRow("last true wins") << QByteArrayList{"1", "1", "0", "1"} << 3 << " MCU: ESP32 w FORTH" << true;
    QTest::newRow("console type") << QByteArrayList{"0", "0", "1", "0"} << 2 << " MCU: Scamp2+ANSI Console" << false;
    QTest::newRow("all false keeps design") << QByteArrayList{"0", "0", "0", "0"} << -1 << "ProcessorType" << true;
    QTest::newRow("no integer reads as default") << QByteArrayList{"yes", "0", "0", "0"} << 0 << " MCU: Arduino" << false;
}

void TestStartup::storedProcessorType()
{
    QFETCH(QByteArrayList, flags);
    const char *names[] = {"Arduino", "Scamp2", "Scamp2andANSIconsole", "ESP32forth"};
    Settings::UserKeys keys;
    for (int i = 0; i < 4; ++i) keys.writeString("MCUtype", names[i], flags[i]);
    AppFixture app;
    app.start();
    QAction *items[] = {Korvex->Arduino1, Korvex->SCAMPPIC241, Korvex->SCAMPPIC24usingANSIConsole1, Korvex->ESP32};
    QFETCH(int, checked);
    for (int i = 0; i < 4; ++i) QCOMPARE(items[i]->isChecked(), i == checked);
    QTEST(Korvex->panelText(7), "panel7");
    QTEST(Korvex->Panel2->isVisible(), "commandLine");
}

// The fifth type has its own key beside the four: chosen, stored at the close, chosen again.
void TestStartup::mecrispStored()
{
    {
        AppFixture app;
        app.start();
        QAction *item = Korvex->findChild<QAction *>(QStringLiteral("MecrispStellaris1"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Mecrisp-Stellaris"));
        item->trigger();
        QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: Mecrisp-Stellaris"));
        QVERIFY(!Korvex->Panel2->isVisible()); // typed into the pane, like FlashForth
        Korvex->close();
    }
    const Settings::UserKeys keys;
    QCOMPARE(keys.readString("MCUtype", "MecrispStellaris", "?"), QByteArray("1"));
    for (const char *k : {"Arduino", "Scamp2", "Scamp2andANSIconsole", "ESP32forth"})
        QCOMPARE(keys.readString("MCUtype", k, "?"), QByteArray("0"));
    AppFixture app;
    app.start();
    QVERIFY(Korvex->findChild<QAction *>(QStringLiteral("MecrispStellaris1"))->isChecked());
    QVERIFY(!Korvex->Arduino1->isChecked());
    QCOMPARE(Korvex->panelText(7), QStringLiteral(" MCU: Mecrisp-Stellaris"));
}

void TestStartup::customRateNoInteger()
{
    Settings::UserKeys keys;
    keys.writeString("Custom", "Baudrate", "fast");
    keys.writeString("Window", "Left", "50");
    keys.writeString("MCUtype", "ESP32forth", "1");
    AppFixture app;
    app.start();
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains(QStringLiteral("'fast' is not a valid integer value")));
    // The rest of the show handler did not run: design values stay.
    QCOMPARE(Korvex->size(), QSize(1138, 609));
    QVERIFY(Korvex->Arduino1->isChecked());
    QCOMPARE(Korvex->panelText(7), QStringLiteral("ProcessorType"));
}

void TestStartup::fontAndColourDialogs()
{
    const QString ini = Settings::settingsFile(QStringLiteral("Korvexterm"));
    {
        AppFixture app;
        app.start();
        // Cancelled dialogs change nothing and write nothing.
        app.answers.push_back({false, {}, {}, {}});
        app.answers.push_back({false, {}, {}, {}});
        Korvex->FontSelction1->trigger();
        Korvex->BackgroundColor1->trigger();
        QVERIFY(!QFile::exists(ini));
        QCOMPARE(Korvex->Memo1->font().pointSize(), 18);

        QFont chosen(QStringLiteral("DejaVu Sans Mono"));
        chosen.setPointSize(11);
        chosen.setItalic(true);
        Asker::Answer font;
        font.font = chosen;
        Asker::Answer colour;
        colour.color = QColor(0x12, 0x34, 0x56);
        app.answers.push_back(font);
        app.answers.push_back(colour);
        Korvex->FontSelction1->trigger();
        Korvex->BackgroundColor1->trigger();
        QCOMPARE(Korvex->Memo1->font().pointSize(), 11);
        // Stored at once, not at close.
        QCOMPARE(PrivateProfile::readString(ini, "BGcolor", "BGcolor", ""), QByteArray::number(0x563412));
        QCOMPARE(PrivateProfile::readString(ini, "TerminalFont", "Style", ""), QByteArray("2"));
        QCOMPARE(PrivateProfile::readString(ini, "TerminalFont", "Color", ""), QByteArray("65535"));
        QCOMPARE(PrivateProfile::readString(ini, "TerminalFont", "Name", ""), QByteArray("DejaVu Sans Mono"));
        Korvex->Exit1->trigger();
    }
    AppFixture app;
    app.start();
    QCOMPARE(Korvex->Memo1->font().family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(Korvex->Memo1->font().pointSize(), 11);
    QVERIFY(Korvex->Memo1->font().italic());
    QVERIFY(!Korvex->Memo1->font().bold());
    QCOMPARE(Korvex->Memo1->palette().color(QPalette::Base), QColor(0x12, 0x34, 0x56));
}

void TestStartup::storedFontRules_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::addColumn<QByteArray>("color");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<QByteArray>("savedColor");
    QTest::newRow("bold italic, 0x red") << QByteArray("3") << QByteArray("0xFF") << true << true << false << QColor(255, 0, 0)
                                         << QByteArray("255");
    QTest::newRow("only the low 8 bits count") << QByteArray("256") << QByteArray("16777215") << false << false << false
                                               << QColor(255, 255, 255) << QByteArray("16777215");
    QTest::newRow("underline, no-integer colour keeps design")
        << QByteArray("4") << QByteArray("abc") << false << false << true << QColor(Qt::yellow) << QByteArray("65535");
    QTest::newRow("system window-text colour round-trips")
        << QByteArray("1") << QByteArray("-16777208") << true << false << false
        << QApplication::palette().color(QPalette::Text) << QByteArray("-16777208");
}

void TestStartup::storedFontRules()
{
    QFETCH(QByteArray, style);
    QFETCH(QByteArray, color);
    const QString ini = Settings::settingsFile(QStringLiteral("Korvexterm"));
    PrivateProfile::writeString(ini, "TerminalFont", "Style", style);
    PrivateProfile::writeString(ini, "TerminalFont", "Color", color);
    AppFixture app;
    app.start();
    const QFont f = Korvex->Memo1->font();
    QTEST(f.bold(), "bold");
    QTEST(f.italic(), "italic");
    QTEST(f.underline(), "underline");
    QTEST(Korvex->Memo1->palette().color(QPalette::Text), "expected");
    QCOMPARE(f.family(), QStringLiteral("Courier New")); // missing keys keep the design font
    SaveFontToIni(QStringLiteral("Korvexterm"), "TerminalFont", Korvex->Memo1);
    QTEST(PrivateProfile::readString(ini, "TerminalFont", "Color", ""), "savedColor");
}

void TestStartup::fontWriteFailure()
{
    AppFixture app;
    app.start();
    // The settings file cannot be written: a folder stands in its place.
    const QString ini = Settings::settingsFile(QStringLiteral("Korvexterm"));
    QVERIFY(QDir().mkpath(ini));
    QFont chosen(QStringLiteral("DejaVu Sans Mono"));
    chosen.setPointSize(9);
    Asker::Answer font;
    font.font = chosen;
    app.answers.push_back(font);
    Korvex->FontSelction1->trigger();
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors, QStringList{QStringLiteral("Unable to write to %1").arg(ini)});
    QCOMPARE(Korvex->Memo1->font().pointSize(), 9); // the change already made stays
}

void TestStartup::fontDialogsOpenAtFontInUse_data()
{
    QTest::addColumn<QString>("pane");    // pane or editor
    QTest::addColumn<QByteArray>("section");
    QTest::newRow("terminal pane") << "pane" << QByteArray("TerminalFont");
    QTest::newRow("source editor") << "editor" << QByteArray("EditorFont");
}

// The real font dialog, closed with OK at once: it showed the font in use, and nothing
// changes. The pane asks for "Courier New", which is not installed; the editor asks for
// its font in pixels.
void TestStartup::fontDialogsOpenAtFontInUse()
{
    QFETCH(QString, pane);
    QFETCH(QByteArray, section);
    // "Exit" in an earlier test ended the application, and with it every event loop
    // started later (a dialog's too); a turn of the application's own loop clears that.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    AppFixture app;
    app.start();
    Asker::setHook(nullptr); // the real dialog
    QPlainTextEdit *memo = pane == QLatin1String("pane") ? Korvex->Memo1 : SourceFile->Memo1;
    QAction *item = pane == QLatin1String("pane") ? Korvex->FontSelction1 : SourceFile->Font1;
    const QFont before = memo->font();
    const QFontInfo drawn(before);
    QFont shown;
    bool seen = false;
    QTimer okAtOnce;
    okAtOnce.setSingleShot(true);
    connect(&okAtOnce, &QTimer::timeout, [&] {
        seen = QTest::qWaitFor([&] { return qobject_cast<QFontDialog *>(QApplication::activeModalWidget()); });
        if (auto *dialog = qobject_cast<QFontDialog *>(QApplication::activeModalWidget())) {
            shown = dialog->currentFont();
            dialog->accept();
        }
    });
    okAtOnce.start(0);
    item->trigger();
    QVERIFY(seen);
    QCOMPARE(QFontInfo(shown).family(), drawn.family());
    QCOMPARE(shown.bold(), before.bold());
    QCOMPARE(shown.italic(), before.italic());
    QCOMPARE(shown.pointSize(), drawn.pointSize());
    // OK without a change: the font is the one it was, and so is what is stored.
    QCOMPARE(memo->font(), before);
    const QString ini = Settings::settingsFile(QStringLiteral("Korvexterm"));
    QCOMPARE(PrivateProfile::readString(ini, section, "Name", ""), before.family().toLatin1());
    QCOMPARE(PrivateProfile::readString(ini, section, "Style", ""), QByteArray(before.bold() ? "1" : "0"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
