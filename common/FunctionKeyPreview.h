#pragma once
// Key preview for a window's function keys: F1 to Fn pressed anywhere in the window
// reach the window before the focused control, whatever that control does with them,
// and then go on to the control. Modifier keys are not looked at.
#include <QObject>
#include <functional>

class QWidget;

class FunctionKeyPreview : public QObject {
public:
    // pressed(i) runs for F(i + 1), i = 0 .. count - 1. Watches window and the child
    // widgets it holds now.
    FunctionKeyPreview(QWidget *window, int count, std::function<void(int)> pressed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    int m_count;
    std::function<void(int)> m_pressed;
};
