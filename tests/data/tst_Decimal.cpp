#include "Decimal.h"

#include <QtTest>

class tst_Decimal : public QObject
{
    Q_OBJECT
private slots:
    void parseAndPrint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::newRow("keeps scale") << "12.50" << "12.50";
        QTest::newRow("negative fraction") << "-0.05" << "-0.05";
        QTest::newRow("large") << "123456789012345678.99" << "123456789012345678.99";
        QTest::newRow("plus sign, spaces") << " +7 " << "7";
        QTest::newRow("leading point") << ".5" << "0.5";
    }
    void parseAndPrint()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        const auto d = Decimal::parse(text);
        QVERIFY(d.has_value());
        QCOMPARE(d->toString(), printed);
    }

    void rejects()
    {
        for (const char *bad : {"", "-", "1.2.3", "1e5", "abc", "NaN"})
            QVERIFY2(!Decimal::parse(QString::fromLatin1(bad)).has_value(), bad);
    }

    void arithmeticIsExact()
    {
        Decimal sum;
        for (int i = 0; i < 10; ++i)
            sum += *Decimal::parse(u"0.1");
        QCOMPARE(sum, Decimal(1));
        QCOMPARE((*Decimal::parse(u"19.99") * *Decimal::parse(u"3")).toString(), QStringLiteral("59.97"));
        QCOMPARE((*Decimal::parse(u"100") - *Decimal::parse(u"0.01")).toString(), QStringLiteral("99.99"));
        QCOMPARE(Decimal(10).dividedBy(Decimal(3), 2).toString(), QStringLiteral("3.33"));
        QVERIFY_THROWS_EXCEPTION(std::domain_error, Decimal(1).dividedBy(Decimal(), 2));
    }

    void roundsHalfAwayFromZero_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("up") << "2.345" << 2 << "2.35";
        QTest::newRow("negative") << "-2.345" << 2 << "-2.35";
        QTest::newRow("down") << "2.344" << 2 << "2.34";
        QTest::newRow("widen") << "2.3" << 3 << "2.300";
        QTest::newRow("to whole") << "0.5" << 0 << "1";
    }
    void roundsHalfAwayFromZero()
    {
        QFETCH(QString, value);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        QCOMPARE(Decimal::parse(value)->withScale(scale).toString(), expected);
    }

    void variantComparesAndConverts()
    {
        const QVariant a = QVariant::fromValue(*Decimal::parse(u"1.50"));
        const QVariant b = QVariant::fromValue(*Decimal::parse(u"1.5"));
        QCOMPARE(a, b);
        QCOMPARE(a.toString(), QStringLiteral("1.50"));
        QCOMPARE(a.toDouble(), 1.5);
    }
};

QTEST_GUILESS_MAIN(tst_Decimal)
#include "tst_Decimal.moc"
