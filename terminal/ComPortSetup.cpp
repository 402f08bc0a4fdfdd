#include "terminal/ComPortSetup.h"

#include "session/ComPort.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace {
TComPortSetup::Hook &hook()
{
    static TComPortSetup::Hook h;
    return h;
}

QComboBox *list(const QStringList &names, const QString &current, const char *accessible)
{
    auto *c = new QComboBox;
    c->addItems(names);
    c->setCurrentIndex(qMax(0, names.indexOf(current)));
    c->setAccessibleName(QString::fromLatin1(accessible));
    return c;
}
}

void TComPortSetup::setHook(Hook h) { hook() = std::move(h); }

TComPortSetup::TComPortSetup(const SerialSettings &current, QWidget *parent) : QDialog(parent), m_current(current)
{
    setWindowTitle(QStringLiteral("Setup"));
    setModal(true);

    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) ports << info.portName();
    ports.sort();
    PortCombo = new QComboBox;
    PortCombo->setEditable(true); // a full path such as /dev/pts/7 can be typed
    PortCombo->addItems(ports);
    PortCombo->setEditText(current.port);
    PortCombo->setAccessibleName(QStringLiteral("Port"));
    BaudCombo = list(TComPort::baudRateNames(), current.baudRate, "Baud rate");
    DataBitsCombo = list(TComPort::dataBitsNames(), current.dataBits, "Data bits");
    StopBitsCombo = list(TComPort::stopBitsNames(), current.stopBits, "Stop bits");
    ParityCombo = list(TComPort::parityNames(), current.parity, "Parity");
    FlowCombo = list(TComPort::flowControlNames(), current.flowControl, "Flow control");

    auto *group = new QGroupBox(QStringLiteral(" Settings "));
    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("Port"), PortCombo);
    form->addRow(QStringLiteral("Baud rate"), BaudCombo);
    form->addRow(QStringLiteral("Data bits"), DataBitsCombo);
    form->addRow(QStringLiteral("Stop bits"), StopBitsCombo);
    form->addRow(QStringLiteral("Parity"), ParityCombo);
    form->addRow(QStringLiteral("Flow control"), FlowCombo);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

int TComPortSetup::exec()
{
    if (hook()) return hook()(*this);
    return QDialog::exec();
}

SerialSettings TComPortSetup::chosen() const
{
    SerialSettings s = m_current;
    s.port = PortCombo->currentText().trimmed();
    s.baudRate = BaudCombo->currentText();
    s.dataBits = DataBitsCombo->currentText();
    s.stopBits = StopBitsCombo->currentText();
    s.parity = ParityCombo->currentText();
    s.flowControl = FlowCombo->currentText();
    return s;
}
