// The demo's settings step (scripts/demo-settings.sh) run on the settings an earlier demo
// run left: the terminal then starts with this run's board as its port and the processor
// type of the board's flavour, and keeps the rest of what it had stored.
#include "../terminal/AppFixture.h"

#include "session/ComPort.h"
#include "platform/SettingsStore.h"

#include <QFrame>
#include <QProcess>
#include <QtTest>

namespace {
const char *const kTypeKeys[] = {"Arduino", "Scamp2", "Scamp2andANSIconsole", "ESP32forth"};

// Runs the settings step as the demo does; its exit status.
int runStep(const QString &flavour, const QString &link)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(qEnvironmentVariable("KORVEX_SOURCE") + QStringLiteral("/scripts/demo-settings.sh"),
            {Paths::configDir(), flavour, link});
    if (!p.waitForFinished(20000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The processor type stored: the key of the last item set, as the main window reads them.
QByteArray storedType()
{
    const Settings::UserKeys keys;
    QByteArray type;
    for (const char *k : kTypeKeys)
        if (keys.readBool("MCUtype", k, qstrcmp(k, "Arduino") == 0)) type = k;
    return type;
}
}

class TestDemoSettings : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void typeOfTheFlavour_data();
    void typeOfTheFlavour();
    void samePortKept();
    void unknownFlavour();
};

void TestDemoSettings::typeOfTheFlavour_data()
{
    QTest::addColumn<QByteArray>("earlier"); // the type an earlier run left stored, empty for none
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("first run") << QByteArray() << "esp32" << QByteArray("ESP32forth");
    QTest::newRow("FlashForth after an ESP32 run") << QByteArray("ESP32forth") << "arduino" << QByteArray("Arduino");
    QTest::newRow("ESP32 after a FlashForth run") << QByteArray("Arduino") << "esp32" << QByteArray("ESP32forth");
    QTest::newRow("SCAMP2 after an ESP32 run") << QByteArray("ESP32forth") << "scamp2" << QByteArray("Scamp2");
    // The same board watched in the console: that choice of the user stays.
    QTest::newRow("SCAMP2 with its console kept") << QByteArray("Scamp2andANSIconsole") << "scamp2"
                                                  << QByteArray("Scamp2andANSIconsole");
    QTest::newRow("FlashForth after the SCAMP2 console") << QByteArray("Scamp2andANSIconsole") << "arduino"
                                                         << QByteArray("Arduino");
}

void TestDemoSettings::typeOfTheFlavour()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QString, flavour);
    QFETCH(QByteArray, type);
    const QString link = QDir::current().absoluteFilePath(QStringLiteral("demo/board"));
    if (!earlier.isEmpty()) {
        // What an earlier run left: another port, the type, and a setting of its own.
        TComPort port;
        port.setAll(QStringLiteral("/dev/ttyUSB3"), QStringLiteral("38400"), QStringLiteral("8"), QStringLiteral("1"),
                    QStringLiteral("None"), QStringLiteral("None"));
        port.storeSettings(QString::fromLatin1(TComPort::kRegistryPath));
        Settings::UserKeys keys;
        for (const char *k : kTypeKeys) keys.writeBool("MCUtype", k, earlier == k);
        keys.writeInteger("Bluetooth", "Index", 4);
    }
    QCOMPARE(runStep(flavour, link), 0);
    QCOMPARE(storedType(), type);
    if (!earlier.isEmpty()) QCOMPARE(Settings::UserKeys().readInteger("Bluetooth", "Index", 0), 4);
    if (type == "Scamp2andANSIconsole") return; // starting with it would open the console program
    // The terminal as the demo starts it.
    AppFixture app;
    app.start();
    QCOMPARE(Session->ComPort1->port(), link);
    QAction *item = type == "Arduino" ? Korvex->Arduino1 : type == "Scamp2" ? Korvex->SCAMPPIC241 : Korvex->ESP32;
    QVERIFY(item->isChecked());
    QCOMPARE(Korvex->Panel2->isVisible(), type == "ESP32forth"); // the command line of ESP32Forth
}

// The port settings the user made for the demo's board stay from run to run.
void TestDemoSettings::samePortKept()
{
    const QString link = QDir::current().absoluteFilePath(QStringLiteral("demo/board"));
    QCOMPARE(runStep(QStringLiteral("arduino"), link), 0);
    {
        TComPort port;
        port.loadSettings(QString::fromLatin1(TComPort::kRegistryPath));
        QCOMPARE(port.port(), link);
        port.setAll(link, QStringLiteral("38400"), QStringLiteral("8"), QStringLiteral("2"), QStringLiteral("None"),
                    QStringLiteral("None"));
        port.storeSettings(QString::fromLatin1(TComPort::kRegistryPath));
    }
    QCOMPARE(runStep(QStringLiteral("esp32"), link), 0);
    TComPort port;
    port.loadSettings(QString::fromLatin1(TComPort::kRegistryPath));
    QCOMPARE(port.port(), link);
    QCOMPARE(port.baudRate(), QStringLiteral("38400"));
    QCOMPARE(port.stopBits(), QStringLiteral("2"));
    QCOMPARE(storedType(), QByteArray("ESP32forth"));
}

void TestDemoSettings::unknownFlavour()
{
    QCOMPARE(runStep(QStringLiteral("pic"), QStringLiteral("/tmp/none")), 2);
    QVERIFY(!QFile::exists(Settings::userKeysFileName()));
}

QTEST_MAIN(TestDemoSettings)
#include "tst_demosettings.moc"
