// The program's icon: which picture each size gets, and that no file is read before a
// picture is asked for.
#include "app/WindowIcon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Each file's picture is one colour, so a pixel tells which file a picture came from.
QRgb colourOf(int edge) { return QColor::fromHsv((edge * 7) % 360, 255, 255).rgb(); }

void writePicture(const QString &path, int edge)
{
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(colourOf(edge));
    QVERIFY(image.save(path, "PNG"));
}
}

class TestWindowIcon : public QObject {
    Q_OBJECT
private slots:
    void pictureForSize_data();
    void pictureForSize();
    void filesReadOnlyWhenAsked();
    void noFiles();
};

void TestWindowIcon::pictureForSize_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("fromFile");
    QTest::addColumn<int>("edge");
    QTest::newRow("exact small") << 16 << 16 << 16;
    QTest::newRow("exact large") << 256 << 256 << 256;
    QTest::newRow("between: next larger, scaled down") << 40 << 48 << 40;
    QTest::newRow("below the smallest") << 8 << 16 << 8;
    QTest::newRow("above the largest: the largest as it is") << 512 << 256 << 256;
}

void TestWindowIcon::pictureForSize()
{
    QFETCH(int, asked);
    QFETCH(int, fromFile);
    QFETCH(int, edge);
    QTemporaryDir dir;
    QMap<int, QString> files;
    for (int e : {16, 32, 48, 256}) {
        files.insert(e, dir.filePath(QStringLiteral("icon-%1.png").arg(e)));
        writePicture(files.value(e), e);
    }
    const QIcon icon = lazyFileIcon(files);
    QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}}));
    QCOMPARE(icon.actualSize(QSize(asked, asked)), QSize(edge, edge));
    const QImage got = icon.pixmap(QSize(asked, asked)).toImage();
    QCOMPARE(got.size(), QSize(edge, edge));
    QCOMPARE(got.pixel(edge / 2, edge / 2), colourOf(fromFile));
}

void TestWindowIcon::filesReadOnlyWhenAsked()
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.png"));
    const QString large = dir.filePath(QStringLiteral("large.png"));
    // The files do not exist yet when the icon is made: it can only have read them later.
    const QIcon icon = lazyFileIcon({{16, small}, {64, large}});
    QVERIFY(!icon.isNull());
    writePicture(small, 16);
    writePicture(large, 64);
    QCOMPARE(icon.pixmap(QSize(64, 64)).toImage().pixel(10, 10), colourOf(64));
    // Once read, a picture is kept: a window asking again gets the same picture.
    writePicture(large, 16);
    QCOMPARE(icon.pixmap(QSize(64, 64)).toImage().pixel(10, 10), colourOf(64));
    QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixel(5, 5), colourOf(16));
}

void TestWindowIcon::noFiles()
{
    const QIcon icon = lazyFileIcon({});
    QVERIFY(icon.isNull());
    QVERIFY(icon.pixmap(QSize(32, 32)).isNull());
}

QTEST_MAIN(TestWindowIcon)
#include "tst_windowicon.moc"
