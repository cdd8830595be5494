/*
 * Arranges a window under one of two owner actions, closes it, and checks how a later window of
 * the same class and owner comes back. Closing is the step that saves, so the tests call arrange()
 * first and open() afterwards. The slots share one database and one session and run in the order
 * they are declared. That order matters: vanishedColumnIsSkipped expects the width of 150 and the
 * leading Cod column that createLayoutRestoresOnlyWhenAsked saved for ownerA.
 */
#include "Connection.h"
#include "DBGrid.h"
#include "FElemDictionar.h"
#include "FrameworkForms.h"
#include "Query.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QAction>
#include <QHeaderView>
#include <QTest>

// Window positions and grid columns saved per owner, user and screen, and restored.
class tst_FormsLayout : public QObject
{
    Q_OBJECT
    TestDatabase db;
    Connection con;
    QAction ownerA, ownerB;

    std::unique_ptr<TFFElemDictionar> open(QAction *owner)
    {
        std::unique_ptr<TFFElemDictionar> f(TFFBaseForm::Create<TFFElemDictionar>(owner, nullptr));
        f->show();
        return f;
    }
    // columnOfField gives the logical index, which stays the same when a header section is
    // dragged. visualIndex turns it into the place on screen.
    static int visualOf(TDBGrid *g, const QString &field) { return g->horizontalHeader()->visualIndex(g->columnOfField(field)); }
    static int widthOf(TDBGrid *g, const QString &field) { return g->columnWidth(g->columnOfField(field)); }

    void arrange(QAction *owner, const QRect &place, int numeWidth, bool codFirst)
    {
        auto f = open(owner);
        f->setGeometry(place);
        TDBGrid *g = f->DBGrid1;
        g->setColumnWidth(g->columnOfField(QStringLiteral("Nume")), numeWidth);
        // moveSection takes visual positions for both arguments, hence visualOf and not
        // columnOfField.
        if (codFirst)
            g->horizontalHeader()->moveSection(visualOf(g, QStringLiteral("Cod")), 0);
        QVERIFY(f->close());
    }

private slots:
    void initTestCase()
    {
        // The session gets an open connection and a person before the forms are set up and before
        // a window is opened.
        con.open(db.connectionString());
        Session::instance().setConnection(&con);
        Session::instance().idPersoana = 1;
        setupFrameworkForms({});
        ownerA.setObjectName(QStringLiteral("acA"));
        ownerB.setObjectName(QStringLiteral("acB"));
    }

    void twoOwnersKeepTwoLayouts()
    {
        // Both layouts are written before either is read back. If the owners shared one layout,
        // the first window would come up at 520 by 390 instead of 610 by 430.
        arrange(&ownerA, QRect(40, 50, 610, 430), 150, true);
        arrange(&ownerB, QRect(70, 80, 520, 390), 90, false);

        auto a = open(&ownerA);
        QCOMPARE(a->geometry(), QRect(40, 50, 610, 430));
        QCOMPARE(widthOf(a->DBGrid1, QStringLiteral("Nume")), 150);
        QCOMPARE(visualOf(a->DBGrid1, QStringLiteral("Cod")), 0);
        auto b = open(&ownerB);
        QCOMPARE(b->geometry(), QRect(70, 80, 520, 390));
        QCOMPARE(widthOf(b->DBGrid1, QStringLiteral("Nume")), 90);
        QVERIFY(visualOf(b->DBGrid1, QStringLiteral("Cod")) > visualOf(b->DBGrid1, QStringLiteral("Nume")));
    }

    void createLayoutRestoresOnlyWhenAsked()
    {
        const QRect place(30, 40, 560, 410);
        arrange(&ownerA, place, 150, true);
        {
            std::unique_ptr<TFFElemDictionar> f(TFFBaseForm::CreateLayout<TFFElemDictionar>(false, TFormStyle::Normal, &ownerA, nullptr));
            QVERIFY(!f->isVisible());   // the caller shows it
            QCOMPARE(f->FormStyle(), TFormStyle::Normal);
            f->show();
            QVERIFY(f->geometry() != place);
            // Moved away from the stored place before closing: had this close saved, the next
            // block would find 90, 90, 300, 300 instead of place.
            f->setGeometry(QRect(90, 90, 300, 300));
            QVERIFY(f->close());   // not saved either
        }
        {
            std::unique_ptr<TFFElemDictionar> f(TFFBaseForm::CreateLayout<TFFElemDictionar>(true, TFormStyle::MDIChild, &ownerA, nullptr));
            QCOMPARE(f->FormStyle(), TFormStyle::MDIChild);
            f->show();
            QCOMPARE(f->geometry(), place);
        }
        auto plain = open(&ownerA);
        QCOMPARE(plain->FormStyle(), plain->GetFormStyle());   // business windows are child windows
        QCOMPARE(plain->FormStyle(), TFormStyle::MDIChild);
    }

    void vanishedColumnIsSkipped()
    {
        // Opened just to ask for the key under which this owner's grids are stored.
        auto probe = open(&ownerA);
        const QString key = probe->GridKey({});
        probe.reset();
        // The stored row names a field the grid does not have. Restoring must pass over it and
        // still apply the rows for Nume and Cod.
        Query q(con, QStringLiteral("insert into metGRIDS values (:F, 'DBGrid1', 'Disparuta', 0, 333)"));
        q.setParamValue(QStringLiteral("F"), key);
        q.exec();
        auto a = open(&ownerA);
        QCOMPARE(a->DBGrid1->columnOfField(QStringLiteral("Disparuta")), -1);
        QCOMPARE(widthOf(a->DBGrid1, QStringLiteral("Nume")), 150);
        QCOMPARE(visualOf(a->DBGrid1, QStringLiteral("Cod")), 0);
        QVERIFY(a->close());   // and saving over it still works
    }

    void missingTablesAreCreated()
    {
        // Only a connection that may create tables makes them: the program's role finds them
        // made by the database's set-up. Here the owner's session stands in.
        Connection owner;
        owner.open(TestDatabase::adminConnectionString(db.name()));
        owner.execute(QStringLiteral("set role declaratii_owner"));
        // With the tables gone, the round trip below works only if they are made on the way.
        owner.execute(QStringLiteral("drop table metGRIDS; drop table metFORMS; drop table metIDTABLE;"));
        Session::instance().setConnection(&owner);
        arrange(&ownerA, QRect(10, 20, 500, 300), 120, false);
        {
            // The inner block ends this window before the session leaves the owner's connection.
            auto a = open(&ownerA);
            QCOMPARE(a->geometry(), QRect(10, 20, 500, 300));
            QCOMPARE(widthOf(a->DBGrid1, QStringLiteral("Nume")), 120);
        }
        // owner is a local and the session was given its address, so the session has to point back
        // to con before the slot returns.
        Session::instance().setConnection(&con);
    }
};

QTEST_MAIN(tst_FormsLayout)
#include "tst_FormsLayout.moc"
