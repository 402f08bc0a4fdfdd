#pragma once
// The function-key macro window (form object Fkeys): eight buttons, eight macro texts,
// kept in "F1.txt" to "F8.txt" in the data folder. A macro goes to the board with a CR,
// over the serial port and, while connected, over Telnet. F1 to F8 released in the main
// window reach it through functionKeyReleased().
#include "common/HideOnClose.h"
#include "tools/MacroFiles.h"

#include <QByteArray>
#include <QWidget>

class QLineEdit;
class QPushButton;
class BoardSession;

class TFkeys : public HideOnClose<QWidget> {
    Q_OBJECT
public:
    explicit TFkeys(BoardSession *session, QWidget *parent = nullptr);

    QPushButton *Button[MacroFiles::kSlots]; // Button1 .. Button8
    QLineEdit *Edit[MacroFiles::kSlots];     // Edit1 .. Edit8

    // Macro n (0..7) as it would be sent, without its CR.
    QByteArray macro(int n) const;

public slots:
    // F1 to F8 (n = 0..7) released in the main window while this window shows: an
    // empty command line sends macro n, otherwise its text becomes macro n.
    void functionKeyReleased(int n, const QString &commandLine = QString());
    void FormCreate();
    // Writes the eight files; false when one could not be written (the user was told).
    bool FormClose();
    void ButtonClick(int n);

signals:
    // The command line's text became a macro: the main window empties its command line.
    void commandLineTaken();
    // A note for the log window (the time is put before it there).
    void logMessage(const QByteArray &message);

protected:
    bool closing() override { return FormClose(); }

private:
    void tell(const QStringList &problems);

    BoardSession *m_session;
    MacroFiles::Store m_files;
};
