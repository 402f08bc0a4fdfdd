#pragma once
// The web-links window (form object WEBlinks): twelve descriptions and web addresses,
// kept in "WEBlinks.txt" in the data folder (the built-in list while there is none).
// A button, or F1 to F12 in the window, opens its entry's address in the browser.
#include "common/HideOnClose.h"
#include "tools/WebLinksFile.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class TWEBlinks : public HideOnClose<QWidget> {
    Q_OBJECT
public:
    static constexpr int kEntries = WebLinksFile::kEntries;

    explicit TWEBlinks(QWidget *parent = nullptr);

    QLabel *Label1;
    QPushButton *Button[kEntries]; // Button1 .. Button12
    QLineEdit *EditT[kEntries];    // Edit1T .. Edit12T: the descriptions
    QLineEdit *Edit[kEntries];     // Edit1 .. Edit12: the addresses
    // The file's text as last read or written; the built-in list until then.
    QByteArray Memo1;

    QList<WebLinksFile::Entry> entries() const;

public slots:
    void FormShow();
    // Writes the file; false when it could not be written (the user was told).
    bool FormClose();
    void ButtonClick(int n);

signals:
    void logMessage(const QByteArray &message);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool closing() override { return FormClose(); }

private:
    // Places the rows' boxes for the window's width and the descriptions it holds.
    void layOutRows();
    QString m_path;
    bool m_unread = false; // the file exists but could not be read at the last showing
    QList<WebLinksFile::Entry> m_shown;
};
