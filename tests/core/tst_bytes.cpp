// Bytes and text through Windows-1252: every byte both ways, a table of characters, and
// the refusal of characters that no byte holds. The C library's own converter is the
// reference for the 251 bytes it knows; the five it leaves undefined are the control
// characters of the same number.
#include "common/Bytes.h"

#include <QtTest>

#include <cerrno>
#include <iconv.h>

namespace {

// What the C library makes of one Windows-1252 byte; false when it refuses the byte.
bool referenceChar(uchar byte, char32_t *c)
{
    iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
    if (cd == iconv_t(-1)) qFatal("iconv knows no WINDOWS-1252");
    char in[1] = {char(byte)};
    unsigned char out[4] = {0, 0, 0, 0};
    char *ip = in;
    char *op = reinterpret_cast<char *>(out);
    size_t il = 1, ol = 4;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || ol != 0) return false;
    *c = char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint(out[3]) << 24);
    return true;
}

QString ucs4(char32_t c) { return QString::fromUcs4(&c, 1); }

}

class TestBytes : public QObject {
    Q_OBJECT
private slots:
    void everyByte()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b) all += char(b);
        const QString text = bytesToText(all);
        QCOMPARE(text.size(), 256);
        int unused = 0;
        for (int b = 0; b < 256; ++b) {
            char32_t ref = 0;
            const char32_t got = text.at(b).unicode();
            if (!referenceChar(uchar(b), &ref)) {
                ++unused; // kept as the control character of the same number
                QCOMPARE(uint(got), uint(b));
            } else {
                QCOMPARE(uint(got), uint(ref));
            }
            QCOMPARE(byteOfChar(got), b);
            QCOMPARE(textToBytes(text.mid(b, 1), QString()), QByteArray(1, char(b)));
        }
        QCOMPARE(unused, 5);
        char32_t none = 0;
        for (uchar b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) QVERIFY(!referenceChar(b, &none));
        // The whole range back in one piece, and as the probe sees it.
        QCOMPARE(textToBytes(text, QString()), all);
        QCOMPARE(textToProbeBytes(text), all);
    }

    void characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("byte"); // -1: no byte holds it
        QTest::newRow("euro") << QStringLiteral("\u20AC") << 0x80;
        QTest::newRow("low quote") << QStringLiteral("\u201A") << 0x82;
        QTest::newRow("ellipsis") << QStringLiteral("\u2026") << 0x85;
        QTest::newRow("left single quote") << QStringLiteral("\u2018") << 0x91;
        QTest::newRow("right single quote") << QStringLiteral("\u2019") << 0x92;
        QTest::newRow("left double quote") << QStringLiteral("\u201C") << 0x93;
        QTest::newRow("right double quote") << QStringLiteral("\u201D") << 0x94;
        QTest::newRow("bullet") << QStringLiteral("\u2022") << 0x95;
        QTest::newRow("en dash") << QStringLiteral("\u2013") << 0x96;
        QTest::newRow("em dash") << QStringLiteral("\u2014") << 0x97;
        QTest::newRow("trade mark") << QStringLiteral("\u2122") << 0x99;
        QTest::newRow("Y diaeresis") << QStringLiteral("\u0178") << 0x9F;
        QTest::newRow("unused 0x81") << QStringLiteral("\u0081") << 0x81;
        QTest::newRow("unused 0x9D") << QStringLiteral("\u009D") << 0x9D;
        QTest::newRow("no-break space") << QStringLiteral("\u00A0") << 0xA0;
        QTest::newRow("a diaeresis") << QStringLiteral("\u00E4") << 0xE4;
        QTest::newRow("y diaeresis") << QStringLiteral("\u00FF") << 0xFF;
        QTest::newRow("ESC") << QStringLiteral("\x1b") << 0x1B;
        QTest::newRow("NUL") << QString(QChar(0)) << 0x00;
        // 0x80 is the euro sign, so the control character U+0080 has no byte.
        QTest::newRow("U+0080") << QStringLiteral("\u0080") << -1;
        QTest::newRow("U+009F") << QStringLiteral("\u009F") << -1;
        QTest::newRow("A macron") << QStringLiteral("\u0100") << -1;
        QTest::newRow("CJK") << QStringLiteral("\u4E2D") << -1;
        QTest::newRow("replacement character") << QStringLiteral("\uFFFD") << -1;
        QTest::newRow("emoji, two code units") << ucs4(0x1F600) << -1;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << -1;
    }
    void characters()
    {
        QFETCH(QString, text);
        QFETCH(int, byte);
        const Unmappable u = findUnmappable(text);
        if (byte >= 0) {
            QVERIFY(!u.found());
            QCOMPARE(textToBytes(text, QString()), QByteArray(1, char(byte)));
            QCOMPARE(bytesToText(QByteArray(1, char(byte))), text);
            return;
        }
        QVERIFY(u.found());
        QCOMPARE(u.index, 0);
        QCOMPARE(uint(u.character), text.size() == 2 ? QChar::surrogateToUcs4(text.at(0), text.at(1)) : uint(text.at(0).unicode()));
        QVERIFY_THROWS_EXCEPTION(UnmappableText, textToBytes(text, QString()));
        // For looking at only: one SUB per code unit, so that positions stay.
        QCOMPARE(textToProbeBytes(text), QByteArray(text.size(), '\x1a'));
    }

    // Where the refused character is, as the box names it.
    void refusal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("firstLine");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("character");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("lineText");
        const QString cjk = QStringLiteral("\u4E2D");
        QTest::newRow("first line") << QStringLiteral(".\" 5") + cjk + QStringLiteral(" ok\"") << 1 << 4 << 0x4E2Du << 1
                                    << QStringLiteral(".\" 5") + cjk + QStringLiteral(" ok\"");
        QTest::newRow("LF, CR LF and CR count one line each")
            << QStringLiteral("a\u20AC\nb\r\nc\rd ") + cjk + QStringLiteral("x\ne") << 1 << 10 << 0x4E2Du << 4
            << QStringLiteral("d ") + cjk + QStringLiteral("x");
        QTest::newRow("the control's line separators") << QStringLiteral("a\u2029b\u2028c") + ucs4(0x1F600) << 1 << 5
                                                       << 0x1F600u << 3 << QStringLiteral("c") + ucs4(0x1F600);
        QTest::newRow("a selection from line 10 on") << QStringLiteral("x\ny") + cjk << 10 << 3 << 0x4E2Du << 11
                                                     << QStringLiteral("y") + cjk;
        QTest::newRow("lines not counted") << QStringLiteral("ab") + cjk << 0 << 2 << 0x4E2Du << 0 << QStringLiteral("ab") + cjk;
        QTest::newRow("the first of two") << QStringLiteral("\u0100") + cjk << 1 << 0 << 0x100u << 1
                                          << QStringLiteral("\u0100") + cjk;
    }
    void refusal()
    {
        QFETCH(QString, text);
        QFETCH(int, firstLine);
        QFETCH(int, line);
        const Unmappable u = findUnmappable(text, firstLine);
        QVERIFY(u.found());
        QTEST(int(u.index), "index");
        QTEST(uint(u.character), "character");
        QCOMPARE(u.line, line);
        QTEST(u.lineText, "lineText");
        try {
            textToBytes(text, QStringLiteral("Nothing was sent to the board."), firstLine);
            QFAIL("not refused");
        } catch (const UnmappableText &e) {
            const QString m = e.message();
            QVERIFY2(m.contains(QStringLiteral("U+%1").arg(u.character, 4, 16, QLatin1Char('0')).toUpper()), qPrintable(m));
            QVERIFY2(m.contains(ucs4(u.character)), qPrintable(m));
            QCOMPARE(m.contains(QStringLiteral("in line %1").arg(line)), line > 0);
            QVERIFY2(m.contains(QStringLiteral("Nothing was sent to the board.")), qPrintable(m));
            QVERIFY2(m.contains(u.lineText), qPrintable(m));
        }
    }
};

QTEST_APPLESS_MAIN(TestBytes)
#include "tst_bytes.moc"
