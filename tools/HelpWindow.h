#pragma once
// The help window (form object Form3).
#include "common/HideOnClose.h"

#include <QMainWindow>

class TForm3 : public HideOnClose<QMainWindow> {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
};

