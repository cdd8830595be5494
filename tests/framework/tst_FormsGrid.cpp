#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "FBaseForm.h"
#include "FLookupForm.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The grid and editor behaviours every window gets, on a small in-memory dataset.
class tst_FormsGrid : public QObject
{
    Q_OBJECT
    TClientDataSet ds{nullptr, QStringLiteral("Parteneri")};

private slots:
    void init()
    {
        ds.Close();
        if (ds.FieldCount() == 0) {
            ds.AddField(QStringLiteral("Nume"), FieldType::Text, 30);
            ds.AddField(QStringLiteral("Suma"), FieldType::Decimal);
        }
        ds.CreateDataSet();
        const QList<QPair<QString, QString>> rows{{QStringLiteral("beta"), QStringLiteral("9.50")},
                                                  {QStringLiteral("Alfa"), QStringLiteral("10.00")},
                                                  {QStringLiteral("gama"), QStringLiteral("-1.25")}};
        for (const auto &[nume, suma] : rows) {
            ds.Append();
            ds.FieldByName(QStringLiteral("Nume"))->SetValue(nume);
            ds.FieldByName(QStringLiteral("Suma"))->SetText(suma);
            ds.Post();
        }
        ds.First();
    }

    void sortsByTypedValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("text ignoring case") << QStringLiteral("Nume") << QStringList{"Alfa", "beta", "gama"};
        QTest::newRow("amounts as numbers") << QStringLiteral("Suma") << QStringList{"gama", "beta", "Alfa"};
    }
    void sortsByTypedValues()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, ascending);
        TDBGrid grid;
        grid.setDataSet(&ds);
        const auto names = [&grid] {
            QStringList list;
            for (int r = 0; r < grid.model()->rowCount(); ++r)
                list << grid.model()->index(r, grid.columnOfField(QStringLiteral("Nume"))).data().toString();
            return list;
        };
        grid.SortByColumn(grid.columnOfField(field));
        QCOMPARE(names(), ascending);
        grid.SortByColumn(grid.columnOfField(field), Qt::DescendingOrder);
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(names(), ascending);
    }

    void searchMovesTheDataSetThroughTheSortedOrder()
    {
        TDBGrid grid;
        grid.setDataSet(&ds);
        grid.SortByColumn(grid.columnOfField(QStringLiteral("Suma")));
        QVERIFY(grid.SearchInColumn(grid.columnOfField(QStringLiteral("Nume")), QStringLiteral("ALF")));
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Alfa"));
        QCOMPARE(grid.currentIndex().row(), 2);
        QVERIFY(!grid.SearchInColumn(grid.columnOfField(QStringLiteral("Nume")), QStringLiteral("zeta")));
        QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("Alfa"));
    }

    void exportsTextAndWorkbook()
    {
        TDBGrid grid;
        grid.setDataSet(&ds);
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("parteneri.txt"));
        grid.ExportToFile(text);
        QFile t(text);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(t.readAll()).split(QStringLiteral("\r\n")).mid(0, 2),
                 (QStringList{QStringLiteral("Nume\tSuma\t"), QStringLiteral("beta\t") + ds.FieldByName(QStringLiteral("Suma"))->DisplayText() + QLatin1Char('\t')}));
        const QString book = dir.filePath(QStringLiteral("parteneri.xlsx"));
        grid.ExportToFile(book);
        QFile b(book);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.read(2), QByteArray("PK"));   // a zip package, as a workbook is
    }

    void lookupFiltersByPrefix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rows");
        QTest::newRow("nothing") << QString() << 3;
        QTest::newRow("percent keeps all") << QStringLiteral("%") << 3;
        QTest::newRow("underscore keeps all") << QStringLiteral("_") << 3;
        QTest::newRow("prefix ignoring case") << QStringLiteral("GA") << 1;
        QTest::newRow("no match") << QStringLiteral("zeta") << 0;
    }
    void lookupFiltersByPrefix()
    {
        QFETCH(QString, typed);
        QFETCH(int, rows);
        std::unique_ptr<TFFLookupForm> f(TFFBaseForm::Create<TFFLookupForm>(
            nullptr, true, TLookupArray{{QStringLiteral("Nume"), QStringLiteral("Nume"), nullptr}}, QStringLiteral("Alegeti"), &ds));
        f->show();
        f->edFiltrare1->setText(typed);
        QCOMPARE(f->VisibleRows(), rows);
        QCOMPARE(f->acAdauga->isEnabled(), rows > 0);
        QTest::keyClick(f->edFiltrare1, Qt::Key_Return);
        QCOMPARE(f->accepted(), rows > 0);   // an empty list cannot be chosen from
        QCOMPARE(f->isVisible(), rows == 0);
        if (rows == 1)
            QCOMPARE(ds.FieldByName(QStringLiteral("Nume"))->AsString(), QStringLiteral("gama"));
    }

    void controlsEditableLeavesTaggedAlone()
    {
        TFFBaseForm form;
        auto *edit = new TDBEdit(&form, QStringLiteral("edNume"));
        auto *tagged = new TDBEdit(&form, QStringLiteral("edCod"));
        tagged->setProperty("Tag", 1);
        auto *button = new QPushButton(&form);
        button->setObjectName(QStringLiteral("btn_RO_Adauga"));
        auto *grid = new TDBGrid(&form, QStringLiteral("Grid"));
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
        ds.Tag = 0;
    }
};

QTEST_MAIN(tst_FormsGrid)
#include "tst_FormsGrid.moc"
