#pragma once
// The serial port's "Setup" dialog: six lists in the group " Settings ".
#include "session/ComPort.h"

#include <QDialog>
#include <functional>

class QComboBox;

class TComPortSetup : public QDialog {
    Q_OBJECT
public:
    TComPortSetup(const SerialSettings &current, QWidget *parent = nullptr);
    // The six choices (and the rest of the current settings), for the port to take at once.
    SerialSettings chosen() const;
    int exec() override;

    QComboBox *PortCombo, *BaudCombo, *DataBitsCombo, *StopBitsCombo, *ParityCombo, *FlowCombo;

    // Tests answer the dialog here instead of on screen: the hook sets the lists and
    // returns QDialog::Accepted or Rejected.
    using Hook = std::function<int(TComPortSetup &)>;
    static void setHook(Hook hook);

private:
    void fitPortBox();
    // What QLineEdit keeps free on each side of its text, besides its text margins.
    static constexpr int kLineEditTextMargin = 2;
    SerialSettings m_current;
};
