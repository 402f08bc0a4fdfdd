// The main window's status bar at different window widths: the port panel shows the whole
// port name while there is room, cuts it in the middle (whole as its tooltip) when there
// is not, and the panels never draw over each other.
#include "AppFixture.h"

#include "platform/SettingsStore.h"

#include <QHelpEvent>
#include <QLabel>
#include <QStatusBar>
#include <QToolTip>

namespace {
const QString kPort = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

// Whether the panel shows its whole text, asked the way a user does: hover for the tooltip.
QString tooltipOf(QLabel *panel)
{
    QToolTip::hideText();
    const QPoint at = panel->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, panel->mapToGlobal(at));
    QApplication::sendEvent(panel, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}
}

class TestStatusPanels : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        QDir().mkpath(QFileInfo(Settings::comPortFileName()).absolutePath());
        QFile f(Settings::comPortFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[HKEY_LOCAL_MACHINE\\Software\\Korvex\\ComPort1]\r\nPort=" + kPort.toLatin1() + "\r\nBaudRate=115200\r\n");
    }
    void panelsAtWidth_data();
    void panelsAtWidth();
    void runTimeTextsFit_data();
    void runTimeTextsFit();
};

void TestStatusPanels::panelsAtWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("whole"); // the port name fits
    QTest::newRow("wide") << 1500 << true;
    QTest::newRow("the default") << 1200 << true;
    QTest::newRow("narrow") << 640 << false;
    QTest::newRow("as narrow as it goes") << 1 << false;
}

void TestStatusPanels::panelsAtWidth()
{
    QFETCH(int, width);
    QFETCH(bool, whole);
    AppFixture app;
    app.start();
    QLabel *const *panel = Korvex->StatusPanel;
    QCOMPARE(panel[0]->text(), QStringLiteral("  ") + kPort);
    Korvex->resize(width, 500);
    QTRY_COMPARE(Korvex->width(), qMax(width, Korvex->minimumSizeHint().width()));
    QTest::qWait(0);
    const QRect bar = Korvex->statusBar()->rect();
    for (int i = 0; i < TKorvex::PanelCount; ++i) {
        const QRect g = panel[i]->geometry();
        QVERIFY2(panel[i]->isVisible() && g.width() > 0, qPrintable(QString::number(i)));
        QVERIFY2(g.right() <= bar.right(), qPrintable(QStringLiteral("panel %1 past the bar").arg(i)));
        if (i > 0)
            QVERIFY2(panel[i - 1]->geometry().right() < g.left(),
                     qPrintable(QStringLiteral("panels %1 and %2 overlap").arg(i - 1).arg(i)));
    }
    const int needed = panel[0]->fontMetrics().horizontalAdvance(panel[0]->text());
    QCOMPARE(panel[0]->contentsRect().width() > needed, whole);
    QCOMPARE(tooltipOf(panel[0]), whole ? QString() : panel[0]->text());
}

// Every text the program puts into a panel shows whole at the window's default size, in
// the font the panel has: the widths come from the font, not from pixel counts made for
// another one.
void TestStatusPanels::runTimeTextsFit_data()
{
    QTest::addColumn<bool>("sourceWindow");
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("text");
    const QList<QPair<int, QString>> main{
        {1, "115200 Baud"}, {1, "1000000 Baud"}, {2, "8 Databits"}, {3, "Parity Space"}, {3, "Parity Even"},
        {4, "1.5 Stopbit(s)"}, {5, "Version 6.0"}, {6, "COM Port CLOSED"}, {6, "COM Port Open"},
        {7, " MCU: Scamp2+ANSI Console"}, {7, " MCU: ESP32 w FORTH"}};
    for (const auto &t : main)
        QTest::addRow("main window, panel %d: %s", t.first, qPrintable(t.second)) << false << t.first << t.second;
    const QList<QPair<int, QString>> source{
        {0, "TextSize 1234567 / 1234567"}, {2, "Text-Changed/Updated!"}, {2, "All text send to processor"},
        {2, "Upload CANCELED!"}, {3, "[ SD-Card Filename ]"}};
    for (const auto &t : source)
        QTest::addRow("source window, panel %d: %s", t.first, qPrintable(t.second)) << true << t.first << t.second;
}

void TestStatusPanels::runTimeTextsFit()
{
    QFETCH(bool, sourceWindow);
    QFETCH(int, panel);
    QFETCH(QString, text);
    // A port of the usual kind: a long path has a case of its own above.
    QFile f(Settings::comPortFileName());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[HKEY_LOCAL_MACHINE\\Software\\Korvex\\ComPort1]\r\nPort=ttyUSB0\r\nBaudRate=115200\r\n");
    f.close();
    AppFixture app;
    app.start();
    QMainWindow *window = Korvex;
    QLabel *label = Korvex->StatusPanel[panel];
    if (sourceWindow) {
        SourceFile->show();
        QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
        window = SourceFile;
        label = SourceFile->StatusPanel[panel];
    }
    label->setText(text);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int needed = label->fontMetrics().horizontalAdvance(text);
    const int room = label->contentsRect().width() - 2 * 2; // the panel keeps 2 pixels each side
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 pixels of text in %2 (window %3 wide)").arg(needed).arg(room).arg(window->width())));
    QCOMPARE(tooltipOf(label), QString());
}

QTEST_MAIN(TestStatusPanels)
#include "tst_statuspanels.moc"
