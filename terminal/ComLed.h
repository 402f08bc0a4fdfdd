#pragma once
// The connection lamp: bright green while the bound serial port is open.
#include <QWidget>

class TComPort;

class TComLed : public QWidget {
    Q_OBJECT
public:
    explicit TComLed(TComPort *port, QWidget *parent = nullptr);
    bool lit() const { return m_lit; }
    QSize sizeHint() const override { return {25, 25}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void setLit(bool on);
    bool m_lit = false;
};
