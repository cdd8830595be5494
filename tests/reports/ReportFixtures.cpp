/*
 * Fills a test database with demo report definitions and the rows they report on, and opens
 * connections as one of the demo persons. The loaders run their SQL through
 * TestDatabase::ownerExecute, while the connection functions choose the login by person number. A
 * script that cannot be opened or an unknown person ends in qFatal, which stops the whole test
 * program and not just the current test.
 */
#include "ReportFixtures.h"

#include "Connection.h"
#include "Query.h"
#include "TestDatabase.h"

#include <QFile>

void ReportFixtures::loadDemoReports(const TestDatabase &db)
{
    // The source directory is joined to the path at compile time, so the file is found whatever
    // the working directory is.
    QFile f(QStringLiteral(DECLARATII_SOURCE_DIR "/server/demo/300_reports_demo.sql"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("demo reports file missing");
    db.ownerExecute(QString::fromUtf8(f.readAll()));
}

void ReportFixtures::loadViewReports(const TestDatabase &db)
{
    // Rows come before those that refer to them: country, partners, documents, lines, payments.
    // The amounts agree for invoice 101: lines of 60 and 40 give 100.00, their tax of 11.40 and
    // 7.60 gives 19.00, and the payments of 100.00 and 19.00 settle the total of 119.00. In the
    // name of partner 4 the doubled quote stands for one quote, so the rest is stored as plain
    // text. Only the country may exist already; the other inserts have no conflict clause.
    db.ownerExecute(QStringLiteral(
        "insert into erp.tara (cod, nume, ue) values ('RO', 'Romania', true) on conflict do nothing;"
        "insert into erp.partener (id_partener, nume, tip_persoana, cod_tara, is_client) values"
        " (1, 'Alfa Distributie SRL', 'J', 'RO', true),"
        " (2, 'Beta Construct SA', 'J', 'RO', true),"
        " (3, 'Ștefănescu Țară & <Fiii> \"Îmbinări\" 📊 北京', 'J', 'RO', true),"
        " (4, 'x''); drop table erp.partener; --', 'F', 'RO', true);"
        "insert into erp.document (id_document, id_spatiu, tip, serie, numar, data, id_partener, moneda, curs, valoare, tva,"
        "                          total_valuta) values"
        " (101, 1, 'FV', 'A', '1', date '2024-02-01', 1, 'RON', 1, 100.00, 19.00, 119.00),"
        " (102, 1, 'FV', 'A', '2', date '2024-03-01', 1, 'RON', 1, 200.00, 38.00, 238.00),"
        " (103, 1, 'FC', 'B', '7', date '2024-03-05', 1, 'RON', 1, 50.00, 9.50, 59.50),"
        " (104, 1, 'FV', 'A', '3', date '2023-12-20', 2, 'RON', 1, 300.00, 57.00, 357.00),"
        " (105, 1, 'FV', 'A', '4', date '2024-04-01', 2, 'RON', 1, 400.00, 76.00, 476.00),"
        " (106, 1, 'FV', 'A', '5', date '2024-05-01', 3, 'RON', 1, 10.00, 1.90, 11.90),"
        " (107, 1, 'FV', 'A', '6', date '2024-05-02', 4, 'RON', 1, 20.00, 3.80, 23.80);"
        "insert into erp.document_linie (id_elem_document, id_document, nr_linie, id_produs, cantitate, pret_unitar, valoare,"
        "                                valoare_valuta, cota_tva, tva, tva_valuta, cont) values"
        " (1001, 101, 1, 1, 1, 60, 60.00, 60.00, 19, 11.40, 11.40, '707'),"
        " (1002, 101, 2, 1, 1, 40, 40.00, 40.00, 19, 7.60, 7.60, '707');"
        "insert into erp.document_financiar (id_document_financiar, id_spatiu, tip, mod_plata, numar, data, id_partener,"
        "                                    id_document, moneda, curs, suma, suma_valuta, cont_trezorerie) values"
        " (5001, 1, 'INC', 'BANCA', 'OP1', date '2024-02-10', 1, 101, 'RON', 1, 100.00, 100.00, '5121'),"
        " (5002, 1, 'INC', 'CASA', 'C1', date '2024-02-11', 1, 101, 'RON', 1, 19.00, 19.00, '5311');"));
    QFile f(QStringLiteral(DECLARATII_SOURCE_DIR "/server/demo/320_report_views_demo.sql"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("demo view reports file missing");
    db.ownerExecute(QString::fromUtf8(f.readAll()));
}

std::unique_ptr<Connection> ReportFixtures::personConnection(const QString &database, int idPersoana)
{
    // The connection is returned open and belongs to the caller.
    auto con = std::make_unique<Connection>();
    if (idPersoana == 1)
        con->open(TestDatabase::connectionString(database));
    else if (idPersoana == 2)
        con->open(TestDatabase::personConnectionString(database, QStringLiteral("ion"), QStringLiteral("ion123")));
    else if (idPersoana == 3)
        con->open(TestDatabase::identityConnectionString(database));
    else
        qFatal("no demo role for this person");
    return con;
}

void ReportFixtures::registerSession(Connection &con, int idPersoana)
{
    // A session is its person's own server process: the demo administrator's or ion's role.
    if (idPersoana == 1)
        con.setCredentials(TestDatabase::user(), TestDatabase::password());
    else if (idPersoana == 2)
        con.setCredentials(QStringLiteral("ion"), QStringLiteral("ion123"));
    else
        qFatal("no demo role for this person");
    // Opens with the credentials just set. The insert below must come after this, because a new
    // connection is served by another process with another id.
    con.open();
    // pg_backend_pid() is the process serving this very connection, so the statement has to run on
    // con itself. The where clause narrows pg_stat_activity to that process, which gives one row
    // with its start time.
    Query q(con, QStringLiteral("insert into _ConnectedUsers (SPID, Login_time, HostName, IdUser, Versiune) "
                                "select pg_backend_pid(), a.backend_start, 'test', :IdUser, '1.0.0.1' "
                                "from pg_stat_activity a where a.pid = pg_backend_pid()"));
    q.setParamValue(QStringLiteral("IdUser"), idPersoana);
    q.exec();
}
