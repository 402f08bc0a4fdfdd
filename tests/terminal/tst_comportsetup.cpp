// The serial setup dialog's port box: a port named by a long path shows whole, and its
// whole text is the tooltip also when it is typed longer than the box.
#include "session/ComPort.h"
#include "terminal/ComPortSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {
// The room the line edit gives its text, as it lays it out.
int textRoom(QLineEdit *e)
{
    const QMargins m = e->textMargins();
    return e->contentsRect().width() - m.left() - m.right() - 2 * 2; // QLineEdit keeps 2 pixels each side
}
}

class TestComPortSetup : public QObject {
    Q_OBJECT
private slots:
    void portShownWhole_data();
    void portShownWhole();
    void tooltipFollowsTyping();
};

void TestComPortSetup::portShownWhole_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("short name") << QStringLiteral("ttyUSB0");
    QTest::newRow("the demo's board") << QStringLiteral("/home/someone/src/korvexterm/build/demo/board");
    QTest::newRow("by-id path") << QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
}

void TestComPortSetup::portShownWhole()
{
    QFETCH(QString, port);
    TComPort com;
    com.setAll(port, QStringLiteral("115200"), QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("None"),
               QStringLiteral("None"));
    TComPortSetup dialog(com.settings());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit *edit = dialog.PortCombo->lineEdit();
    QCOMPARE(edit->text(), port);
    const int needed = edit->fontMetrics().horizontalAdvance(port);
    QVERIFY2(needed <= textRoom(edit), qPrintable(QStringLiteral("%1 pixels of text in %2").arg(needed).arg(textRoom(edit))));
    QCOMPARE(dialog.PortCombo->toolTip(), port);
}

void TestComPortSetup::tooltipFollowsTyping()
{
    TComPort com;
    TComPortSetup dialog(com.settings());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString typed = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.4.1:1.0-port0-and-some-more-of-it");
    dialog.PortCombo->lineEdit()->setFocus();
    dialog.PortCombo->lineEdit()->clear();
    QTest::keyClicks(dialog.PortCombo->lineEdit(), typed);
    QCOMPARE(dialog.PortCombo->currentText(), typed);
    QCOMPARE(dialog.PortCombo->toolTip(), typed);
}

QTEST_MAIN(TestComPortSetup)
#include "tst_comportsetup.moc"
