#include "app/WindowIcon.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace {

class LazyFileIconEngine : public QIconEngine
{
public:
    explicit LazyFileIconEngine(const QMap<int, QString> &files) : m_files(files) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int edge = pick(size);
        if (edge == 0) return QPixmap();
        QPixmap pm = picture(edge);
        if (pm.isNull()) return pm;
        if (pm.width() > size.width() || pm.height() > size.height())
            pm = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QStyleOption opt;
            opt.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &opt);
        }
        return pm;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        if (pm.isNull()) return;
        pm.setDevicePixelRatio(dpr);
        const QSize shown = pm.deviceIndependentSize().toSize();
        QRect target(QPoint(), shown);
        target.moveCenter(rect.center());
        painter->drawPixmap(target, pm);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int edge = pick(size);
        if (edge == 0) return QSize();
        const QSize own(edge, edge); // every file holds a square picture of its size
        return own.width() > size.width() || own.height() > size.height() ? own.scaled(size, Qt::KeepAspectRatio) : own;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int edge : m_files.keys())
            sizes.append(QSize(edge, edge));
        return sizes;
    }

    bool isNull() override { return m_files.isEmpty(); }
    QString key() const override { return QStringLiteral("LazyFileIconEngine"); }
    QIconEngine *clone() const override { return new LazyFileIconEngine(*this); }

private:
    // The smallest picture that fills `size`, else the largest there is.
    int pick(const QSize &size) const
    {
        if (m_files.isEmpty()) return 0;
        const int wanted = qMax(size.width(), size.height());
        const auto it = m_files.lowerBound(wanted);
        return it != m_files.end() ? it.key() : m_files.lastKey();
    }

    QPixmap picture(int edge)
    {
        auto it = m_pictures.find(edge);
        if (it == m_pictures.end()) it = m_pictures.insert(edge, QPixmap(m_files.value(edge)));
        return it.value();
    }

    QMap<int, QString> m_files;
    QHash<int, QPixmap> m_pictures;
};

}

QIcon lazyFileIcon(const QMap<int, QString> &files) { return QIcon(new LazyFileIconEngine(files)); }
