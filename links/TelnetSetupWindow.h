#pragma once
// The Telnet setup window (form object TELNET).
#include "common/HideOnClose.h"

#include <QWidget>

class TTELNET : public HideOnClose<QWidget> {
    Q_OBJECT
public:
    explicit TTELNET(QWidget *parent = nullptr);
};

