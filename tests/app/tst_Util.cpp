#include "Formats.h"
#include "ListSorted.h"
#include "Util.h"

#include "Decimal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

// A data column's value inside an expression.
#define FETCH(Type, name) [&] { QFETCH(Type, name); return name; }()

class tst_Util : public QObject
{
    Q_OBJECT
private slots:
    void splitLeavesOutEmptyPieces()
    {
        QCOMPARE(Split(QStringLiteral(";a;;b;"), u';'), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(Split(QStringLiteral(";;"), u';').isEmpty());
    }

    void inListIgnoresCaseUnlessAsked()
    {
        const QStringList list = {QStringLiteral("ABC"), QStringLiteral("def")};
        QVERIFY(InList(QStringLiteral("abc"), list));
        QVERIFY(!InList(QStringLiteral("abc"), list, true));
        QVERIFY(InList(QStringLiteral("def"), list, true));
        QVERIFY(!InList(QStringLiteral("ab"), list));
    }

    void concatValuesJoinsTextsWithoutSeparator()
    {
        QCOMPARE(ConcatValues({QVariant(12), QVariant(), QStringLiteral("AB"), QDate(2024, 2, 29)}),
                 QStringLiteral("12AB2024-02-29"));
    }

    void monthDays_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("nextFirst");
        QTest::addColumn<QDate>("last");
        QTest::newRow("december") << QDate(2023, 12, 15) << QDate(2023, 12, 1) << QDate(2024, 1, 1) << QDate(2023, 12, 31);
        QTest::newRow("leap february") << QDate(2024, 2, 10) << QDate(2024, 2, 1) << QDate(2024, 3, 1) << QDate(2024, 2, 29);
        QTest::newRow("february") << QDate(2023, 2, 28) << QDate(2023, 2, 1) << QDate(2023, 3, 1) << QDate(2023, 2, 28);
    }
    void monthDays()
    {
        QFETCH(QDate, date);
        QCOMPARE(FirstDayOfMonth(date), FETCH(QDate, first));
        QCOMPARE(FirstDayOfNextMonth(date), FETCH(QDate, nextFirst));
        QCOMPARE(LastDayOfMonth(date), FETCH(QDate, last));
    }

    void datesToAndFromText()
    {
        QCOMPARE(DateToText(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
        QCOMPARE(DateFromText(QStringLiteral("20240305")), QDate(2024, 3, 5));
        QVERIFY(!DateFromText(QStringLiteral("2024")).isValid());
        QVERIFY(!DateFromText(QStringLiteral("20241305")).isValid());
        QCOMPARE(IfThenValue(true, 1, 2), 1);
        QCOMPARE(IfThenValue(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    }

    void deleteFilesKeepsFoldersUnlessAsked()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        for (const char *f : {"a.xml", "b.xml", "c.txt"})
            QFile(d.filePath(QString::fromLatin1(f))).open(QIODevice::WriteOnly);
        d.mkpath(QStringLiteral("arhiva.xml/inner"));
        DeleteFiles(dir.path(), QStringLiteral("*.xml"), false);
        QCOMPARE(d.entryList(QDir::Files), QStringList{QStringLiteral("c.txt")});
        QVERIFY(d.exists(QStringLiteral("arhiva.xml")));
        DeleteFiles(dir.path(), QStringLiteral("*.xml"), true);
        QVERIFY(!d.exists(QStringLiteral("arhiva.xml")));
        QVERIFY(d.exists(QStringLiteral("c.txt")));
    }

    void runAndWaitWaitsForTheProgram()
    {
        QTemporaryDir dir;
        const QString marker = QDir(dir.path()).filePath(QStringLiteral("done"));
        QVERIFY(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2; touch \"$0\""), marker}));
        QVERIFY(QFile::exists(marker));   // it returned only after the program ended
        QVERIFY(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}));   // exit code not examined
        QVERIFY(!RunAndWait(QStringLiteral("/nonexistent/program"), {}));
    }

    void tabOrderFollowsReadingOrder()
    {
        QWidget form;
        auto make = [&form](int left, int top) {
            auto *w = new QWidget(&form);
            w->setFocusPolicy(Qt::StrongFocus);
            w->move(left, top);
            return w;
        };
        QWidget *right = make(200, 100), *left = make(50, 103), *below = make(10, 110);
        TListSorted list;
        for (QWidget *w : {right, below, left})
            list.Add(w);
        QCOMPARE(list.controls(), (QList<QWidget *>{left, right, below}));
        SortTabOrder(&form);
        QCOMPARE(left->nextInFocusChain(), right);
        QCOMPARE(right->nextInFocusChain(), below);
    }

    void numbersAndDatesUseTheProgramFormats()
    {
        Formats::SetProcessFormats();
        QCOMPARE(QString::number(1.5), QStringLiteral("1.5"));
        QCOMPARE(QLocale().toString(1234.5, 'f', 2), QStringLiteral("1234.50"));
        QCOMPARE(Formats::formatDate(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
        QCOMPARE(Formats::parseDate(QStringLiteral("05/03/2024")), QDate(2024, 3, 5));
        QCOMPARE(Formats::formatAmount(*Decimal::parse(u"-1234567.8")), QStringLiteral("-1 234 567.80"));
        QCOMPARE(Formats::formatAmount(Decimal(0)), QStringLiteral("0.00"));
        QCOMPARE(Formats::formatInteger(123456), QStringLiteral("123 456"));
    }
};

QTEST_MAIN(tst_Util)
#include "tst_Util.moc"
