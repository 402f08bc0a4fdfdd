#pragma once
// The function-key macro window: eight buttons, eight macro texts.
#include "common/HideOnClose.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

class TFkeys : public HideOnClose<QWidget> {
    Q_OBJECT
public:
    explicit TFkeys(QWidget *parent = nullptr);

    QPushButton *Button[8]; // Button1 .. Button8
    QLineEdit *Edit[8];     // Edit1 .. Edit8
};

extern TFkeys *Fkeys;
