/*
 * Checks the folding of Unicode text to a small character set and the escaping of text for XML.
 * The rows of convert_data() feed convert(), which makes a new converter for each row, so no state
 * passes between them. The other slots look at the converter's table, at EscapeXML() alone, and at
 * appendEscaped(), which folds and escapes raw UTF-8 bytes in one pass.
 */
#include "CharMapConverter.h"

#include <QtTest>

class tst_CharMapConverter : public QObject
{
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
    void firstPairWins();
    void escapeXml();
    void appendEscapedUtf8();
};

void tst_CharMapConverter::convert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii unchanged") << QStringLiteral("Abc 123 &<>") << QStringLiteral("Abc 123 &<>");
    QTest::newRow("romanian comma below") << QStringLiteral("ȘșȚț") << QStringLiteral("SsTt");
    QTest::newRow("romanian cedilla") << QStringLiteral("ŞşŢţ") << QStringLiteral("SsTt");
    QTest::newRow("romanian vowels") << QStringLiteral("ĂăÂâÎî") << QStringLiteral("AaAaIi");
    QTest::newRow("euro sign") << QStringLiteral("5 €") << QStringLiteral("5 ?");
    QTest::newRow("no-break space") << QStringLiteral("a\u00A0b") << QStringLiteral("a b");
    QTest::newRow("ligatures") << QStringLiteral("ÆǼǢ œŒ ﬁﬂ") << QStringLiteral("AEAEAE oeoe fifl");
    QTest::newRow("dotless i, sharp s") << QStringLiteral("ıß") << QStringLiteral("is");
    QTest::newRow("long s folds to l") << QStringLiteral("\u017F") << QStringLiteral("l");
    QTest::newRow("nko zero folds to o") << QStringLiteral("\u07C0") << QStringLiteral("o");
    QTest::newRow("circled and full-width") << QStringLiteral("ⒶⓩＡｚ") << QStringLiteral("AzAz");
    QTest::newRow("stroke letters") << QStringLiteral("ĐđŁłØø") << QStringLiteral("DdLlOo");
    QTest::newRow("outside the table") << QStringLiteral("Ж中") << QStringLiteral("??");
    QTest::newRow("western vowels and consonants")
        << QStringLiteral("ÀÁÂÃÄÅàáâãäå ÈÉÊËèéêë ÌÍÏìíï ÒÓÔÕÖòóôõö ÙÚÛÜùúûü Ýýÿ Ññ Çç ĞğŠšŽž")
        << QStringLiteral("AAAAAAaaaaaa EEEEeeee IIIiii OOOOOooooo UUUUuuuu Yyy Nn Cc GgSsZz");
    // CR and LF each become a space, so "\r\n" gives two; tab and 0x7F stay, 0x01 and 0x1F become
    // "?". The literal is split after \x01 because the compiler would otherwise read the "d" as a
    // further hex digit.
    QTest::newRow("line breaks and control characters")
        << QStringLiteral("a\r\nb\tc\x01" "d\x1F\x7F") << QStringLiteral("a  b\tc?d?\x7F");
}

void tst_CharMapConverter::convert()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    TCharMapConverter c;
    QCOMPARE(c.Convert(text), expected);
}

void tst_CharMapConverter::firstPairWins()
{
    TCharMapConverter c;
    QSet<QByteArray> targets;
    for (const auto &p : c.pairs())
        targets.insert(p.second);
    // every target but "ss" (which lists no readable code point) is reachable
    QCOMPARE(targets.size(), 93);   // 96 entries: "O" and "o" twice, "ss" without code points
    QVERIFY(!targets.contains("ss"));
    // Must agree with the convert() rows: sharp s gives one "s", the euro sign "?".
    QCOMPARE(c.target(0x00DF), QByteArray("s"));
    QCOMPARE(c.target(0x20AC), QByteArray("?"));
}

void tst_CharMapConverter::escapeXml()
{
    QCOMPARE(EscapeXML(QStringLiteral("A & B <C>")), QStringLiteral("A &amp; B &lt;C&gt;"));
    // Apostrophes stay as they are, and an existing "&amp;" is escaped again, so text must pass
    // through only once.
    QCOMPARE(EscapeXML(QStringLiteral("\"x\" 'y' &amp;")), QStringLiteral("&quot;x&quot; 'y' &amp;amp;"));
}

void tst_CharMapConverter::appendEscapedUtf8()
{
    TCharMapConverter c;
    QByteArray out;
    // The last three "?" expected stand for \x0B, the three bytes of U+FFFE taken together, and
    // the lone lead byte 0xC3.
    const QByteArray in = QStringLiteral("Țară & <Ş> €\r\n\x0B\uFFFE").toUtf8() + QByteArray("\xC3", 1);   // cut sequence at the end
    c.appendEscaped(out, in.constData(), in.size());
    QCOMPARE(out, QByteArray("Tara &amp; &lt;S&gt; ?  ???"));
}

QTEST_GUILESS_MAIN(tst_CharMapConverter)
#include "tst_CharMapConverter.moc"
