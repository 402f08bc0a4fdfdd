// Window placement: the rule that keeps a frame on the screens, and the main and source
// windows restored from stored values, absurd ones included, on the test's own screen.
#include "AppFixture.h"

#include "source/SourceWindow.h"
#include "terminal/ScreenFit.h"
#include "platform/SettingsStore.h"

#include <QMenuBar>
#include <QScreen>
#include <limits>

Q_DECLARE_METATYPE(StoredFrame)

namespace {
constexpr qint64 kMin = std::numeric_limits<int>::min();
constexpr qint64 kMax = std::numeric_limits<int>::max();
const QRect kScreen(0, 0, 1400, 1000);
const QRect kRight(1400, 0, 1920, 1080);        // a second, larger screen to the right
const QRect kWithPanel(0, 30, 1400, 970);       // the first screen less a panel along its top
}

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void init() { AppFixture::wipeSettings(); }
    void fit_data();
    void fit();
    void centre_data();
    void centre();
    void restoredOnScreen_data();
    void restoredOnScreen();
};

void TestPlacement::fit_data()
{
    QTest::addColumn<StoredFrame>("frame");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<int>("primary");
    QTest::addColumn<QRect>("expected");
    const QList<QRect> one{kScreen};
    const QList<QRect> two{kScreen, kRight};
    QTest::newRow("inside: unchanged") << StoredFrame{4, 5, 800, 400} << one << 0 << QRect(4, 5, 800, 400);
    QTest::newRow("past the right edge: moved back") << StoredFrame{300, 300, 1202, 525} << one << 0
                                                     << QRect(198, 300, 1202, 525);
    QTest::newRow("past the bottom: moved up") << StoredFrame{200, 700, 930, 505} << one << 0 << QRect(200, 495, 930, 505);
    QTest::newRow("larger than the screen: shrunk") << StoredFrame{-50, -20, 3000, 2000} << one << 0 << kScreen;
    QTest::newRow("title bar above the top: moved down") << StoredFrame{10, -15, 500, 300} << one << 0
                                                         << QRect(10, 0, 500, 300);
    QTest::newRow("off every screen: to the primary") << StoredFrame{5000, 3000, 600, 400} << two << 1
                                                      << QRect(3320 - 600, 1080 - 400, 600, 400);
    QTest::newRow("most of it on the second screen") << StoredFrame{1300, 100, 800, 600} << two << 0
                                                     << QRect(1400, 100, 800, 600);
    QTest::newRow("the larger part decides") << StoredFrame{1399, 100, 800, 600} << two << 0
                                             << QRect(1400, 100, 800, 600);
    QTest::newRow("a sliver on a screen is on it") << StoredFrame{-790, -590, 800, 600} << two << 1
                                                   << QRect(0, 0, 800, 600);
    QTest::newRow("the available area, not the screen") << StoredFrame{100, 0, 800, 1000} << QList<QRect>{kWithPanel} << 0
                                                        << QRect(100, 30, 800, 970);
    QTest::newRow("the lowest values the keys can hold") << StoredFrame{kMin, kMin, 1200, 500} << one << 0
                                                         << QRect(0, 0, 1200, 500);
    QTest::newRow("the highest values the keys can hold") << StoredFrame{kMax, kMax, kMax, kMax} << one << 0 << kScreen;
    QTest::newRow("far left, as wide as can be") << StoredFrame{kMin, 10, kMax, 300} << two << 0 << QRect(0, 10, 1400, 300);
    QTest::newRow("no size: one pixel") << StoredFrame{10, 10, 0, kMin} << one << 0 << QRect(10, 10, 1, 1);
    QTest::newRow("no screens: only clamped") << StoredFrame{4, 5, 800, 400} << QList<QRect>{} << 0 << QRect(4, 5, 800, 400);
}

void TestPlacement::fit()
{
    QFETCH(StoredFrame, frame);
    QFETCH(QList<QRect>, areas);
    QFETCH(int, primary);
    QTEST(fitFrameOnScreens(frame, areas, primary), "expected");
}

void TestPlacement::centre_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("log window") << QSize(930, 505) << kScreen << QRect(235, 247, 930, 505);
    QTest::newRow("below a panel") << QSize(400, 300) << kWithPanel << QRect(500, 365, 400, 300);
    QTest::newRow("larger than the area") << QSize(1600, 1200) << kWithPanel << kWithPanel;
}

void TestPlacement::centre()
{
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    QTEST(centreFrameIn(size, area), "expected");
}

// The user keys hold text: anything may stand there, also values far off the screen.
void TestPlacement::restoredOnScreen_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArrayList>("stored"); // Left, Top, Width, Height; empty: not stored
    QTest::addColumn<QPoint>("corner");         // of the frame; (-1, -1): anywhere on the screen
    QTest::addColumn<QSize>("size");            // inside the frame; empty: any that fits
    QTest::newRow("main: as stored") << QByteArray("Window") << QByteArrayList{"4", "5", "900", "400"}
                                     << QPoint(4, 5) << QSize(900, 400);
    QTest::newRow("main: lowest values") << QByteArray("Window")
                                         << QByteArrayList{"-2147483648", "-2147483648", "1200", "500"}
                                         << QPoint(0, 0) << QSize(1200, 500);
    QTest::newRow("main: highest values") << QByteArray("Window")
                                          << QByteArrayList{"2147483647", "2147483647", "2147483647", "2147483647"}
                                          << QPoint(-1, -1) << QSize();
    QTest::newRow("main: no size at all") << QByteArray("Window")
                                          << QByteArrayList{"-2147483648", "300", "-2147483648", "0"}
                                          << QPoint(0, 300) << QSize(1200, 500);
    QTest::newRow("main: larger than the screen") << QByteArray("Window") << QByteArrayList{"100", "100", "5000", "3000"}
                                                  << QPoint(-1, -1) << QSize();
    QTest::newRow("source: as stored") << QByteArray("Source") << QByteArrayList{"120", "90", "800", "420"}
                                       << QPoint(120, 90) << QSize(800, 420);
    QTest::newRow("source: far off") << QByteArray("Source")
                                     << QByteArrayList{"-2147483648", "2147483647", "950", "500"}
                                     << QPoint(-1, -1) << QSize(950, 500);
}

void TestPlacement::restoredOnScreen()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArrayList, stored);
    QFETCH(QPoint, corner);
    QFETCH(QSize, size);
    Settings::UserKeys keys;
    const char *names[] = {"Left", "Top", "Width", "Height"};
    for (int i = 0; i < 4; ++i) keys.writeString(section, names[i], stored[i]);
    AppFixture app;
    app.start();
    QWidget *window = Korvex;
    if (section == "Source") {
        SourceFile->show();
        QVERIFY(QTest::qWaitForWindowExposed(SourceFile));
        window = SourceFile;
    }
    const QRect screen = window->screen()->availableGeometry();
    QVERIFY2(screen.contains(window->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                      .arg(window->frameGeometry().x())
                                                                      .arg(window->frameGeometry().y())
                                                                      .arg(window->frameGeometry().width())
                                                                      .arg(window->frameGeometry().height())));
    if (corner != QPoint(-1, -1)) QCOMPARE(window->frameGeometry().topLeft(), corner);
    // Without a stored width the main window is 1200 wide, or its menu bar's width when that needs more.
    if (!size.isEmpty() && window == Korvex && stored[2].toLongLong() <= 0)
        size.setWidth(qMax(1200, Korvex->menuBar()->sizeHint().width()));
    if (!size.isEmpty()) QCOMPARE(window->size(), size);
    // What is stored at close is what came back on the screen.
    const QRect shown(window->frameGeometry().topLeft(), window->size());
    window->close();
    QCOMPARE(keys.readInteger(section, "Left", -1), shown.x());
    QCOMPARE(keys.readInteger(section, "Top", -1), shown.y());
    QCOMPARE(keys.readInteger(section, "Width", -1), shown.width());
    QCOMPARE(keys.readInteger(section, "Height", -1), shown.height());
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
