/*
 * Checks three data objects against a real PostgreSQL database. Each test makes its object by
 * class name, edits the Master dataset, saves with ApplyUpdates and then reads the result back
 * over a separate connection, so a value that only sits in the dataset cannot pass. The tests
 * share one connection and one session; those that change the session's person set it back to 1,
 * the administrator, for the tests after them.
 */
#include "BOParameters.h"
#include "BOTranslate.h"
#include "BOUtilizator.h"
#include "Connection.h"
#include "DbError.h"
#include "FrameworkForms.h"
#include "QirException.h"
#include "Query.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QtTest>
#include <memory>

// Users, personal parameters and translations, made by class name on the program's role.
class tst_AdminBO : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    Connection m_con;

    // Returns the first column of the first row, or a null QVariant when the query finds no row.
    QVariant value(Connection &con, const QString &sql, const QVariantMap &params = {})
    {
        Query q(con, sql);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.setParamValue(it.key(), it.value());
        q.open();
        return q.eof() ? QVariant() : q.value(0);
    }
    // The person a password logs in as, on a connection of its own; null when the server refuses.
    QVariant loginPerson(const QString &user, const QString &password)
    {
        Connection c;
        // Only the opening is guarded. An error in the query afterwards is not taken for a refused
        // login and fails the test.
        try {
            c.open(TestDatabase::personConnectionString(m_db->name(), user, password));
        } catch (const DbError &) {
            return {};
        }
        return value(c, QStringLiteral("select fnSessionPerson()"));
    }
    static QString verifierSql(const QString &user)
    {
        // PostgreSQL lets only superusers read pg_authid, so the tests run this text through
        // adminValue. The name goes straight into the SQL, which suits the fixed names used here.
        return QStringLiteral("select rolpassword from pg_authid where rolname = '%1'").arg(user);
    }
    template <class T>
    std::unique_ptr<T> create(const char *className)
    {
        std::unique_ptr<TFBO> bo = CreateBO(QLatin1String(className), &m_con);
        // The cast comes before the release: if the object is of another class, bo still owns it
        // and deletes it on return.
        T *typed = qobject_cast<T *>(bo.get());
        if (!typed)
            return nullptr;
        bo.release();
        return std::unique_ptr<T>(typed);
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        // A person without a user account, for the first test to give one. The quotes, the
        // ampersand and the Romanian letters check that the name survives the lookup unchanged.
        m_db->ownerExecute(QStringLiteral("insert into _Persoana (IdPersoana, Nume) values (50, 'Ștefan \"Ț\" & <x>')"));
        setupFrameworkForms({});
        m_con.open(m_db->connectionString());   // the administrator's own role
        Session::instance().setConnection(&m_con);
        Session::instance().idPersoana = 1;
    }
    void cleanupTestCase()
    {
        // The session lets go of the connection before it is closed, and the connection is closed
        // before its database is dropped.
        Session::instance().setConnection(nullptr);
        m_con.close();
        m_db.reset();
        // Roles belong to the whole PostgreSQL server, not to one database, so this one would
        // outlive the test database if the test stopped before deleting the user.
        TestDatabase::adminExecute(QStringLiteral("postgres"), QStringLiteral("drop role if exists \"ștefan\""));
    }

    void usersKeepTheirHashesOnTheServer()
    {
        auto bo = create<TFBOUtilizator>("TFBOUtilizator");
        QVERIFY(bo);
        bo->Master.Open();
        TClientDataSet &m = bo->Master;
        QVERIFY(m.RecordCount() >= 3);
        for (m.First(); !m.Eof(); m.Next()) {   // maria has no password at all
            // The mask is shown for every user, with or without a password, while the field itself
            // stays null. The list therefore tells nothing about who has a password.
            QCOMPARE(m.FieldByName("Parola")->DisplayText(), QStringLiteral("*******"));
            QCOMPARE(m.FieldByName("Parola")->EditText(), QStringLiteral("*******"));
            QVERIFY(m.FieldByName("Parola")->IsNull());
        }
        const QString password = QStringLiteral("Parolă ș'\"<&> 漢😀");
        m.Append();
        m.FieldByName("IdPersoana")->SetValue(50);
        m.FieldByName("NumeUtilizator")->SetValue(QStringLiteral("ștefan"));
        // SetText takes the value as typed in an editor, which is the path where the mask and
        // empty input get their special meaning.
        m.FieldByName("Parola")->SetText(password);
        m.FieldByName("Limba")->SetValue(QStringLiteral("RO"));
        m.Post();
        // Posting fills in the person's name from IdPersoana 50, before anything is saved to the
        // server.
        QCOMPARE(m.FieldByName("Persoana")->AsString(), QStringLiteral("Ștefan \"Ț\" & <x>"));
        bo->ApplyUpdates();
        QVERIFY(m.FieldByName("Parola")->IsNull());   // the typed text leaves the dataset
        QCOMPARE(loginPerson(QStringLiteral("ștefan"), password).toInt(), 50);
        // The server keeps only the role's SCRAM verifier, made in the program.
        const QString sqlHash = verifierSql(QStringLiteral("ștefan"));
        const QString hash = TestDatabase::adminValue(m_db->name(), sqlHash).toString();
        QVERIFY(hash.startsWith(QLatin1String("SCRAM-SHA-256$")));

        // Editing the language (or typing nothing, or the mask back) keeps the hash.
        m.Edit();
        m.FieldByName("Limba")->SetValue(QStringLiteral("EN"));
        m.FieldByName("Parola")->SetText(QString());
        m.FieldByName("Parola")->SetText(QStringLiteral("*******"));
        m.Post();
        bo->ApplyUpdates();
        // An equal verifier proves that the password was not set again: a new one would get a new
        // random salt and so a different text, even for the same password.
        QCOMPARE(TestDatabase::adminValue(m_db->name(), sqlHash).toString(), hash);
        QCOMPARE(TestDatabase::adminValue(m_db->name(), "select Limba from _Utilizator where IdPersoana = 50").toString(), "EN");

        m.Edit();
        m.FieldByName("Parola")->SetText(QStringLiteral("noua"));
        m.Post();
        bo->ApplyUpdates();
        // Both sides are tested: the old password is refused and the new one logs in as person 50.
        QVERIFY(loginPerson(QStringLiteral("ștefan"), password).isNull());
        QCOMPARE(loginPerson(QStringLiteral("ștefan"), QStringLiteral("noua")).toInt(), 50);

        m.Delete();
        bo->ApplyUpdates();
        // Deleting the user also removes the server role, so the query finds no row and gives
        // null.
        QVERIFY(TestDatabase::adminValue(m_db->name(), sqlHash).isNull());
    }

    void onlyTheAdministratorsSessionWritesUsers()
    {
        Session::instance().idPersoana = 2;
        // The refusal comes when the object is made, before any data is read or edited.
        QVERIFY_THROWS_EXCEPTION(EQirException, CreateBO(QStringLiteral("TFBOUtilizator"), &m_con));
        Session::instance().idPersoana = 1;

        // Whatever the program claims, the server knows whose process it is.
        const QString verifier = TestDatabase::adminValue(m_db->name(), verifierSql(QStringLiteral("dan"))).toString();
        // If this went through, ion would get dan's verifier and ion123 would stop working. The
        // login at the end of the test shows that it did not.
        const QString change = QStringLiteral("select fnUserUpdate(2, 2, 'ion', '%1', 'RO', null)").arg(verifier);
        Connection ion, gate;
        ion.open(TestDatabase::personConnectionString(m_db->name(), QStringLiteral("ion"), QStringLiteral("ion123")));
        gate.open(TestDatabase::gateConnectionString(m_db->name()));
        // Tried on ion's own connection and on the gate connection. Neither may change a user or
        // read the verifiers.
        for (Connection *c : {&ion, &gate}) {
            QVERIFY_THROWS_EXCEPTION(DbError, c->execute(change));
            QVERIFY_THROWS_EXCEPTION(DbError, value(*c, QStringLiteral("select rolpassword from pg_authid")));
        }
        QCOMPARE(loginPerson(QStringLiteral("ion"), QStringLiteral("ion123")).toInt(), 2);
    }

    void personalParameters()
    {
        m_db->ownerExecute(QStringLiteral("insert into _PersoanaXParam values (1, 3, 'a Mariei')"));
        // The person is taken when the object is made. The session goes back to 1 right
        // afterwards, and the values below are still saved for person 2.
        Session::instance().idPersoana = 2;
        auto bo = create<TFBOParameters>("TFBOParameters");
        Session::instance().idPersoana = 1;
        QVERIFY(bo);
        TClientDataSet &m = bo->Master;
        QVERIFY(m.Locate(QStringLiteral("IdParam"), {1}));
        // Person 3 has a value for this parameter, but person 2 must see the parameter without
        // one.
        QVERIFY(m.FieldByName("Valoare")->IsNull());
        const QString sql = QStringLiteral("select string_agg(IdPersoana || '=' || Valoare, ',' order by IdPersoana) "
                                           "from _PersoanaXParam where IdParam = 1");
        // The first pass has to add person 2's row and the second has to change it. After the
        // second the text is "2=D:\Nou,3=a Mariei", with the other person's value untouched.
        for (const QString &v : {QStringLiteral("C:\\Export & <ș>"), QStringLiteral("D:\\Nou")}) {
            m.Edit();
            m.FieldByName("Valoare")->SetValue(v);
            m.Post();
            bo->ApplyUpdates();
            QCOMPARE(TestDatabase::adminValue(m_db->name(), sql).toString(), "2=" + v + ",3=a Mariei");
        }
        m.Delete();
        bo->ApplyUpdates();
        QCOMPARE(TestDatabase::adminValue(m_db->name(), sql).toString(), QStringLiteral("3=a Mariei"));
        // Deleting removes the person's value only. The definition of the parameter stays.
        QCOMPARE(TestDatabase::adminValue(m_db->name(), "select count(*) from _PersonalParam where IdParam = 1").toInt(), 1);
    }

    void translationsUseGeneratedStatements()
    {
        m_db->ownerExecute(QStringLiteral("insert into LNG_Translation values ('Factură \"&\"', null)"));
        auto bo = create<TFBOTranslate>("TFBOTranslate");
        QVERIFY(bo);
        TClientDataSet &m = bo->Master;
        m.Open();
        // Original is the key by which a row is found again, so it cannot be edited.
        QVERIFY(m.FieldByName("Original")->ReadOnly());
        QVERIFY(m.Locate(QStringLiteral("Original"), {QStringLiteral("Factură \"&\"")}));
        m.Edit();
        m.FieldByName("EN")->SetValue(QStringLiteral("Invoice <&>"));
        m.Post();
        bo->ApplyUpdates();
        // The test deletes nothing; it compares the generated statement, one list item for each
        // line. The row is matched by its old key value.
        QCOMPARE(bo->uMaster.DeleteSQL, (QStringList{"delete from LNG_Translation", "where", "  Original = :OLD_Original"}));
        QCOMPARE(TestDatabase::adminValue(m_db->name(), "select EN from LNG_Translation where Original = 'Factură \"&\"'")
                     .toString(),
                 QStringLiteral("Invoice <&>"));
    }
};

QTEST_MAIN(tst_AdminBO)
#include "tst_AdminBO.moc"
