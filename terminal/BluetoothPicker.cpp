#include "terminal/BluetoothPicker.h"

#include "common/Handler.h"
#include "session/ComPort.h"
#include "session/BoardSession.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

QString TBlueTooth::entryText(int index)
{
    if (index <= 0) return QStringLiteral("Use normal Serial/USB COM port!");
    return QStringLiteral("rfcomm%1").arg(index - 1);
}

TBlueTooth::TBlueTooth(BoardSession *session, QWidget *parent) : QDialog(parent), m_session(session)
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
    setItemIndex(m_portIndex);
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
    setItemIndex(m_portIndex);
    m_showing = false;
}

void TBlueTooth::requestClose()
{
    if (m_showing) return;
    m_closeRequested = true;
}

void TBlueTooth::RadioGroup1Click(int index)
{
    m_closeRequested = false;
    guarded([&] {
        TComPort *port = m_session->ComPort1;
        if (index <= 0) {
            emit portPanelText(QString());
            requestClose();
            emit serialSetupRequested();
            setItemIndex(0);
        } else {
            emit portPanelText(entryText(index));
            port->setPort(entryText(index));
            requestClose();
        }
        m_portIndex = itemIndex();
        emit portIndexChosen(m_portIndex);
        port->storeSettings();
    });
    // Closed once the choice has been handled, not before: Serial-Setup runs its own
    // event loop while the picker stays on screen, and anything queued to close the
    // picker would run inside that loop.
    if (m_closeRequested && isVisible()) done(QDialog::Accepted);
    m_closeRequested = false;
}
