/*
 * Pins down the number type used for amounts: exact arithmetic, a scale that is kept and printed,
 * rounding half away from zero and a limit of 38 digits. Parsing can fail in two ways: text that
 * is not a number gives an empty optional, while a number with too many digits throws
 * EQirException. Results are mostly compared as printed text, because equality looks at the value
 * alone and would not notice a wrong scale.
 */
#include "Decimal.h"
#include "QirException.h"

#include <QtTest>
#include <cmath>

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
        // These must come back empty and not throw. Exponents are refused as well, so 1e5 is not
        // read as 100000.
        for (const char *bad : {"", "-", "1.2.3", "1e5", "abc", "NaN"})
            QVERIFY2(!Decimal::parse(QString::fromLatin1(bad)).has_value(), bad);
    }

    void arithmeticIsExact()
    {
        Decimal sum;
        // With doubles, ten additions of 0.1 give 0.9999999999999999. The exact sum has one
        // decimal and still equals the whole number 1.
        for (int i = 0; i < 10; ++i)
            sum += *Decimal::parse(u"0.1");
        QCOMPARE(sum, Decimal(1));
        QCOMPARE((*Decimal::parse(u"19.99") * *Decimal::parse(u"3")).toString(), QStringLiteral("59.97"));
        QCOMPARE((*Decimal::parse(u"100") - *Decimal::parse(u"0.01")).toString(), QStringLiteral("99.99"));
        QCOMPARE(Decimal(10).dividedBy(Decimal(3), 2).toString(), QStringLiteral("3.33"));
        // A default Decimal is zero, and dividing by it throws std::domain_error, not
        // EQirException.
        QVERIFY_THROWS_EXCEPTION(std::domain_error, Decimal(1).dividedBy(Decimal(), 2));
    }

    void productScaleIsTheSumOfScales_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("product");
        // One decimal and two decimals make three: 15 times 25 is 375, printed as 0.375.
        QTest::newRow("fractions") << "1.5" << "0.25" << "0.375";
        QTest::newRow("negative") << "-1.5" << "0.25" << "-0.375";
        QTest::newRow("amount by rate") << "1234.56" << "4.9751" << "6142.059456";
        // Both factors have 30 decimals, so the full product would need 60 of them and far more
        // than 38 digits. All of them are zeros, so they can go without changing the value.
        QTest::newRow("trailing zeros dropped only to fit") << "1.000000000000000000000000000000"
                                                           << "2.000000000000000000000000000000" << "2";
        // Nineteen nines followed by nineteen zeros fill the 38 digits exactly, so this must still
        // be accepted.
        QTest::newRow("38 digits") << "9999999999999999999" << "10000000000000000000"
                                   << "99999999999999999990000000000000000000";
    }
    void productScaleIsTheSumOfScales()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, product);
        QCOMPARE((*Decimal::parse(a) * *Decimal::parse(b)).toString(), product);
    }

    // Past 38 digits a value would wrap round to a wrong amount: refused with a message instead.
    void moreThan38DigitsAreRefused()
    {
        const QString nines38(38, QLatin1Char('9'));
        QCOMPARE(Decimal::parse(nines38)->toString(), nines38);
        QCOMPARE(Decimal::parse(QStringLiteral("-") + nines38)->toString(), QStringLiteral("-") + nines38);
        const Decimal big = *Decimal::parse(nines38);
        const Decimal tenTo20 = *Decimal::parse(u"100000000000000000000");
        // The cases are stored as functions so that each runs inside the try below and its index
        // can be reported. The limit counts decimals too: 38 nines at scale 2 would need 40
        // digits, and dividing them by 0.01 adds two more whole digits. In the raw text case the
        // length 40 covers the minus sign, the 1 and the 38 nines.
        const QList<std::function<Decimal()>> overflows = {
            [&] { return *Decimal::parse(QStringLiteral("1") + nines38); },
            [&] { return *Decimal::parse(QByteArray("-1" + nines38.toLatin1()).constData(), 40); },
            [&] { return *Decimal::parse(nines38 + QStringLiteral(".9")); },   // rounds up to 39 digits
            [&] { return tenTo20 * tenTo20; },
            [&] { return big * Decimal(-2); },
            [&] { return big + Decimal(1); },
            [&] { return -big - Decimal(1); },
            [&] { return big.withScale(2); },
            [&] { return big.dividedBy(*Decimal::parse(u"0.01"), 0); },
        };
        for (qsizetype i = 0; i < overflows.size(); ++i) {
            try {
                // Reaching the line after this means that a value came out, which fails the test
                // and shows it.
                const Decimal d = overflows[i]();
                QFAIL(qPrintable(QStringLiteral("case %1 gave %2").arg(i).arg(d.toString())));
            } catch (const EQirException &e) {
                QVERIFY2(e.message().contains(QLatin1String("38 de cifre")), qPrintable(e.message()));
            }
        }
        try {
            Decimal::parse(QStringLiteral("1234567890123456789012345678901234567890"));
            QFAIL("accepted");
        } catch (const EQirException &e) {
            // The message quotes the refused number in full.
            QCOMPARE(e.message(), QStringLiteral("Numarul 1234567890123456789012345678901234567890 are mai mult de 38 de cifre."));
        }
        // Decimals that do not fit are rounded away, the whole part never is.
        QCOMPARE(Decimal::parse(u"0.1234567890123456789012345678905")->toString(),
                 QStringLiteral("0.123456789012345678901234567891"));
        // Here 11 whole digits and 28 decimals make 39, so one decimal is rounded off and the
        // ending 5678 becomes 568. The value before it has only 31 decimals and no whole digits to
        // speak of, yet it is cut to 30, so decimals have a limit of their own.
        QCOMPARE(Decimal::parse(u"12345678901.1234567890123456789012345678")->toString(),
                 QStringLiteral("12345678901.123456789012345678901234568"));
        // Comparing values of very different scales needs no room beyond 38 digits.
        QVERIFY(big > *Decimal::parse(u"0.000000000000000000000000000001"));
        QVERIFY(-big < *Decimal::parse(u"-0.5"));
        QVERIFY(*Decimal::parse(u"1.000000000000000000000000000001") > Decimal(1));
        QCOMPARE(*Decimal::parse(u"12.50"), *Decimal::parse(u"12.5"));
    }

    // The negative row tells this rule apart from rounding half up, which would turn -2.345 into
    // -2.34. A larger scale only adds zeros.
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

    // A double comes in as written, however large; what is no number is refused, never wrapped.
    void fromDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("amount") << 12.5 << 2 << "12.50";
        QTest::newRow("negative, rounded") << -2.345 << 2 << "-2.35";
        // As a double this sum is 0.30000000000000004; rounding to six decimals removes the tail.
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << 6 << "0.300000";
        // At scale 6 this is 9.3e18 units, just over what a signed 64-bit integer holds, so a
        // conversion through one would overflow.
        QTest::newRow("9.3e12 at scale 6") << 9.3e12 << 6 << "9300000000000.000000";
        QTest::newRow("1e20 at scale 2") << 1e20 << 2 << "100000000000000000000.00";
        // A value too small for the scale becomes zero and is not an error.
        QTest::newRow("tiny") << 1e-9 << 6 << "0.000000";
    }
    void fromDouble()
    {
        QFETCH(double, value);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        QCOMPARE(Decimal::fromDouble(value, scale).toString(), expected);
    }

    void fromDoubleRefusesWhatIsNoAmount()
    {
        // NaN and both infinities have no decimal form, and 1e40 has 41 digits before any decimals
        // are added.
        for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e40})
            QVERIFY_THROWS_EXCEPTION(EQirException, Decimal::fromDouble(bad, 6));
    }

    void variantComparesAndConverts()
    {
        // Nothing is registered here, so comparing inside a QVariant and converting to text or
        // double must work from including Decimal.h alone. The two values differ in scale but must
        // be equal, while the text keeps the scale of its own value.
        const QVariant a = QVariant::fromValue(*Decimal::parse(u"1.50"));
        const QVariant b = QVariant::fromValue(*Decimal::parse(u"1.5"));
        QCOMPARE(a, b);
        QCOMPARE(a.toString(), QStringLiteral("1.50"));
        QCOMPARE(a.toDouble(), 1.5);
    }
};

QTEST_GUILESS_MAIN(tst_Decimal)
#include "tst_Decimal.moc"
