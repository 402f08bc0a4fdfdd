#pragma once
// Secondary windows live for the whole run: closing one only hides it.
#include <QCloseEvent>

template <class Base>
class HideOnClose : public Base {
public:
    using Base::Base;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        this->hide();
        closed();
    }
    // Runs after the window was hidden by the user.
    virtual void closed() {}
};
