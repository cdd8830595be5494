/*
 * Tests the grid, the lookup window, the query view, read-only switching and the progress window
 * on in-memory data, without a database. The dataset, not the widget, holds the order, the filter
 * and the current record, so the tests act on one side and check the other. All slots share the
 * member ds, which init rebuilds with the same three records before each test and each data row.
 * Windows that block until closed are driven by timers started beforehand, which fire inside the
 * window's own event loop.
 */
#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "FBaseForm.h"
#include "FLookupForm.h"
#include "FShowQuery.h"
#include "JobProgress.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

// The grid and editor behaviours every window gets, on a small in-memory dataset.
class tst_FormsGrid : public QObject
{
    Q_OBJECT
    TClientDataSet ds{nullptr, QStringLiteral("Parteneri")};

private slots:
    // Resets the records, the index and the filter, but not Tag or ReadOnly: a test that changes
    // those has to put them back itself.
    void init()
    {
        ds.Close();
        ds.SetIndexFieldNames(QString());
        ds.SetFilter(QString());
        ds.SetFiltered(false);
        ds.SetFilterCaseInsensitive(false);
        // The field definitions outlive Close, so they are added only the first time;
        // CreateDataSet then starts again with no records.
        if (ds.FieldCount() == 0) {
            ds.AddField(QStringLiteral("Nume"), FieldType::Text, 30);
            ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
        }
        ds.CreateDataSet();
        // The amounts are chosen so that number order and text order differ: as text "10.00" would
        // come before "9.50".
        const QList<QPair<QString, QString>> rows{{QStringLiteral("beta"), QStringLiteral("9.50")},
                                                  {QStringLiteral("Alfa"), QStringLiteral("10.00")},
                                                  {QStringLiteral("gama"), QStringLiteral("-1.25")}};
        for (const auto &[nume, suma] : rows) {
            ds.Append();
            ds.FieldByName(QStringLiteral("Nume"))->SetValue(nume);
            ds.FieldByName(QStringLiteral("Suma"))->SetText(suma);
            ds.Post();
        }
        // Leaves each test starting on record 1, "beta".
        ds.First();
    }

    void titleClickOrdersTheDataSet_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("text ignoring case") << QStringLiteral("Nume") << QStringList{"Alfa", "beta", "gama"};
        // By value the order is -1.25, 9.50, 10.00, that is gama, beta, Alfa. Sorted as text it
        // would be gama, Alfa, beta.
        QTest::newRow("amounts as numbers") << QStringLiteral("Suma") << QStringList{"gama", "beta", "Alfa"};
    }
    void titleClickOrdersTheDataSet()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, ascending);
        TDBGrid grid;
        grid.setDataSet(&ds);
        grid.resize(400, 200);
        grid.show();
        QHeaderView *h = grid.horizontalHeader();
        const int column = grid.columnOfField(field);
        // The header receives mouse events on its viewport, so the click is given in viewport
        // coordinates, five pixels inside the section.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
        // The click is stored as the dataset's index, which is why the rows on screen and a loop
        // over the dataset agree below.
        QCOMPARE(ds.IndexFieldNames(), field);
        QVERIFY(h->isSortIndicatorShown());
        QCOMPARE(h->sortIndicatorSection(), column);
        // the screen order is the order code walks the dataset in
        QStringList shown, walked;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            shown << grid.model()->index(r, grid.columnOfField(QStringLiteral("Nume"))).data().toString();
        for (ds.First(); !ds.Eof(); ds.Next())
            walked << ds.FieldByName(QStringLiteral("Nume"))->AsString();
        QCOMPARE(shown, ascending);
        QCOMPARE(walked, ascending);
        // RecNo counts from 1 and grid rows from 0, so record 2 is row 1.
        ds.SetRecNo(2);
        QCOMPARE(grid.currentIndex().row(), 1);
        ds.SetIndexFieldNames(QString());
        // Clearing the index in code also removes the arrow: the grid follows the dataset, not
        // only its own clicks.
        QVERIFY(!h->isSortIndicatorShown());
    }

    void titleClickLeavesUnsortableGridsAlone()
    {
        TDBGrid grid;
        grid.SortOnTitleClick = false;
        grid.setDataSet(&ds);
        grid.show();
        QHeaderView *h = grid.horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(5, h->height() / 2));
        QCOMPARE(ds.IndexFieldNames(), QString());
    }

    void searchMovesTheDataSetThroughTheSortedOrder()
    {
        TDBGrid grid;
        grid.setDataSet(&ds);
        // The order becomes gama, beta, Alfa, so finding Alfa must land on record 3 and grid row
        // 2, not on its original place 2.
        grid.SortByColumn(grid.columnOfField(QStringLiteral("Suma")));
        QVERIFY(grid.SearchInColumn(grid.columnOfField(QStringLiteral("Nume")), QStringLiteral("ALF")));
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Alfa"));
        QCOMPARE(ds.RecNo(), 3);
        QCOMPARE(grid.currentIndex().row(), 2);
        // The match is above the current record, so the search is not limited to the rows below
        // it. Part of the shown amount is enough: "-1.2" finds -1.25.
        QVERIFY(grid.SearchInColumn(grid.columnOfField(QStringLiteral("Suma")), QStringLiteral("-1.2")));
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("gama"));
        // A failed search returns false and leaves the current record where it was.
        QVERIFY(!grid.SearchInColumn(grid.columnOfField(QStringLiteral("Nume")), QStringLiteral("zeta")));
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("gama"));
        ds.SetIndexFieldNames(QString());
    }

    void autoSizeFitsTitlesAndTexts()
    {
        TDBGrid grid;
        grid.setDataSet(&ds);
        grid.resize(300, 200);
        grid.show();
        ds.First();
        ds.Edit();
        // Mixes diacritics, markup characters, wide characters and an emoji, so the width has to
        // come from the text as it is really drawn.
        ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("Societatea „Ștefan & Fiii” <SRL> 株式会社 🚀"));
        ds.Post();
        // Moves away from the long name, so the check below can show that measuring row 1 does not
        // move the dataset.
        ds.Last();
        const int nume = grid.columnOfField(QStringLiteral("Nume")), suma = grid.columnOfField(QStringLiteral("Suma"));
        const QFontMetrics fm = grid.fontMetrics();
        // only the first row counts: its long name widens the column
        const int over = AutoSizeGridColumns(&grid, 1);
        QVERIFY(grid.columnWidth(nume) > fm.horizontalAdvance(ds.FieldByName(QStringLiteral("Nume"))->AsString()));
        // This is the check on the long name; the line above measures the current record, which is
        // the last one.
        QVERIFY(grid.columnWidth(nume) >= fm.horizontalAdvance(QStringLiteral("Societatea „Ștefan & Fiii” <SRL> 株式会社 🚀")));
        QVERIFY(grid.columnWidth(suma) >= grid.horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Suma   ")));
        // The result is how far the columns exceed the visible width: columns of 400 and 80 in a
        // viewport of 300 would give 180.
        QCOMPARE(over, grid.columnWidth(nume) + grid.columnWidth(suma) - grid.viewport()->width());
        QCOMPARE(ds.RecNo(), 3);   // the dataset did not move
        AutoSizeGridColumns(&grid, 0);   // titles only
        // Sizing also shrinks: without any rows to measure, the column falls back below even a
        // part of the long name.
        QVERIFY(grid.columnWidth(nume) < fm.horizontalAdvance(QStringLiteral("Societatea „Ștefan")));
    }

    // A report's total line comes last and holds the widest number: its width counts even when
    // only the first rows are measured; a row in between does not.
    void autoSizeFitsTheTotalLineAtTheEnd()
    {
        // With the three records from init, these become records 4 to 13 and the total is record
        // 14. The long name at i = 5 is record 9, outside both the two measured rows and the last
        // one.
        for (int i = 0; i < 10; ++i) {
            ds.Append();
            ds.FieldByName(QStringLiteral("Nume"))->SetValue(i == 5 ? QStringLiteral("Ș") + QString(60, u'ț') : QStringLiteral("x"));
            ds.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("1"));
            ds.Post();
        }
        ds.Append();
        ds.FieldByName(QStringLiteral("Nume"))->SetValue(QStringLiteral("TOTAL"));
        ds.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("67350143210.55"));
        ds.Post();
        TDBGrid grid;
        grid.setDataSet(&ds);
        grid.resize(300, 200);
        grid.show();
        const int nume = grid.columnOfField(QStringLiteral("Nume")), suma = grid.columnOfField(QStringLiteral("Suma"));
        const QFontMetrics fm = grid.fontMetrics();
        AutoSizeGridColumns(&grid, 2);
        // Taken from the model, so the width is compared with the amount as shown and not as it
        // was typed.
        const QString total = grid.model()->index(ds.RecordCount() - 1, suma).data().toString();
        QVERIFY(total.contains(u'6'));
        QVERIFY(grid.columnWidth(suma) > fm.horizontalAdvance(total));
        // The long name in between was not measured, so its column stays narrower than that text.
        QVERIFY(grid.columnWidth(nume) < fm.horizontalAdvance(QString(60, u'ț')));
    }

    void exportsTextAndWorkbook()
    {
        TDBGrid grid;
        grid.setDataSet(&ds);
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("parteneri.txt"));
        // The return value is the path really written, which the caller needs because it can
        // differ from the one asked for, as with the workbook below.
        QCOMPARE(grid.ExportToFile(text), text);
        QFile t(text);
        QVERIFY(t.open(QIODevice::ReadOnly));
        // The first three bytes are skipped, the length of a UTF-8 byte order mark. Each line
        // starts with a tab, and only the title line and the first record are compared.
        QCOMPARE(QString::fromUtf8(t.readAll().mid(3)).split(QStringLiteral("\r\n")).mid(0, 2),
                 (QStringList{QStringLiteral("\tNume\tSuma"), QStringLiteral("\tbeta\t9.50")}));
        // a workbook always ends ".xlsx", also when the name asked for ".xls"
        const QString book = grid.ExportToFile(dir.filePath(QStringLiteral("parteneri.xls")));
        QCOMPARE(book, dir.filePath(QStringLiteral("parteneri.xlsx")));
        QFile b(book);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.read(2), QByteArray("PK"));   // a zip package, as a workbook is
    }

    void lookupFiltersByPrefix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rows");
        QTest::newRow("nothing") << QString() << 3;
        // This and the underscore are wildcards in a LIKE pattern, so typing one alone hides
        // nothing.
        QTest::newRow("percent keeps all") << QStringLiteral("%") << 3;
        QTest::newRow("underscore keeps all") << QStringLiteral("_") << 3;
        QTest::newRow("prefix ignoring case") << QStringLiteral("GA") << 1;
        QTest::newRow("no match") << QStringLiteral("zeta") << 0;
        // The quote must give an empty list, not a broken filter expression.
        QTest::newRow("a quote") << QStringLiteral("o'n") << 0;
    }
    void lookupFiltersByPrefix()
    {
        QFETCH(QString, typed);
        QFETCH(int, rows);
        // The true makes the window close once a row is chosen; lookupAppliesOnlyTheBoxTypedIn
        // passes false and the window stays open.
        std::unique_ptr<TFFLookupForm> f(TFFBaseForm::Create<TFFLookupForm>(
            nullptr, true, TLookupArray{{QStringLiteral("Nume"), QStringLiteral("Nume"), nullptr}}, QStringLiteral("Alegeti"), &ds));
        f->show();
        f->edFiltrare1->setText(typed);
        // the dataset itself is filtered: code walking it sees what the list shows
        QCOMPARE(ds.RecordCount(), rows);
        QCOMPARE(f->cxGrid1->model()->rowCount(), rows);
        QCOMPARE(f->acAdauga->isEnabled(), rows > 0);
        // Return on an empty list must neither accept nor close, so the user can correct the text.
        QTest::keyClick(f->edFiltrare1, Qt::Key_Return);
        QCOMPARE(f->accepted(), rows > 0);   // an empty list cannot be chosen from
        QCOMPARE(f->isVisible(), rows == 0);
        if (rows == 1)
            QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("gama"));
    }

    void lookupAppliesOnlyTheBoxTypedIn()
    {
        ds.SetFilter(QStringLiteral("Suma > 0"));   // the caller's: the list replaces it
        ds.SetFiltered(true);
        std::unique_ptr<TFFLookupForm> f(TFFBaseForm::Create<TFFLookupForm>(
            nullptr, false, TLookupArray{{QStringLiteral("Nume"), QStringLiteral("Nume"), nullptr},
                                         {QStringLiteral("Suma"), QStringLiteral("Suma"), nullptr}},
            QStringLiteral("Alegeti"), &ds));
        f->show();
        // Opening the window does not touch the caller's filter: 9.50 and 10.00 still pass it. It
        // is replaced only once something is typed.
        QCOMPARE(ds.RecordCount(), 2);
        QTest::keyClicks(f->edFiltrare1, QStringLiteral("B"));
        QCOMPARE(ds.RecordCount(), 1);
        // The first box still holds "B", yet gama is found. Combined with "B" or with the caller's
        // "Suma > 0", the result would be empty.
        QTest::keyClicks(f->edFiltrare2, QStringLiteral("-1"));
        QCOMPARE(ds.RecordCount(), 1);   // only the amount box counts now
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("gama"));
        f->edFiltrare2->clear();
        // An emptied box leaves no filter at all: all three records return, not the caller's two.
        QCOMPARE(ds.RecordCount(), 3);
        // Up and Down in a box move the dataset
        QTest::keyClick(f->edFiltrare2, Qt::Key_Down);
        QCOMPARE(ds.RecNo(), 2);
        QTest::keyClick(f->edFiltrare2, Qt::Key_Up);
        QCOMPARE(ds.RecNo(), 1);
        QTest::keyClick(f->edFiltrare2, Qt::Key_F12);
        QVERIFY(f->accepted());
        QVERIFY(f->isVisible());   // this window does not close on add
        // Filtering is switched off because ds outlives this window.
        ds.SetFiltered(false);
    }

    void searchBoxFiltersOnTopOfTheCallersFilter()
    {
        ds.SetFilter(QStringLiteral("Suma > 0"));
        ds.SetFiltered(true);
        ds.Last();
        std::unique_ptr<TFFShowQuery> f(TFFBaseForm::Create<TFFShowQuery>(nullptr, &ds, true));
        f->show();
        QTest::keyClicks(f->cxMaskEditCauta, QStringLiteral("AL"));
        QVERIFY(f->Timer1->isActive());   // the rows wait for the pause
        QCOMPARE(f->Timer1->interval(), 1000);
        QCOMPARE(ds.RecordCount(), 2);
        // Called directly to apply the search without waiting out the second; it also stops the
        // timer.
        f->Timer1Timer();
        QVERIFY(!f->Timer1->isActive());
        QCOMPARE(ds.RecordCount(), 1);
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Alfa"));
        QCOMPARE(f->DBGrid1->model()->rowCount(), 1);
        // The letter is added to what is already typed, so the search is now "ALx" and matches
        // nothing.
        QTest::keyClicks(f->cxMaskEditCauta, QStringLiteral("x"));
        f->Timer1Timer();
        QCOMPARE(ds.RecordCount(), 0);
        f->cxMaskEditCauta->clear();
        f->Timer1Timer();
        QCOMPARE(ds.RecordCount(), 2);   // the caller's filter still holds
        // The window is closed below with this search still applied, so closing has to undo it.
        QTest::keyClicks(f->cxMaskEditCauta, QStringLiteral("ALF"));
        f->Timer1Timer();
        QTest::keyClick(f->cxMaskEditCauta, Qt::Key_Return);
        QVERIFY(f->accepted());
        // closed: the caller has its own filter back, on the record the user chose
        QCOMPARE(ds.Filter(), QStringLiteral("Suma > 0"));
        QVERIFY(ds.Filtered());
        QCOMPARE(ds.RecordCount(), 2);
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Alfa"));
        ds.SetFiltered(false);
    }

    void queryViewShowsTheAggregates()
    {
        std::unique_ptr<TFFShowQuery> plain(TFFBaseForm::Create<TFFShowQuery>(nullptr, &ds, true));
        plain->show();
        QCOMPARE(plain->Panel2->height(), TFFShowQuery::PanelHeight);   // none: the design height
        QVERIFY(!plain->btnCancel->isVisible());
        // A click from code works on a hidden button too, and it must close the window without
        // accepting.
        plain->btnCancel->click();
        QVERIFY(!plain->accepted());
        QVERIFY(!plain->isVisible());

        // Declared before the window that shows it, so it outlives that window.
        TClientDataSet totals(nullptr, QStringLiteral("Totaluri"));
        totals.AddField(QStringLiteral("Nume"), FieldType::Text, 30);
        totals.AddField(QStringLiteral("Suma"), FieldType::Decimal);
        totals.AddAggregate(QStringLiteral("Total"), QStringLiteral("SUM(Suma)"))->SetDisplayLabel(QStringLiteral("Total suma"));
        // Only the display width is set here; the box for this aggregate is expected to be 40
        // pixels wide below.
        totals.AddAggregate(QStringLiteral("Randuri"), QStringLiteral("COUNT(*)"))->SetDisplayWidth(6);
        totals.CreateDataSet();
        const QList<QPair<QString, QString>> rows{{QStringLiteral("Alfa"), QStringLiteral("10.00")},
                                                  {QStringLiteral("Alba"), QStringLiteral("2.50")},
                                                  {QStringLiteral("Beta"), QStringLiteral("1000")}};
        for (const auto &[nume, suma] : rows) {
            totals.Append();
            totals.FieldByName(QStringLiteral("Nume"))->SetValue(nume);
            totals.FieldByName(QStringLiteral("Suma"))->SetText(suma);
            totals.Post();
        }
        std::unique_ptr<TFFShowQuery> f(TFFBaseForm::Create<TFFShowQuery>(nullptr, &totals, true));
        f->show();
        QCOMPARE(f->Panel2->height(), TFFShowQuery::PanelHeightTotals);
        // The widgets are named after the aggregate, "lb" for the label and "ed" for the value,
        // and that is how they are found.
        auto *label = f->findChild<QLabel *>(QStringLiteral("lbTotal"));
        auto *total = f->findChild<QLineEdit *>(QStringLiteral("edTotal"));
        auto *count = f->findChild<QLineEdit *>(QStringLiteral("edRanduri"));
        QVERIFY(label && total && count);
        QCOMPARE(label->text(), QStringLiteral("Total suma"));
        QCOMPARE(label->geometry(), QRect(10, 5, 60, 18));
        QCOMPARE(total->geometry().topLeft(), QPoint(10, 25));
        // The aggregates stand side by side: the first takes 10 to 70, and a gap of 10 puts the
        // second at 80.
        QCOMPARE(count->geometry(), QRect(80, 25, 40, 22));
        // 10.00 + 2.50 + 1000 = 1012.50, shown with a space between the thousands.
        QCOMPARE(total->text(), QStringLiteral("1 012.50"));
        QCOMPARE(count->text(), QStringLiteral("3"));
        QTest::keyClicks(f->cxMaskEditCauta, QStringLiteral("al"));
        f->Timer1Timer();
        // Only Alfa and Alba are left, 10.00 + 2.50; the totals cover the filtered records.
        QCOMPARE(total->text(), QStringLiteral("12.50"));   // kept current while filtering
        QCOMPARE(count->text(), QStringLiteral("2"));
        totals.First();
        totals.Edit();
        totals.FieldByName(QStringLiteral("Suma"))->SetText(QStringLiteral("20"));
        totals.Post();
        // Alfa goes from 10 to 20, so the sum is 20 + 2.50. Posting is enough to refresh it, with
        // no call to the timer.
        QCOMPARE(total->text(), QStringLiteral("22.50"));
        QVERIFY(f->close());
        // Closing removes the search, so Beta counts again: 20 + 2.50 + 1000.
        QCOMPARE(total->text(), QStringLiteral("1 022.50"));   // the search filter is gone
    }

    void ctrlDShowsTheDataSetWithCappedWidths()
    {
        TClientDataSet wide(nullptr, QStringLiteral("Lat"));
        wide.AddField(QStringLiteral("Descriere"), FieldType::Text, 200);
        wide.AddField(QStringLiteral("Data"), FieldType::Date);
        wide.CreateDataSet();
        TDBGrid grid;
        grid.setDataSet(&wide);
        grid.show();
        // Set by the timer below while the window is open. Afterwards it is only tested for null,
        // never followed, as the window may be gone by then.
        TFFShowQuery *shown = nullptr;
        // Queued before the key is sent, because the key click returns only once the window it
        // opens has been closed.
        QTimer::singleShot(0, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *f = qobject_cast<TFFShowQuery *>(w); f && f->isVisible()) {
                    shown = f;
                    QCOMPARE(f->FormStyle(), TFormStyle::Normal);
                    QVERIFY(f->FSaveLayout);
                    QVERIFY(!f->cxMaskEditCauta);
                    QTest::keyClick(f->DBGrid1, Qt::Key_Return);
                }
        });
        QTest::keyClick(&grid, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(shown);
        // The cap is written to the dataset's own field: 200 becomes 20, while the date is under
        // the limit and keeps 10.
        QCOMPARE(wide.FieldByName(QStringLiteral("Descriere"))->DisplayWidth(), 20);   // and it stays so
        QCOMPARE(wide.FieldByName(QStringLiteral("Data"))->DisplayWidth(), 10);
    }

    void controlsEditableLeavesTaggedAlone()
    {
        TFFBaseForm form;
        auto *edit = new TDBEdit(&form, QStringLiteral("edNume"));
        auto *tagged = new TDBEdit(&form, QStringLiteral("edCod"));
        // A control with this property set to 1 is skipped by SetControlsEditable, in both
        // directions.
        tagged->setProperty("Tag", 1);
        auto *button = new QPushButton(&form);
        button->setObjectName(QStringLiteral("btn_RO_Adauga"));
        auto *grid = new TDBGrid(&form, QStringLiteral("Grid"));
        // On the dataset the tag does not mean "leave alone" as it does on the edit: ds with Tag 1
        // is expected to become read-only together with its grid.
        ds.Tag = 1;
        grid->setDataSet(&ds);
        form.SetControlsEditable(&form, false);
        QVERIFY(edit->isReadOnly());
        QVERIFY(!tagged->isReadOnly());
        QVERIFY(!button->isEnabled());
        QVERIFY(!grid->isEditable());
        QVERIFY(ds.ReadOnly);
        form.SetControlsEditable(&form, true);
        QVERIFY(!edit->isReadOnly());
        QVERIFY(button->isEnabled());
        QVERIFY(!ds.ReadOnly);
        // init does not reset the tag, so it is cleared here for the tests that follow.
        ds.Tag = 0;
    }
    // Escape, the title bar's close and "Opreste" stop the work; the progress window stays, modal,
    // until the worker has ended, so the window that started it cannot be closed under it.
    void progressWindowStaysUntilTheStoppedWorkEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Opreste") << QStringLiteral("button");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close") << QStringLiteral("close");
    }
    void progressWindowStaysUntilTheStoppedWorkEnds()
    {
        QFETCH(QString, how);
        // Atomic because the job and the timer run in different threads. The other locals are used
        // only by the window's thread and can be plain.
        std::atomic<bool> stopSeen = false, release = false;
        bool stoppedShown = false;
        QProgressDialog *dialog = nullptr;
        // RunWithProgress does not return until the work is over, so the test acts from this
        // timer, inside the progress window's event loop.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // First phase: look for the window every 10 ms until it is visible, then stop the work
            // once, in the way the data row names.
            if (!dialog) {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("dlgProgres") && w->isVisible())
                        dialog = qobject_cast<QProgressDialog *>(w);
                if (!dialog)
                    return;
                if (how == QLatin1String("button"))
                    dialog->findChild<QPushButton *>()->click();
                else if (how == QLatin1String("escape"))
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else
                    dialog->close();
            } else if (stopSeen && !release) {
                // Second phase: the job has seen the stop but is held until release is set, so
                // this is the moment when the window must still be there and modal. Setting
                // release before this sample would let the window close first.
                stoppedShown = dialog->isVisible() && dialog->isModal();
                release = true;
            }
        });
        poll.start();
        const bool ended = RunWithProgress(nullptr, QStringLiteral("Export..."), [&](TWorkerJob::TControl &control) {
            // The loop gives up after 500 steps of 10 ms, about five seconds, so a stop that never
            // arrives fails the test instead of hanging it.
            for (int i = 0; i < 500 && !control.Stopped(); ++i)
                QThread::msleep(10);
            stopSeen = control.Stopped();
            // Keeps the work going after the stop was seen, as a slow job would, until the timer
            // has looked at the window.
            for (int i = 0; i < 500 && !release; ++i)
                QThread::msleep(10);
            // Comes last, so the job ends as stopped only after the window was checked.
            control.CheckStop();
        });
        QVERIFY(stopSeen);
        QVERIFY(stoppedShown);
        // Stopped work is reported as false, so a caller can tell it from work that ran to its
        // end.
        QVERIFY(!ended);
    }
};

QTEST_MAIN(tst_FormsGrid)
#include "tst_FormsGrid.moc"
