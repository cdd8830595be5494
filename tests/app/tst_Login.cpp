/*
 * Checks the whole way into the program against a real PostgreSQL server: offering the system
 * user's identity, asking for a password, forcing a new one, registering the session and
 * reconnecting after a loss. Each test starts on the connection file's role, and
 * TFBODictionary::Login() then moves the same TFBCommon to a connection opened as the person.
 * Answers to windows and message boxes come from scripts, and results are read from Session, from
 * the server's session_user and from the tables. The database and the roles last for the whole
 * class, while the connection, the dictionary and the Session fields are renewed for each test.
 */
#include "BCommon.h"
#include "BODictionary.h"
#include "DbError.h"
#include "ErrorHandler.h"
#include "LoginPrompt.h"
#include "ProgramVersion.h"
#include "QirException.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A data column's value inside an expression.
#define FETCH(Type, name) [&] { QFETCH(Type, name); return name; }()
#include <memory>
#include <optional>

namespace {

// The login window answered from a script: a (user, password) pair, or nullopt for "Renunta".
struct ScriptedLogin : LoginPrompt
{
    // Used up from the front. An empty list counts as a cancel, so a login that asks more often
    // than scripted ends instead of looping.
    QList<std::optional<std::pair<QString, QString>>> answers;
    int asked = 0;
    int cleared = 0;
    bool ask(QString &user, QString &password) override
    {
        ++asked;
        // A scripted cancel is removed as well, so that a later Login() on the same object goes on
        // with the answer after it.
        if (answers.isEmpty() || !answers.first()) {
            if (!answers.isEmpty())
                answers.removeFirst();
            return false;
        }
        const auto a = *answers.takeFirst();
        user = a.first;
        password = a.second;
        return true;
    }
    void clearPassword() override { ++cleared; }
    // (new password, confirmation) answers of the forced change; nullopt for "Cancel".
    QList<std::optional<std::pair<QString, QString>>> newPasswords;
    QStringList askedNewFor;
    bool askNewPassword(const QString &user, QString &newPassword, QString &confirmPassword) override
    {
        askedNewFor << user;
        // Works like ask(): both an exhausted list and a nullopt mean that the person gave up the
        // change.
        const auto a = newPasswords.isEmpty() ? std::nullopt : newPasswords.takeFirst();
        if (!a)
            return false;
        newPassword = a->first;
        confirmPassword = a->second;
        return true;
    }
};

// Reads the text as Latin-1, so it suits plain ASCII only. Names or passwords with other letters
// are built from QString directly.
std::pair<QString, QString> cred(const char *u, const char *p) { return {QString::fromLatin1(u), QString::fromLatin1(p)}; }

} // namespace

class tst_Login : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_exeDir;
    std::unique_ptr<TFBCommon> m_common;
    std::unique_ptr<TFBODictionary> m_dict;
    // A person of this test's own, whose password the test may change (roles are the server's).
    QString m_own;

    // Looks the connection up on each use, because m_common is replaced before each test and once
    // inside a test.
    Connection &con() { return m_common->con(); }
    // Returns the first column of the first row, or an invalid QVariant when there is no row. A
    // given parameter is bound to the first placeholder in the text, whatever its name.
    QVariant scalar(const QString &sql, const QVariant &param = {})
    {
        Query q(con(), sql);
        if (param.isValid())
            q.setParamValue(q.paramNames().value(0), param);
        q.open();
        return q.eof() ? QVariant() : q.value(0);
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        // The server maps the user running the tests to maria over its local socket.
        TestDatabase::adminExecute(m_db->name(),
                                   QStringLiteral("update _Utilizator set WindowsUsers = 'FIRMA\\maria; ALTA\\popescu' where IdPersoana = 3; "
                                                  "update _Utilizator set WindowsUsers = 'FIRMA\\ion' where IdPersoana = 2"));
        // Roles belong to the whole server and not to one database. The process number keeps runs
        // that go on at the same time from sharing a role.
        m_own = QStringLiteral("t_login_%1").arg(QCoreApplication::applicationPid());
        TestDatabase::adminExecute(m_db->name(), QStringLiteral(
            "insert into _Persoana (IdPersoana, Nume, IsActiv, NivAccesConta) values (9, 'Test Ș&<', 1, 10); "
            "insert into _GrupXUtilizator (IdGrup, IdPersoana, AlegereLocatie, IdSpatiu) values (2, 9, 0, 1); "
            "select fnUserInsert(9, '%1', null, 'RO', null); alter role \"%1\" password 'vechi'").arg(m_own));
    }
    // Session is one shared object, so the person, process number and marker flags of the previous
    // test have to be cleared by hand.
    void init()
    {
        Session &s = Session::instance();
        s.idPersoana = 0;
        s.personName.clear();
        s.spid = s.idConnection = 0;
        s.debugMode = s.superMode = false;
        m_common = std::make_unique<TFBCommon>(m_exeDir.path(), QStringList{}, nullptr);
        // The program starts on the connection file's role; the login makes it the person's.
        m_common->OpenGate(TestDatabase::gateConnectionString(m_db->name()) + QStringLiteral(";Local Socket=") + TestDatabase::socketDir());
        m_dict = std::make_unique<TFBODictionary>(*m_common);
        // An identity that no user has listed, so Login() goes straight to the password window
        // unless a test sets another one.
        m_dict->setOsIdentity(QStringLiteral("NIMENI\\nimeni"));
        // Fixed values in place of the machine's own, so that the session row can be compared
        // exactly. The host name has a letter outside ASCII to show that it is stored whole.
        m_dict->setHostAddress(QStringLiteral("10.0.0.5"));
        m_dict->setHostName(QStringLiteral("CONTA-02 ș"));
    }
    void cleanup()
    {
        // The dictionary was built on *m_common, so it has to go first.
        m_dict.reset();
        m_common.reset();
    }
    void cleanupTestCase()
    {
        // PostgreSQL refuses to drop a role that a database still depends on, so the test database
        // is released first. The role is then dropped from the "postgres" database.
        m_db.reset();
        TestDatabase::adminExecute(QStringLiteral("postgres"), QStringLiteral("drop role if exists \"%1\"").arg(m_own));
    }
    // Puts person 9 into a known state, whatever an earlier test left. The password is placed
    // between single quotes as it is, so it must not contain a quote itself. A mustChange of 1
    // makes the next login demand a new password.
    void setOwnPassword(const QString &password, int mustChange)
    {
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("alter role \"%1\" password '%2'; "
                                                                "update _Utilizator set SchimbaParola = %3 where IdPersoana = 9")
                                                     .arg(m_own, password).arg(mustChange));
    }

    void identityMatchesWholeEntriesOnly_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("asked");
        QTest::newRow("exact") << QStringLiteral("FIRMA\\maria") << true;
        // Letter case is ignored, and the blank after the ';' does not belong to the second entry.
        QTest::newRow("other case, second entry") << QStringLiteral("alta\\POPESCU") << true;
        QTest::newRow("prefix of an entry") << QStringLiteral("FIRMA\\mari") << false;
        QTest::newRow("longer than an entry") << QStringLiteral("FIRMA\\mariana") << false;
        // The complete field is not an entry either. Comparing with the stored text as a whole
        // would wrongly accept it.
        QTest::newRow("both entries") << QStringLiteral("FIRMA\\maria; ALTA\\popescu") << false;
    }
    void identityMatchesWholeEntriesOnly()
    {
        m_dict->setOsIdentity(FETCH(QString, identity));
        // The Yes is used only in the rows where the question appears. In the other rows the
        // scripted cancel ends the login at the password window.
        ScriptedMessages msgs({MrResult::Yes});
        ScriptedLogin login;
        login.answers = {std::nullopt};
        // With a Yes the person is let in without a password, because the server accepts this
        // machine's user as maria over the local socket.
        const auto result = m_dict->Login(login);
        if (FETCH(bool, asked)) {
            QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Doriti sa va logati cu userul maria?")});
            QCOMPARE(result, TFBODictionary::LoginResult::LoggedIn);
            QCOMPARE(login.asked, 0);   // no login window
            QCOMPARE(Session::instance().idPersoana, 3);
            QCOMPARE(Session::instance().personName, QStringLiteral("Ionescu Maria"));
            QCOMPARE(m_dict->loginName(), QStringLiteral("maria"));
            // The server itself knows whose session it is.
            QCOMPARE(scalar(QStringLiteral("select session_user::text")).toString(), QStringLiteral("maria"));
        } else {
            QVERIFY(msgs.messages().isEmpty());
            QCOMPARE(result, TFBODictionary::LoginResult::Cancelled);
        }
    }

    // The identity names ion, but the server proves only maria for this machine's user: the
    // program asks for a password instead of believing the name.
    void identityTheServerCannotProveAsksForAPassword()
    {
        m_dict->setOsIdentity(QStringLiteral("FIRMA\\ion"));
        ScriptedMessages msgs({MrResult::Yes});
        ScriptedLogin login;
        login.answers = {std::nullopt};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::Cancelled);
        QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Doriti sa va logati cu userul ion?")});
        QCOMPARE(login.asked, 1);
        QCOMPARE(Session::instance().idPersoana, 0);
        // After the failed attempt the program is on the connection file's role again, so the
        // password login could go on from there.
        QCOMPARE(scalar(QStringLiteral("select session_user::text")).toString(), TestDatabase::gateUser());
    }

    void answeringNoAsksAgainAfterAWrongPassword()
    {
        m_dict->setOsIdentity(QStringLiteral("FIRMA\\maria"));
        // The answers in order: No to the offered name, OK to the wrong password message, No to
        // the name offered again. A missing answer would upset the second round.
        ScriptedMessages msgs({MrResult::No, MrResult::OK, MrResult::No});
        ScriptedLogin login;
        login.answers = {cred("ion", "gresit"), cred("administrator", "admin")};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        QCOMPARE(msgs.messages(), (QStringList{QStringLiteral("Doriti sa va logati cu userul maria?"),
                                               QStringLiteral("Utilizatorul sau parola incorecta!"),
                                               QStringLiteral("Doriti sa va logati cu userul maria?")}));
        QCOMPARE(login.asked, 2);
        // The password field is emptied after the failed attempt, and not after the one that
        // succeeds.
        QCOMPARE(login.cleared, 1);
        QCOMPARE(Session::instance().idPersoana, 1);
    }

    // No user of the machine has the gate's password: the server's peer line for the gate lets the
    // program in over the local socket, and a person's password still goes over TCP. A wrong
    // password in the file is the server's answer, not a reason to try the socket.
    void gateWithoutItsPasswordComesInOverTheSocket_data()
    {
        QTest::addColumn<QString>("gatePassword");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no password anywhere") << QString() << true;
        QTest::newRow("a wrong password") << QStringLiteral("gresita") << false;
    }
    void gateWithoutItsPasswordComesInOverTheSocket()
    {
        const QByteArray passFile = qgetenv("PGPASSFILE");
        // libpq also looks for passwords in the file this variable names. Pointing it at a file
        // that does not exist rules out that a password stored on the machine opens the gate.
        qputenv("PGPASSFILE", QFile::encodeName(QDir(m_exeDir.path()).filePath(QStringLiteral("nicio.pgpass"))));
        // Puts the variable back on each way out, including the return inside a failed check. A
        // null value means it was not set before, so it is removed again and not set to an empty
        // text.
        const auto restore = qScopeGuard([&] { passFile.isNull() ? qunsetenv("PGPASSFILE") : qputenv("PGPASSFILE", passFile); });
        m_common = std::make_unique<TFBCommon>(m_exeDir.path(), QStringList{}, nullptr);
        m_dict = std::make_unique<TFBODictionary>(*m_common);
        m_dict->setOsIdentity(QStringLiteral("NIMENI\\nimeni"));
        ConnectionString text = ConnectionString::parse(TestDatabase::gateConnectionString(m_db->name()));
        text.setValue(QStringLiteral("Password"), FETCH(QString, gatePassword));
        text.setValue(QStringLiteral("Local Socket"), TestDatabase::socketDir());
        if (!FETCH(bool, opens)) {
            // QFAIL marks the unwanted success. The SQL state shows that the server refused the
            // login, as opposed to a connection that could not be made.
            try {
                m_common->OpenGate(text.toString());
                QFAIL("a wrong password opened the gate");
            } catch (const DbError &e) {
                QCOMPARE(e.sqlState(), QString::fromLatin1(Connection::LoginRefused));
            }
            return;
        }
        m_common->OpenGate(text.toString());
        QCOMPARE(scalar(QStringLiteral("select session_user::text")).toString(), TestDatabase::gateUser());
        // inet_server_addr() is null on a Unix socket and gives an address over TCP. The same
        // function therefore tells both stages apart, here and after the login below.
        QVERIFY(scalar(QStringLiteral("select inet_server_addr() is null")).toBool());
        ScriptedMessages msgs;
        ScriptedLogin login;
        login.answers = {cred("ion", "ion123")};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        QCOMPARE(scalar(QStringLiteral("select session_user::text")).toString(), QStringLiteral("ion"));
        QVERIFY(scalar(QStringLiteral("select inet_server_addr() is not null")).toBool());
    }

    void threeWrongPasswordsRefuse()
    {
        const QString countSessions = QStringLiteral("select count(*) from _ConnectedUsers");
        // Read through the administrator's connection, because the count must not depend on the
        // connection that the login attempts change. The number must be the same afterwards: a
        // refused login leaves no session row.
        const int sessions = TestDatabase::adminValue(m_db->name(), countSessions).toInt();
        ScriptedMessages msgs({MrResult::OK, MrResult::OK, MrResult::OK});
        ScriptedLogin login;
        // A wrong password, one that differs only in letter case, and an unknown name. The three
        // get the same message, so the answer does not reveal which names exist.
        login.answers = {cred("ion", "x"), cred("ion", "ION123"), cred("nimeni", "ion123")};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::Refused);
        QCOMPARE(msgs.messages(), QStringList(3, QStringLiteral("Utilizatorul sau parola incorecta!")));
        QCOMPARE(login.cleared, 3);
        QCOMPARE(Session::instance().idPersoana, 0);
        QCOMPARE(TestDatabase::adminValue(m_db->name(), countSessions).toInt(), sessions);
    }

    void cancelEndsWithoutLogin()
    {
        ScriptedMessages msgs;
        ScriptedLogin login;
        login.answers = {std::nullopt};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::Cancelled);
        QVERIFY(msgs.messages().isEmpty());
        QCOMPARE(Session::instance().idPersoana, 0);
    }

    void whoMayLogIn_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("idPersoana");
        // The expected number is the person's IdPersoana, and 0 stands for nobody logged in.
        QTest::newRow("administrator") << QStringLiteral("administrator") << QStringLiteral("admin") << 1;
        QTest::newRow("ordinary person") << QStringLiteral("ion") << QStringLiteral("ion123") << 2;
        QTest::newRow("no password of her own, empty typed") << QStringLiteral("maria") << QString() << 0;
        QTest::newRow("no password of her own, something typed") << QStringLiteral("maria") << QStringLiteral("x") << 0;
        QTest::newRow("inactive person") << QStringLiteral("dan") << QStringLiteral("dan123") << 0;
        // The quotes have to reach the server as part of the name and the password. If they ended
        // a text inside a statement, the condition would hold for each row.
        QTest::newRow("quote in the name") << QStringLiteral("ion' or '1'='1") << QStringLiteral("x' or '1'='1") << 0;
        QTest::newRow("the connection file's role") << TestDatabase::gateUser() << TestDatabase::gatePassword() << 0;
        QTest::newRow("the server's administrator") << TestDatabase::adminUser() << QStringLiteral("x") << 0;
    }
    void whoMayLogIn()
    {
        ScriptedMessages msgs({MrResult::OK, MrResult::OK, MrResult::OK});
        ScriptedLogin login;
        // Only one answer is scripted. After a refusal the next question finds an empty list and
        // cancels, so the rows that expect 0 end too.
        login.answers = {std::make_pair(FETCH(QString, user), FETCH(QString, password))};
        m_dict->Login(login);
        QCOMPARE(Session::instance().idPersoana, FETCH(int, idPersoana));
    }

    void debugMarkerNeedsADeveloperBuild()
    {
        // An empty file is enough, since its presence is the marker. The temporary QFile closes it
        // at the end of the statement.
        QFile(QDir(m_exeDir.path()).filePath(QStringLiteral("debug.qir"))).open(QIODevice::WriteOnly);
        m_dict->ReadMarkers();
        // Removed before the checks, because a failing check returns from the test and would leave
        // the marker for the tests after it.
        QFile::remove(QDir(m_exeDir.path()).filePath(QStringLiteral("debug.qir")));
        QVERIFY(Session::instance().debugMode);
        QVERIFY(!Session::instance().superMode);
        ScriptedMessages msgs;
        ScriptedLogin login;
        login.answers = {std::nullopt};
        const auto result = m_dict->Login(login);
        // Even a developer build needs the server's own rule for the administrator's role: the
        // marker alone lets nobody in.
        QCOMPARE(login.asked, 1);
        QCOMPARE(result, TFBODictionary::LoginResult::Cancelled);
        QCOMPARE(Session::instance().idPersoana, 0);
    }

    void sessionIsRegistered()
    {
        ScriptedMessages msgs;
        ScriptedLogin login;
        login.answers = {cred("ion", "ion123")};
        QSignalSpy spids(m_dict.get(), &TFBODictionary::sessionRegistered);
        // The user of a PostgreSQL session is fixed when it connects, so becoming the person takes
        // a new connection. That is why the process number has to differ after the login.
        const int before = con().serverProcessId();
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        const Session &s = Session::instance();
        QVERIFY(s.spid != before);   // a fresh server process
        QCOMPARE(s.spid, con().serverProcessId());
        // The signal must come once for the login and carry the new process number, not the one of
        // the gate connection.
        QCOMPARE(spids.size(), 1);
        QCOMPARE(spids.first().first().toInt(), s.spid);
        // Joins the program's own row with the server's list of running sessions by process
        // number. The login time has to equal the server's start time of that process, because a
        // process number alone can be used again later.
        Query row(con(), QStringLiteral("select c.SPID, c.IP, c.HostName, c.IdUser, c.Versiune, "
                                        "c.Login_time = a.backend_start::timestamp as same_login "
                                        "from _ConnectedUsers c join pg_stat_activity a on a.pid = c.SPID "
                                        "where c.IdConnection = :Id"));
        row.setParamValue(QStringLiteral("Id"), s.idConnection);
        row.open();
        QVERIFY(!row.eof());
        QCOMPARE(row.value(QStringLiteral("SPID")).toInt(), s.spid);
        QCOMPARE(row.value(QStringLiteral("IP")).toString(), QStringLiteral("10.0.0.5"));
        QCOMPARE(row.value(QStringLiteral("HostName")).toString(), QStringLiteral("CONTA-02 ș"));
        QCOMPARE(row.value(QStringLiteral("IdUser")).toInt(), 2);
        QCOMPARE(row.value(QStringLiteral("Versiune")).toString(), ProgramVersion::full());
        QVERIFY(row.value(QStringLiteral("same_login")).toBool());
        // The server's own procedures find the session in the temporary table.
        QCOMPARE(scalar(QStringLiteral("select SPID from tmp_Connection")).toInt(), s.spid);
        // The server process is the person's own: the server knows whose it is.
        QCOMPARE(scalar(QStringLiteral("select session_user::text")).toString(), QStringLiteral("ion"));
        QCOMPARE(scalar(QStringLiteral("select fnSessionPerson()")).toInt(), 2);
    }

    void initValuesAndDatabaseLock()
    {
        con().close();
        con().open(m_db->connectionString());   // the administrator writes _Initializari
        ScriptedMessages msgs({MrResult::OK});
        // The value comes back as text. With "0" the check returns false and shows nothing, so the
        // single scripted OK is left for the locked case.
        QCOMPARE(m_dict->GetInitValue(QStringLiteral("DatabaseLock")), QStringLiteral("0"));
        QVERIFY(!m_dict->CheckDatabaseLock());
        con().execute(QStringLiteral("update _Initializari set Valoare = '1' where Nume = 'DatabaseLock'"));
        QVERIFY(m_dict->CheckDatabaseLock());
        QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Baza de date accesata este blocata. Programul se va inchide.")});
        // A missing row must not pass for an unlocked database: the check throws and names the
        // value it could not find.
        con().execute(QStringLiteral("delete from _Initializari where Nume = 'DatabaseLock'"));
        try {
            m_dict->CheckDatabaseLock();
            QFAIL("no error for a missing row");
        } catch (const EQirException &e) {
            QCOMPARE(e.message(), QStringLiteral("Nu s-a putut lua valoarea pentru DatabaseLock !"));
        }
        // Puts the row back, as the database is shared with the tests that follow.
        con().execute(QStringLiteral("insert into _Initializari (Nume, Valoare) values ('DatabaseLock', '0')"));
    }

    void changePassword()
    {
        setOwnPassword(QStringLiteral("vechi"), 0);
        ScriptedMessages msgs({MrResult::OK});
        // Turns the exception into its text, so each attempt can be compared on one line. An empty
        // result means that the password was changed.
        auto change = [this](const QString &user, const char *oldPw, const QString &newPw, const QString &confirm) -> QString {
            try {
                m_dict->ChangePassword(user, QString::fromLatin1(oldPw), newPw, confirm);
                return {};
            } catch (const EQirException &e) {
                return e.message();
            }
        };
        // Mixes both kinds of quotes, markup signs, a blank and characters of up to four bytes in
        // UTF-8, which a mistake in quoting or encoding would damage.
        const QString fresh = QStringLiteral("Ș&<'\"x 漢😀");
        // The confirmation and the empty password are rejected with messages of their own. The
        // third call has a valid new password, so the old one is what it fails on.
        QCOMPARE(change(m_own, "vechi", QStringLiteral("nou"), QStringLiteral("alt")),
                 QStringLiteral("Campul <<Confirmare parola>> difera de campul <<Parola noua>> !"));
        QCOMPARE(change(m_own, "vechi", QString(), QString()), QStringLiteral("Parola noua nu poate fi goala !"));
        QCOMPARE(change(m_own, "gresit", fresh, fresh), QStringLiteral("Parola veche este incorecta !"));
        // Maria has no password of her own. An empty old password must not count as the right one.
        QCOMPARE(change(QStringLiteral("maria"), "", fresh, fresh), QStringLiteral("Parola veche este incorecta !"));
        QCOMPARE(change(m_own, "vechi", fresh, fresh), QString());
        // One box in total: the four refusals arrive as exceptions and show nothing from here.
        QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Parola a fost schimbata cu succes !")});
        // The server keeps only the role's SCRAM verifier, and the new password logs in.
        const QString stored = TestDatabase::adminValue(m_db->name(),
            QStringLiteral("select rolpassword from pg_authid where rolname = '%1'").arg(m_own)).toString();
        QVERIFY(stored.startsWith(QLatin1String("SCRAM-SHA-256$")));
        ScriptedLogin login;
        // Logging in with the new password proves that it reached the server unchanged, which the
        // form of the stored verifier alone would not show.
        login.answers = {std::make_pair(m_own, fresh)};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        QCOMPARE(Session::instance().idPersoana, 9);
    }

    // A person reaches the users but never a password, nor the way to change another's.
    void passwordHashesStayOnTheServer_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("read the verifiers") << QStringLiteral("select rolpassword from pg_authid");
        QTest::newRow("another's password") << QStringLiteral("alter role administrator password 'x'");
        QTest::newRow("a role of his own") << QStringLiteral("create role strain login password 'x'");
        // Moving a user row to another person would hand over that person's rights, so it must
        // fail like a direct change of a password.
        QTest::newRow("move a person") << QStringLiteral("update _Utilizator set IdPersoana = 9 where IdPersoana = 1");
        QTest::newRow("add a user") << QStringLiteral("insert into _Utilizator (IdPersoana, NumeUtilizator) values (4, 'x')");
        QTest::newRow("drop a user") << QStringLiteral("delete from _Utilizator where IdPersoana = 3");
        QTest::newRow("run a server program") << QStringLiteral("copy (select 1) to program 'true'");
    }
    void passwordHashesStayOnTheServer()
    {
        con().close();
        // Connects as an ordinary person with the server's own login, without the program's
        // Login(). The refusals below therefore come from the server's privileges and not from
        // checks in the program.
        con().open(TestDatabase::personConnectionString(m_db->name(), QStringLiteral("ion"), QStringLiteral("ion123")));
        try {
            con().execute(FETCH(QString, sql));
            QFAIL("the statement was allowed");
        } catch (const DbError &e) {
            QVERIFY2(e.sqlState() == QLatin1String("42501"), qPrintable(e.message()));   // insufficient privilege
        }
        // Read after the refusal to show that person 1 still has the same user name. The statement
        // also proves that an ordinary read of the table is allowed.
        QCOMPARE(scalar(QStringLiteral("select NumeUtilizator from _Utilizator where IdPersoana = 1")).toString(),
                 QStringLiteral("administrator"));
    }

    // Even with every statement logged, a typed password never reaches the server's log.
    void passwordsStayOutOfTheServerLog()
    {
        QFile log(TestDatabase::serverLogPath());
        if (!log.open(QIODevice::ReadOnly))
            QSKIP("the server log cannot be read here");
        // The log already holds earlier entries. Only what is written from this position on is
        // read at the end.
        const qint64 start = log.size();
        // The first arg() fills in the database name and leaves the second place open, so the same
        // text serves to set the option and to reset it.
        const QString setting = QStringLiteral("alter database \"%1\" %2").arg(m_db->name());
        TestDatabase::adminExecute(QStringLiteral("postgres"), setting.arg(QStringLiteral("set log_statement = 'all'")));
        con().close();
        con().open(TestDatabase::gateConnectionString(m_db->name()));   // a new session takes the setting
        // A random text, so that a hit in the log could only come from this attempt.
        const QString marker = QStringLiteral("Marcaj%1").arg(QRandomGenerator::global()->bounded(1000000, 9999999));
        ScriptedMessages msgs({MrResult::OK});
        ScriptedLogin login;
        // The marker is typed as a wrong password, which makes the server log a failure, and the
        // cancel then ends the login.
        login.answers = {cred("administrator", qPrintable(marker)), std::nullopt};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::Cancelled);
        TestDatabase::adminExecute(QStringLiteral("postgres"), setting.arg(QStringLiteral("reset log_statement")));
        log.seek(start);
        const QString written = QString::fromUtf8(log.readAll());
        // Without this check the next one could pass for the wrong reason, for example if the log
        // had not received the attempt at all.
        QVERIFY(written.contains(QLatin1String("password authentication failed")));   // the refusal was logged
        QVERIFY(!written.contains(marker));
    }

    // A person given a password by the administrator chooses his own before going on.
    void firstLoginChoosesAPassword()
    {
        setOwnPassword(QStringLiteral("dat"), 1);
        ScriptedMessages msgs({MrResult::OK, MrResult::OK, MrResult::OK});
        ScriptedLogin login;
        login.answers = {std::make_pair(m_own, QStringLiteral("dat"))};
        // The first new password differs from its confirmation, so the person is asked again, and
        // the cancel follows. That explains two entries in askedNewFor and a single message.
        login.newPasswords = {std::make_pair(QStringLiteral("Ș&<'\"x"), QStringLiteral("alta")), std::nullopt};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::Cancelled);
        // The given password was right, but without the change nobody is logged in and the flag
        // stays set for the next time.
        QCOMPARE(Session::instance().idPersoana, 0);
        QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Campul <<Confirmare parola>> difera de campul <<Parola noua>> !")});
        QCOMPARE(login.askedNewFor, (QStringList{m_own, m_own}));
        QCOMPARE(TestDatabase::adminValue(m_db->name(), QStringLiteral("select SchimbaParola from _Utilizator where IdPersoana = 9")).toInt(), 1);

        // The newer object receives the boxes from here on, so this round is compared without
        // those of the first.
        ScriptedMessages again({MrResult::OK, MrResult::OK, MrResult::OK});
        login.answers = {std::make_pair(m_own, QStringLiteral("dat"))};
        // An empty password is refused even when its confirmation matches, and the person is asked
        // once more.
        login.newPasswords = {std::make_pair(QString(), QString()),
                              std::make_pair(QStringLiteral("Ș&<'\"x"), QStringLiteral("Ș&<'\"x"))};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        QCOMPARE(Session::instance().idPersoana, 9);
        QCOMPARE(again.messages(), (QStringList{QStringLiteral("Parola noua nu poate fi goala !"),
                                                QStringLiteral("Parola a fost schimbata cu succes !")}));
        // Asked once only: the given password no longer logs in, the chosen one does, unasked.
        ScriptedMessages third({MrResult::OK, MrResult::OK, MrResult::OK});
        // The first pair is refused with the usual message. The second gets in without a request
        // for a new password, so the change must also have cleared the flag.
        login.answers = {std::make_pair(m_own, QStringLiteral("dat")), std::make_pair(m_own, QStringLiteral("Ș&<'\"x"))};
        login.askedNewFor.clear();
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        QCOMPARE(third.messages(), QStringList{QStringLiteral("Utilizatorul sau parola incorecta!")});
        QVERIFY(login.askedNewFor.isEmpty());
    }

    void lostConnectionReconnectsAndKeepsLocks()
    {
        ScriptedMessages msgs({MrResult::OK});
        ScriptedLogin login;
        login.answers = {cred("ion", "ion123")};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        const int oldSpid = Session::instance().spid;
        const int oldConnection = Session::instance().idConnection;
        // Makes a document lock that belongs to the current session, with its process number and
        // login time taken from the session's own row.
        con().execute(QStringLiteral(
            "insert into _DocumentLock (IdTipDocument, IdDocument, SPID, DataLogin, IdPersoana) "
            "select 7, 70, SPID, Login_time, 2 from _ConnectedUsers where IdConnection = ") + QString::number(oldConnection));
        QSignalSpy spids(m_dict.get(), &TFBODictionary::sessionRegistered);
        // Stands in for the window's reconnect. HandleError() calls it once it recognises the lost
        // connection.
        ErrorHandler::instance().setReconnect([this] { QVERIFY(m_dict->Reconnect()); });

        // Ends the session's server process from outside. The second argument lets the call wait
        // up to 10000 ms for the process to be gone, so the next statement really meets a dead
        // connection.
        TestDatabase::adminExecute(m_db->name(), QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(oldSpid));
        try {
            scalar(QStringLiteral("select 1"));
            QFAIL("the session survived");
        } catch (const DbError &e) {
            QVERIFY(e.isConnectionFailure());
            ErrorHandler::instance().HandleError(e);
        }
        // The callback uses this test's m_dict, which cleanup() destroys, so it must not stay in
        // the shared handler.
        ErrorHandler::instance().setReconnect(nullptr);

        // One box, about the lost connection. The successful reconnect adds none, nor does it ask
        // for the password again.
        QCOMPARE(msgs.messages().size(), 1);
        QVERIFY(msgs.messages().first().startsWith(QLatin1String("Eroare de conectare la baza de date!\r")));
        QCOMPARE(spids.size(), 1);
        const int newSpid = Session::instance().spid;
        QVERIFY(newSpid != oldSpid);
        QVERIFY(Session::instance().idConnection > oldConnection);
        // The lock must have moved to the new session in both parts, process number and login
        // time. With either one left as it was, it would still point to the session that ended.
        Query lock(con(), QStringLiteral("select l.SPID, l.DataLogin = c.Login_time from _DocumentLock l, _ConnectedUsers c "
                                         "where l.IdDocument = 70 and c.IdConnection = :Id"));
        lock.setParamValue(QStringLiteral("Id"), Session::instance().idConnection);
        lock.open();
        QCOMPARE(lock.value(0).toInt(), newSpid);
        QVERIFY(lock.value(1).toBool());
        QCOMPARE(scalar(QStringLiteral("select count(*) from _ConnectedUsers where IdUser = 2 and SPID = :S"), newSpid).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("select fnSessionPerson()")).toInt(), 2);
    }

    void reconnectGivesUpAfterThreeAttempts()
    {
        ScriptedMessages msgs({MrResult::OK});
        ScriptedLogin login;
        login.answers = {cred("ion", "ion123")};
        QCOMPARE(m_dict->Login(login), TFBODictionary::LoginResult::LoggedIn);
        // Stops new connections to the database while the open one goes on, so Reconnect() fails
        // at each try. It is changed from the "postgres" database, which stays reachable.
        TestDatabase::adminExecute(QStringLiteral("postgres"),
                                   QStringLiteral("alter database \"%1\" allow_connections false").arg(m_db->name()));
        const bool ok = m_dict->Reconnect();
        TestDatabase::adminExecute(QStringLiteral("postgres"),
                                   QStringLiteral("alter database \"%1\" allow_connections true").arg(m_db->name()));
        // Checked only after connections are allowed again. A failing check returns at once and
        // would leave the database closed to the tests after it.
        QVERIFY(!ok);
        QCOMPARE(msgs.messages(), QStringList{QStringLiteral("Nu se poate conecta la baza de date")});
    }
};

QTEST_MAIN(tst_Login)
#include "tst_Login.moc"
