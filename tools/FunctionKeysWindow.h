#pragma once
// The function-key macro window (form object Fkeys): eight buttons, eight macro texts.
// F1 to F8 released in the main window reach it through functionKeyReleased().
#include "common/HideOnClose.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class TKorvex;

class TFkeys : public HideOnClose<QWidget> {
    Q_OBJECT
public:
    explicit TFkeys(TKorvex *main, QWidget *parent = nullptr);

    QPushButton *Button[8]; // Button1 .. Button8
    QLineEdit *Edit[8];     // Edit1 .. Edit8

public slots:
    // F1 to F8 (n = 0..7) released in the main window while this window shows: an
    // empty command line sends macro n, otherwise its text becomes macro n.
    void functionKeyReleased(int n);

private:
    TKorvex *m_main;
};
