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

QTEST_MAIN(TestStatusPanels)
#include "tst_statuspanels.moc"
