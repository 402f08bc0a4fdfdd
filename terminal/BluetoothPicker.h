#pragma once
// The Bluetooth port picker (form object BlueTooth): the normal serial port, or one of
// the RFCOMM ports. It sets the session's port, and tells the main window (through its
// signals, connected by the program entry) the port panel's text and its BluetoothPortIndex.
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class BoardSession;

class TBlueTooth : public QDialog {
    Q_OBJECT
public:
    explicit TBlueTooth(BoardSession *session, QWidget *parent = nullptr);

    // BluetoothPortIndex as the main window keeps it: the entry checked when the picker shows.
    void setPortIndex(int index) { m_portIndex = index; }

    // Entry texts: index 0 the normal port, then rfcomm0 .. rfcomm14.
    static QString entryText(int index);
    int itemIndex() const;
    void setItemIndex(int index); // a change counts as a choice

    QGroupBox *RadioGroup1;
    QButtonGroup *Buttons;

public slots:
    void RadioGroup1Click(int index);

signals:
    // The main window's port panel shows this text.
    void portPanelText(const QString &text);
    // The normal port was chosen: Serial-Setup runs (before this signal returns).
    void serialSetupRequested();
    // The entry now in use.
    void portIndexChosen(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void requestClose();
    BoardSession *m_session;
    int m_portIndex = 0;
    bool m_showing = false;
    bool m_closeRequested = false; // by the choice being handled
};

