#pragma once
// The web-links window (form object WEBlinks).
#include "common/HideOnClose.h"

#include <QWidget>

class TWEBlinks : public HideOnClose<QWidget> {
    Q_OBJECT
public:
    explicit TWEBlinks(QWidget *parent = nullptr);
};

