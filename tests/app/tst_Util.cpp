/*
 * Tests the small helpers for text, dates, files, processes, tab order and number formats by
 * calling them directly and comparing with literal results. The slots share no members: each makes
 * the folder or widgets it needs, and the temporary ones go when the slot returns. A slot whose
 * name ends in _data fills a table, and its partner without that ending then runs once per row.
 * The widget slots need the application object that QTEST_MAIN creates.
 */
#include "DisplayFormat.h"
#include "Formats.h"
#include "ListSorted.h"
#include "Util.h"

#include "Decimal.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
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
        // Cutting at each separator gives five pieces here, of which the first, the third and the
        // last are empty and dropped; the order of the others is kept.
        QCOMPARE(Split(QStringLiteral(";a;;b;"), u';'), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(Split(QStringLiteral(";;"), u';').isEmpty());
    }

    void inListIgnoresCaseUnlessAsked()
    {
        const QStringList list = {QStringLiteral("ABC"), QStringLiteral("def")};
        QVERIFY(InList(QStringLiteral("abc"), list));
        QVERIFY(!InList(QStringLiteral("abc"), list, true));
        QVERIFY(InList(QStringLiteral("def"), list, true));
        // Only a whole entry counts, so the beginning of "ABC" is not a match even with case
        // ignored.
        QVERIFY(!InList(QStringLiteral("ab"), list));
    }

    void concatValuesJoinsTextsWithoutSeparator()
    {
        // The null value adds nothing, not even a gap, and the date goes in as year-month-day
        // whatever the display format is.
        QCOMPARE(ConcatValues({QVariant(12), QVariant(), QStringLiteral("AB"), QDate(2024, 2, 29)}),
                 QStringLiteral("12AB2024-02-29"));
    }

    void monthDays_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("nextFirst");
        QTest::addColumn<QDate>("last");
        // December is the case where the next first day also changes the year.
        QTest::newRow("december") << QDate(2023, 12, 15) << QDate(2023, 12, 1) << QDate(2024, 1, 1) << QDate(2023, 12, 31);
        QTest::newRow("leap february") << QDate(2024, 2, 10) << QDate(2024, 2, 1) << QDate(2024, 3, 1) << QDate(2024, 2, 29);
        // The date given is already the last day, so LastDayOfMonth must return it unchanged.
        QTest::newRow("february") << QDate(2023, 2, 28) << QDate(2023, 2, 1) << QDate(2023, 3, 1) << QDate(2023, 2, 28);
    }
    void monthDays()
    {
        QFETCH(QDate, date);
        // QFETCH declares a local variable and cannot stand inside QCOMPARE; the lambda in FETCH
        // turns it into a value.
        QCOMPARE(FirstDayOfMonth(date), FETCH(QDate, first));
        QCOMPARE(FirstDayOfNextMonth(date), FETCH(QDate, nextFirst));
        QCOMPARE(LastDayOfMonth(date), FETCH(QDate, last));
    }

    void datesToAndFromText()
    {
        QCOMPARE(DateToText(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
        // Reading takes eight digits without dashes, unlike what DateToText writes. Text that is
        // too short, or has month 13, gives an invalid date rather than an exception.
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
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement.
        for (const char *f : {"a.xml", "b.xml", "c.txt"})
            QFile(d.filePath(QString::fromLatin1(f))).open(QIODevice::WriteOnly);
        // The folder's name matches the mask too, and it is not empty, so removing it later means
        // removing its contents as well.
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
        // The argument after the script becomes $0 in sh, so the path needs no quoting of its own.
        // The short sleep makes an early return show up as a missing marker.
        QVERIFY(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2; touch \"$0\""), marker}));
        QVERIFY(QFile::exists(marker));   // it returned only after the program ended
        QVERIFY(RunAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}));   // exit code not examined
        // False means that the program could not be started, as opposed to one that ran and
        // failed.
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
        // Qt chains widgets in the order they are created, here right, left, below, so the
        // expected chain comes about only by sorting. Tops 100 and 103 count as one row, read from
        // left to right; top 110 starts the next row although it stands furthest left.
        QWidget *right = make(200, 100), *left = make(50, 103), *below = make(10, 110);
        TListSorted list;
        for (QWidget *w : {right, below, left})
            list.Add(w);
        QCOMPARE(list.controls(), (QList<QWidget *>{left, right, below}));
        SortTabOrder(&form);
        QCOMPARE(left->nextInFocusChain(), right);
        QCOMPARE(right->nextInFocusChain(), below);
    }

    void tabOrderReachesTabPagesAndGroupBoxes()
    {
        QWidget form;
        auto *pages = new QTabWidget(&form);
        auto *page = new QWidget;
        pages->addTab(page, QStringLiteral("Antet"));
        auto *group = new QGroupBox(QStringLiteral("Adresa"), page);
        group->setCheckable(true);   // a group box that takes the focus itself
        auto make = [](QWidget *parent, int left, int top) {
            auto *e = new QLineEdit(parent);
            e->move(left, top);
            return e;
        };
        // created in the wrong order: the later ones stand first on the screen
        QLineEdit *second = make(page, 200, 10), *first = make(page, 10, 12);
        QLineEdit *inner2 = make(group, 150, 30), *inner1 = make(group, 10, 30);
        // Positions inside the group are relative to it, so the group is moved below the two edits
        // of the page.
        group->move(10, 60);
        SortTabOrder(&form);
        // Only neighbours with the same parent are compared; what stands between the page's edits
        // and the group's is left open.
        QCOMPARE(first->nextInFocusChain(), second);
        QCOMPARE(inner1->nextInFocusChain(), inner2);
    }

    void numbersAndDatesUseTheProgramFormats()
    {
        // Has to come before the comparisons: QLocale then writes a point and no grouping, while
        // DisplayFormat groups thousands with spaces.
        Formats::SetProcessFormats();
        QCOMPARE(QString::number(1.5), QStringLiteral("1.5"));
        QCOMPARE(QLocale().toString(1234.5, 'f', 2), QStringLiteral("1234.50"));
        QCOMPARE(DisplayFormat::formatDate(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
        QCOMPARE(DisplayFormat::parseDateTime(QStringLiteral("05/03/2024")).date(), QDate(2024, 3, 5));
        QCOMPARE(DisplayFormat::formatNumber(DisplayFormat::Amount, *Decimal::parse(u"-1234567.8")), QStringLiteral("-1 234 567.80"));
        QCOMPARE(DisplayFormat::formatNumber(DisplayFormat::Amount, Decimal(0)), QStringLiteral("0.00"));
        QCOMPARE(DisplayFormat::formatNumber(DisplayFormat::WholeNumber, Decimal(123456)), QStringLiteral("123 456"));
    }
};

QTEST_MAIN(tst_Util)
#include "tst_Util.moc"
