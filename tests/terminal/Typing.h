#pragma once
// Typing as a person does: keys, also those of characters beyond ASCII as a keyboard
// layout with them sends them, and text that an input method commits (CJK input).
#include <QApplication>
#include <QInputMethodEvent>
#include <QtTest>

inline void typeKeys(QWidget *w, const QString &text)
{
    w->setFocus();
    for (const QChar c : text) {
        if (c.unicode() < 0x80) QTest::keyClick(w, char(c.unicode()));
        else QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline void commitText(QWidget *w, const QString &text)
{
    w->setFocus();
    QInputMethodEvent im;
    im.setCommitString(text);
    QApplication::sendEvent(w, &im);
}
