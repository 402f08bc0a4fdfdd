// The serial link against a simulated board on a real pseudo-terminal.
#include "AppFixture.h"
#include "BoardSim.h"

#include "common/Errors.h"
#include "platform/PrivateProfile.h"
#include "terminal/ComLed.h"
#include "session/ComPort.h"
#include "terminal/ComPortSetup.h"
#include "platform/SettingsStore.h"
#include "terminal/BluetoothPicker.h"
#include "tools/LogWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {
const QByteArray kSection = "HKEY_LOCAL_MACHINE\\Software\\Korvex\\ComPort1";

QList<QByteArray> logLines() { return LOGform->lines(); }

bool matches(const QByteArray &line, const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromLatin1(line)).hasMatch();
}

QByteArray stored(const char *key) { return PrivateProfile::readString(Settings::comPortFileName(), kSection, key, "<none>"); }
}

class TestSerial : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        AppFixture::wipeSettings();
        TComPortSetup::setHook(nullptr);
    }
    void connectSendsCarriageReturns_data();
    void connectSendsCarriageReturns();
    void disconnectLogsAlways();
    void openFailures();
    void boardPulledOut();
    void setupStoresAlsoWhenCancelled();
    void customRate();
    void highRates_data();
    void highRates();
    void bluetoothPicker();
    void pickerStaysUnderRealSetup();
};

void TestSerial::connectSendsCarriageReturns_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("arduino") << "Arduino1" << QByteArray("\r\r");
    QTest::newRow("scamp2") << "SCAMPPIC241" << QByteArray("\r");
    QTest::newRow("scamp2 console") << "SCAMPPIC24usingANSIConsole1" << QByteArray("\r\r");
    QTest::newRow("esp32") << "ESP32" << QByteArray("\r\r");
}

void TestSerial::connectSendsCarriageReturns()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    BoardSim board;
    AppFixture app;
    app.start();
    Korvex->findChild<QAction *>(type)->trigger();
    Session->ComPort1->setPort(board.path());
    QVERIFY(!Korvex->ComLed1->lit());
    Korvex->Connect1->trigger();
    QVERIFY2(app.asked.isEmpty(), app.asked.isEmpty() ? "" : qPrintable(app.asked.first().text));
    QVERIFY(Session->ComPort1->connected());
    QVERIFY(Korvex->ComLed1->lit());
    QCOMPARE(Korvex->panelText(6), QStringLiteral("COM Port Open"));
    QVERIFY(board.waitReceived(bytes));
    QCOMPARE(logLines().size(), 1);
    QVERIFY(matches(logLines()[0], "^COM port Connected at \\d\\d:\\d\\d:\\d\\d$"));
    // Connecting again: no second open, but logged and sent again.
    Korvex->Connect1->trigger();
    QVERIFY(board.waitReceived(bytes + bytes));
    QCOMPARE(logLines().size(), 2);
}

void TestSerial::disconnectLogsAlways()
{
    BoardSim board;
    AppFixture app;
    app.start();
    Korvex->Disconnect1->trigger(); // not connected: logged all the same
    Session->ComPort1->setPort(board.path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    Korvex->Disconnect1->trigger();
    QVERIFY(!Session->ComPort1->connected());
    QVERIFY(!Korvex->ComLed1->lit());
    QCOMPARE(Korvex->panelText(6), QStringLiteral("COM Port CLOSED"));
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY(matches(lines[0], "^\\d\\d:\\d\\d:\\d\\d COM port DISconnected$"));
    QVERIFY(matches(lines[2], "^\\d\\d:\\d\\d:\\d\\d COM port DISconnected$"));
}

void TestSerial::openFailures()
{
    AppFixture app;
    app.start();
    // First start: no port chosen yet.
    Korvex->Connect1->trigger();
    Session->ComPort1->setPort(QDir::current().absoluteFilePath(QStringLiteral("no-such-tty")));
    Korvex->Connect1->trigger();
    const QStringList errors = app.texts(Asker::Kind::Error);
    QCOMPARE(errors.size(), 2);
    for (const QString &e : errors) QVERIFY2(e.startsWith(QStringLiteral("Unable to open com port (Error: 2)")), qPrintable(e));
    QVERIFY(errors[0].contains(QStringLiteral("Serial-Setup")));
    QVERIFY(errors[1].contains(QStringLiteral("no-such-tty")));
    QVERIFY(logLines().isEmpty());
    QCOMPARE(Korvex->panelText(6), QStringLiteral("COM Port CLOSED"));
}

void TestSerial::boardPulledOut()
{
    auto *board = new BoardSim;
    AppFixture app;
    app.start();
    Session->ComPort1->setPort(board->path());
    Korvex->Connect1->trigger();
    QVERIFY(Session->ComPort1->connected());
    delete board; // the far end goes away
    // Before the port has noticed: a write fails loudly, it is not taken as sent.
    QString why;
    try {
        Session->ComPort1->writeStr("1 drop\r");
    } catch (const KorvexError &e) {
        why = e.message();
    }
    QVERIFY2(why.startsWith(QStringLiteral("Writing to the serial port")), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(!Session->ComPort1->connected(), 5000);
    QTest::qWait(300); // a port left open would report the error again and again
    QVERIFY(!Korvex->ComLed1->lit());
    QCOMPARE(Korvex->panelText(6), QStringLiteral("COM Port CLOSED"));
    const QList<QByteArray> lines = logLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(matches(lines[1], "^\\d\\d:\\d\\d:\\d\\d Warning: Had COMport problem - may hang up program - Restart Shell$"));
    QVERIFY(app.asked.isEmpty());
}

void TestSerial::setupStoresAlsoWhenCancelled()
{
    AppFixture app;
    app.start();
    TComPortSetup::setHook([](TComPortSetup &d) {
        d.PortCombo->setEditText(QStringLiteral("/dev/ttyUSB7")); // not applied: cancelled
        return int(QDialog::Rejected);
    });
    QVERIFY(!QFile::exists(Settings::comPortFileName()));
    Korvex->SerialSetup1->trigger();
    QCOMPARE(stored("Port"), QByteArray(""));
    QCOMPARE(stored("BaudRate"), QByteArray("9600"));
    QCOMPARE(stored("FlowControl"), QByteArray("Custom"));
    QCOMPARE(stored("CustomBaudRate"), QByteArray("<none>")); // only while the rate is Custom

    TComPortSetup::setHook([](TComPortSetup &d) {
        d.PortCombo->setEditText(QStringLiteral("ttyACM0"));
        d.BaudCombo->setCurrentText(QStringLiteral("38400"));
        d.StopBitsCombo->setCurrentText(QStringLiteral("2"));
        d.ParityCombo->setCurrentText(QStringLiteral("Even"));
        d.DataBitsCombo->setCurrentText(QStringLiteral("7"));
        d.FlowCombo->setCurrentText(QStringLiteral("None"));
        return int(QDialog::Accepted);
    });
    Korvex->SerialSetup1->trigger();
    QCOMPARE(stored("Port"), QByteArray("ttyACM0"));
    QCOMPARE(stored("BaudRate"), QByteArray("38400"));
    QCOMPARE(stored("Parity"), QByteArray("Even"));
    const QStringList panels{"  ttyACM0", "38400 Baud", "7 Databits", "Parity Even", "2 Stopbit(s)"};
    for (int i = 0; i < 5; ++i) QCOMPARE(Korvex->panelText(i), panels[i]);
    // The stored settings come back at the next start.
    app.restart();
    for (int i = 0; i < 5; ++i) QCOMPARE(Korvex->panelText(i), panels[i]);
}

void TestSerial::highRates_data()
{
    QTest::addColumn<QString>("rate");
    for (const char *r : {"230400", "460800", "921600"}) QTest::newRow(r) << QString::fromLatin1(r);
}

// The rates ESP32 boards use are named rates of their own: chosen in the dialog, stored by
// name, and back at the next start; the older names keep reading as before.
void TestSerial::highRates()
{
    QFETCH(QString, rate);
    AppFixture app;
    app.start();
    TComPortSetup::setHook([rate](TComPortSetup &d) {
        if (d.BaudCombo->findText(rate) < 0) return int(QDialog::Rejected);
        d.BaudCombo->setCurrentText(rate);
        return int(QDialog::Accepted);
    });
    Korvex->SerialSetup1->trigger();
    QVERIFY(app.asked.isEmpty()); // no custom-rate question
    QCOMPARE(stored("BaudRate"), rate.toLatin1());
    QCOMPARE(stored("CustomBaudRate"), QByteArray("<none>"));
    app.restart();
    QCOMPARE(Session->ComPort1->baudRate(), rate);
    QCOMPARE(Korvex->panelText(1), rate + QStringLiteral(" Baud"));
    PrivateProfile::writeString(Settings::comPortFileName(), kSection, "BaudRate", "57600");
    app.restart();
    QCOMPARE(Session->ComPort1->baudRate(), QStringLiteral("57600"));
}

void TestSerial::customRate()
{
    AppFixture app;
    app.start();
    TComPortSetup::setHook([](TComPortSetup &d) {
        d.BaudCombo->setCurrentText(QStringLiteral("Custom"));
        return int(QDialog::Accepted);
    });
    Asker::Answer typed;
    typed.text = QStringLiteral("921600");
    app.answers.push_back(typed);
    Korvex->SerialSetup1->trigger();
    QCOMPARE(app.asked.size(), 2);
    QCOMPARE(app.asked[0].caption, QStringLiteral("Select Custom Baudrate"));
    QCOMPARE(app.asked[0].text, QStringLiteral("Enter an integer (e.g. \"921600\")"));
    QCOMPARE(app.asked[0].proposal, QStringLiteral("115200")); // store 2 is empty
    QCOMPARE(app.asked[1].text, QStringLiteral("Baudrate selected:921600"));
    QCOMPARE(Korvex->panelText(1), QStringLiteral("921600 Baud"));
    QCOMPARE(stored("BaudRate"), QByteArray("Custom"));
    QCOMPARE(stored("CustomBaudRate"), QByteArray("921600"));

    // A rate that is no integer: error after the message, nothing stored, old rate kept.
    app.asked.clear();
    Asker::Answer bad;
    bad.text = QStringLiteral("12x");
    app.answers.push_back(bad);
    PrivateProfile::writeString(Settings::comPortFileName(), kSection, "CustomBaudRate", "1234");
    Korvex->SerialSetup1->trigger();
    QCOMPARE(app.texts(Asker::Kind::Message), QStringList{QStringLiteral("Baudrate selected:12x")});
    QCOMPARE(app.texts(Asker::Kind::Error).size(), 1);
    QCOMPARE(Session->ComPort1->customBaudRate(), 921600);
    QCOMPARE(Korvex->panelText(1), QStringLiteral("12x Baud"));
    QCOMPARE(stored("CustomBaudRate"), QByteArray("1234"));

    // Cancelled input box: the proposal is used as if typed.
    app.asked.clear();
    app.answers.push_back({false, {}, {}, {}});
    Korvex->SerialSetup1->trigger();
    QCOMPARE(Session->ComPort1->customBaudRate(), 115200);
    // Exit keeps store 2's old rate; closing stores the new one.
    Korvex->close();
    QCOMPARE(Settings::UserKeys().readString("Custom", "Baudrate", ""), QByteArray("115200"));
}

void TestSerial::bluetoothPicker()
{
    Settings::UserKeys().writeString("Bluetooth", "Index", "5");
    AppFixture app;
    app.start();
    QCOMPARE(tagOf(Korvex), 5);
    bool stayedOpen = false;
    QTimer::singleShot(100, [&] {
        stayedOpen = BlueTooth->isVisible();
        // Choosing the normal port runs Serial-Setup while the picker is on screen.
        TComPortSetup::setHook([&](TComPortSetup &) {
            stayedOpen = stayedOpen && BlueTooth->isVisible();
            return int(QDialog::Rejected);
        });
        BlueTooth->Buttons->button(0)->click();
    });
    Korvex->BlueTooth1->trigger(); // modal until the choice closes it
    QVERIFY(stayedOpen);
    QVERIFY(!BlueTooth->isVisible());
    QCOMPARE(tagOf(Korvex), 0);
    // Showing it chose entry 5 at once: port, panel and store followed.
    QCOMPARE(Session->ComPort1->port(), QStringLiteral("rfcomm4"));
    QCOMPARE(Korvex->panelText(0), QStringLiteral("  rfcomm4"));

    QTimer::singleShot(100, [&] { BlueTooth->Buttons->button(3)->click(); });
    Korvex->BlueTooth1->trigger();
    QCOMPARE(Session->ComPort1->port(), QStringLiteral("rfcomm2"));
    QCOMPARE(Korvex->panelText(0), QStringLiteral("rfcomm2"));
    QCOMPARE(tagOf(Korvex), 3);
    QCOMPARE(stored("Port"), QByteArray("rfcomm2"));
}

// Choosing the normal port in the picker opens the real Setup dialog (no hook): the picker
// is still on screen while the dialog's own event loop runs, and closes once it is done.
void TestSerial::pickerStaysUnderRealSetup()
{
    Settings::UserKeys().writeString("Bluetooth", "Index", "2");
    AppFixture app;
    app.start();
    struct Seen {
        bool setupShown = false;
        bool pickerShowing = false; // when the dialog's loop had run what was queued before it
        bool setupWasModal = false;
    } seen;
    // Once the Setup dialog is shown and its loop has run, look at the picker, then press
    // the dialog's Cancel button.
    class SetupWatch : public QObject {
    public:
        explicit SetupWatch(Seen &seen) : m_seen(seen) {}
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *setup = qobject_cast<TComPortSetup *>(o);
            if (setup && e->type() == QEvent::Show && !m_seen.setupShown) {
                m_seen.setupShown = true;
                QTimer::singleShot(0, setup, [this, setup] {
                    QVERIFY(QTest::qWaitForWindowExposed(setup));
                    m_seen.setupWasModal = QApplication::activeModalWidget() == setup;
                    m_seen.pickerShowing = BlueTooth->isVisible();
                    auto *box = setup->findChild<QDialogButtonBox *>();
                    QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                });
            }
            return false;
        }

    private:
        Seen &m_seen;
    } watch(seen);
    qApp->installEventFilter(&watch);
    bool closedAfter = false;
    QTimer::singleShot(0, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(BlueTooth));
        QTest::mouseClick(BlueTooth->Buttons->button(0), Qt::LeftButton);
        closedAfter = !BlueTooth->isVisible();
    });
    Korvex->BlueTooth1->trigger(); // modal until the choice closes it
    qApp->removeEventFilter(&watch);
    QVERIFY(seen.setupShown);
    QVERIFY(seen.setupWasModal);
    QVERIFY2(seen.pickerShowing, "the picker closed before the Setup dialog had run");
    QVERIFY(closedAfter);
    QVERIFY(!BlueTooth->isVisible());
    QCOMPARE(tagOf(Korvex), 0);
    QCOMPARE(BlueTooth->itemIndex(), 0);
}

QTEST_MAIN(TestSerial)
#include "tst_serial.moc"
