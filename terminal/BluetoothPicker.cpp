#include "terminal/BluetoothPicker.h"

#include "common/Handler.h"
#include "terminal/ComPort.h"
#include "terminal/MainWindow.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

QString TBlueTooth::entryText(int index)
{
    if (index <= 0) return QStringLiteral("Use normal Serial/USB COM port!");
    return QStringLiteral("rfcomm%1").arg(index - 1);
}

TBlueTooth::TBlueTooth(TKorvex *main, QWidget *parent) : QDialog(parent), m_main(main)
{
    setObjectName(QStringLiteral("BlueTooth"));
    setWindowTitle(QStringLiteral("BlueTooth"));
    resize(292, 492);
    RadioGroup1 = new QGroupBox(QStringLiteral("Use normal COMport or select a BT COM port:"));
    RadioGroup1->setAccessibleDescription(QStringLiteral("RadioGroup1"));
    auto *entries = new QVBoxLayout(RadioGroup1);
    Buttons = new QButtonGroup(this);
    for (int i = 0; i <= 15; ++i) {
        auto *b = new QRadioButton(entryText(i));
        Buttons->addButton(b, i);
        entries->addWidget(b);
    }
    Buttons->button(0)->setChecked(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    connect(Buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) RadioGroup1Click(id);
    });
    // At creation the main window's index is still 0.
    setItemIndex(m_main->bluetoothPortIndex());
}

int TBlueTooth::itemIndex() const { return Buttons->checkedId(); }

void TBlueTooth::setItemIndex(int index)
{
    if (QAbstractButton *b = Buttons->button(index)) b->setChecked(true);
}

void TBlueTooth::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A close request while the window is being shown has no effect: the picker stays open.
    m_showing = true;
    setItemIndex(m_main->bluetoothPortIndex());
    m_showing = false;
}

void TBlueTooth::requestClose()
{
    if (m_showing) return;
    // Closed after the handler has run, so that Serial-Setup opens while the picker is on screen.
    QTimer::singleShot(0, this, [this] { if (isVisible()) done(QDialog::Accepted); });
}

void TBlueTooth::RadioGroup1Click(int index)
{
    guarded([&] {
        TComPort *port = m_main->ComPort1;
        if (index <= 0) {
            m_main->setPanelText(0, QString());
            requestClose();
            m_main->SerialSetup1Click();
            setItemIndex(0);
        } else {
            m_main->setPanelText(0, entryText(index));
            port->setPort(entryText(index));
            requestClose();
        }
        m_main->setBluetoothPortIndex(itemIndex());
        port->storeSettings(QString::fromLatin1(TKorvex::ComPortRegistryPath));
    });
}
