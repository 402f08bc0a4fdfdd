#include "common/FunctionKeyPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

FunctionKeyPreview::FunctionKeyPreview(QWidget *window, int count, std::function<void(int)> pressed)
    : QObject(window), m_window(window), m_count(count), m_pressed(std::move(pressed))
{
    window->installEventFilter(this);
    for (QWidget *w : window->findChildren<QWidget *>()) w->installEventFilter(this);
}

bool FunctionKeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key < Qt::Key_F1 || key >= Qt::Key_F1 + m_count) return false;
    // A key the control leaves alone travels on to its parents: act on its first
    // arrival only, at the control that has the focus (or the window itself).
    QWidget *focus = QApplication::focusWidget();
    const bool first = focus && m_window->isAncestorOf(focus) ? watched == focus : watched == m_window;
    if (first) m_pressed(key - Qt::Key_F1);
    return false;
}
