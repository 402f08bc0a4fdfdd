#pragma once
// The help window.
#include "common/HideOnClose.h"

#include <QMainWindow>

class TForm3 : public HideOnClose<QMainWindow> {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
};

extern TForm3 *Form3;
