/*
 * Checks that what a view would read, edit and be told through TClientDataSetModel agrees with the
 * TClientDataSet beneath it. Each test fills a small data set with fill(), puts a model on it,
 * then acts through the model or directly on the data set and looks at the other side. The data
 * set is declared before the model, so the model is destroyed first and never outlives what it
 * points to. Model rows count from 0 while record numbers count from 1, so model row 2 is record
 * 3.
 */
#include "ClientDataSet.h"
#include "ClientDataSetModel.h"
#include "QirException.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The row number is also the day in January, so rows may not exceed 31. Merging the change log
// makes these rows the baseline: later ChangeCount() counts only the test's own edits, and
// CancelUpdates() returns to these rows.
void fill(TClientDataSet &ds, int rows)
{
    ds.AddField(QStringLiteral("Id"), FieldType::Integer);
    // A hidden field gets no model column, so Suma is column 1 and Data column 2.
    ds.AddField(QStringLiteral("Ascuns"), FieldType::Integer)->SetVisible(false);
    ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
    ds.AddField(QStringLiteral("Data"), FieldType::Date);
    ds.CreateDataSet();
    ds.DisableControls();
    for (int i = 1; i <= rows; ++i) {
        ds.Append();
        ds.FieldByName(QStringLiteral("Id"))->SetValue(i);
        ds.FieldByName(QStringLiteral("Suma"))->SetText(QString::number(i * 1000) + QStringLiteral(".5"));
        ds.FieldByName(QStringLiteral("Data"))->SetValue(QDate(2024, 1, i));
        ds.Post();
    }
    ds.MergeChangeLog();
    ds.EnableControls();
    ds.First();
}
} // namespace

class tst_ClientDataSetModel : public QObject
{
    Q_OBJECT

private slots:
    void showsVisibleFieldsFormatted()
    {
        TClientDataSet ds;
        fill(ds, 3);
        TClientDataSetModel model(&ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Suma"));
        // Model row 1 is Id 2, entered as 2000.5. The display role groups thousands and pads to
        // two decimals; the edit role gives the plain number.
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("2 000.50"));
        QCOMPARE(model.data(model.index(1, 1), Qt::EditRole).toString(), QStringLiteral("2000.5"));
        QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("03/01/2024"));
        QCOMPARE(model.data(model.index(2, 2), TClientDataSetModel::ValueRole).toDate(), QDate(2024, 1, 3));
        QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    }

    void editsGoThroughTheDataSet()
    {
        TClientDataSet ds;
        fill(ds, 3);
        TClientDataSetModel model(&ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(2, 1), QStringLiteral("1 234.25")));
        QCOMPARE(ds.RecNo(), 3);
        QCOMPARE(ds.State(), TDataSetState::Edit);
        QVERIFY(changed.count() >= 1);
        // An impossible date throws instead of returning false, and the Suma edit pending on the
        // same record survives it: submit() still leaves one change.
        QVERIFY_THROWS_EXCEPTION(EQirException, model.setData(model.index(2, 2), QStringLiteral("32/01/2024")));
        model.submit();
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("1 234.25"));

        ds.SetRecNo(2);
        ds.Insert();
        QCOMPARE(model.rowCount(), 4);
        ds.Cancel();
        QCOMPARE(model.rowCount(), 3);
        ds.Delete();
        QCOMPARE(model.rowCount(), 2);
        // With a record ahead of it gone, Id 3 moves up from model row 2 to row 1.
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("3"));
        // This takes back both the deletion and the posted Suma edit, so 1 234.25 becomes 3 000.50
        // again.
        ds.CancelUpdates();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("3 000.50"));
        ds.SetFilter(QStringLiteral("Id >= 2"));
        ds.SetFiltered(true);
        QCOMPARE(model.rowCount(), 2);
        ds.Close();
        QCOMPARE(model.rowCount(), 0);
    }

    void readOnlyFieldsAreNotEditable()
    {
        TClientDataSet ds;
        fill(ds, 1);
        ds.FieldByName(QStringLiteral("Id"))->SetReadOnly(true);
        TClientDataSetModel model(&ds);
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    }

    void bulkAppendsWithControlsOffArriveAsOneReset()
    {
        TClientDataSet ds;
        fill(ds, 1);
        // rows added in bulk with the screens off reach the model as one reset
        ds.DisableControls();
        for (int i = 0; i < 20000; ++i) {
            ds.Append();
            ds.FieldByName(QStringLiteral("Id"))->SetValue(i);
            ds.Post();
        }
        // The model and the spy are attached while controls are still off, so the spy sees just
        // what EnableControls() sends. The loop starts at 0, so the last of the 20001 rows holds
        // 19999.
        TClientDataSetModel model(&ds);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        ds.EnableControls();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 20001);
        QCOMPARE(model.data(model.index(20000, 0)).toString(), QStringLiteral("19999"));
    }
};

QTEST_GUILESS_MAIN(tst_ClientDataSetModel)
#include "tst_ClientDataSetModel.moc"
