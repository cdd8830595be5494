#include "ReportFixtures.h"

#include "Connection.h"
#include "Query.h"
#include "TestDatabase.h"

#include <QFile>

void ReportFixtures::loadDemoReports(const TestDatabase &db)
{
    QFile f(QStringLiteral(DECLARATII_SOURCE_DIR "/server/demo/300_reports_demo.sql"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("demo reports file missing");
    db.ownerExecute(QString::fromUtf8(f.readAll()));
}

void ReportFixtures::registerSession(Connection &con, int idPersoana)
{
    Query q(con, QStringLiteral("insert into _ConnectedUsers (SPID, Login_time, HostName, IdUser, Versiune) "
                                "select pg_backend_pid(), a.backend_start, 'test', :IdUser, '1.0.0.1' "
                                "from pg_stat_activity a where a.pid = pg_backend_pid()"));
    q.setParamValue(QStringLiteral("IdUser"), idPersoana);
    q.exec();
    // The server trusts only a password login to say whose process this is.
    if (idPersoana == 1) {
        Query login(con, QStringLiteral("select Token from fnLoginSession('administrator', 'admin')"));
        login.open();
        if (login.eof())
            qFatal("the demo administrator's login failed");
    }
}
