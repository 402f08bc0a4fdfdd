#pragma once
// The Bluetooth port picker (form object BlueTooth): the normal serial port, or one of
// the RFCOMM ports. It sets the main window's port and BluetoothPortIndex.
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class TKorvex;

class TBlueTooth : public QDialog {
    Q_OBJECT
public:
    explicit TBlueTooth(TKorvex *main, QWidget *parent = nullptr);

    // Entry texts: index 0 the normal port, then rfcomm0 .. rfcomm14.
    static QString entryText(int index);
    int itemIndex() const;
    void setItemIndex(int index); // a change counts as a choice

    QGroupBox *RadioGroup1;
    QButtonGroup *Buttons;

public slots:
    void RadioGroup1Click(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void requestClose();
    TKorvex *m_main;
    bool m_showing = false;
    bool m_closeRequested = false; // by the choice being handled
};

