#include "terminal/ComPortSetup.h"

#include "session/ComPort.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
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
    fitPortBox();
    // A path typed longer than the box scrolls; the tooltip always holds it whole.
    connect(PortCombo, &QComboBox::editTextChanged, this, [this](const QString &text) { PortCombo->setToolTip(text); });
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

void TComPortSetup::fitPortBox()
{
    // Wide enough for the longest of the listed names and the port now set, in the box's
    // own font: a full path such as /dev/serial/by-id/... shows whole. At most two thirds
    // of the screen; past that the text scrolls and the tooltip has it.
    const QFontMetrics fm = PortCombo->lineEdit()->fontMetrics();
    int text = fm.horizontalAdvance(PortCombo->currentText());
    for (int i = 0; i < PortCombo->count(); ++i) text = qMax(text, fm.horizontalAdvance(PortCombo->itemText(i)));
    // The line edit's frame and text margins, then the combo box's arrow and frame around it.
    const QMargins m = PortCombo->lineEdit()->textMargins();
    text += m.left() + m.right() + 2 * kLineEditTextMargin + 1; // + 1: the caret after the last character
    QStyleOptionComboBox option;
    option.initFrom(PortCombo);
    option.editable = true;
    option.frame = true;
    const int wanted = PortCombo->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                            QSize(text, fm.height()), PortCombo).width();
    int limit = wanted;
    if (const QScreen *screen = PortCombo->screen()) limit = screen->availableGeometry().width() * 2 / 3;
    PortCombo->setMinimumWidth(qMin(wanted, limit));
    PortCombo->setToolTip(PortCombo->currentText());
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
