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
        if (!closing()) return;
        this->hide();
        closed();
    }
    // Runs before the window hides; false keeps it open (a file it had to write failed,
    // and what the user typed would otherwise be gone from sight).
    virtual bool closing() { return true; }
    // Runs after the window was hidden by the user.
    virtual void closed() {}
};
