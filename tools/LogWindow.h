#pragma once
// The log window (form object LOGform): time-stamped notes from all over the program,
// in memory only. The program entry connects the other windows' log signals to it.
#include <QByteArray>
#include <QMainWindow>

class QListWidget;
class QAction;

class TLOGform : public QMainWindow {
    Q_OBJECT
public:
    explicit TLOGform(QWidget *parent = nullptr);

    QList<QByteArray> lines() const;

    QListWidget *ListBox1;
    QAction *File1, *Exit2, *SaveLoginfile1, *ClearLogWindow1;

public slots:
    // Adds the caller's text as the new last line; the view does not move.
    void appendLine(const QByteArray &line);
    // Scrolls so that the last line is in view.
    void scrollToLast();
    // The source window's way of logging: time, one blank, message, then scroll to the end.
    void AddLogLine(const QByteArray &message);
    void Exit2Click();
    void SaveLoginfile1Click();
    void ClearLogWindow1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
};

