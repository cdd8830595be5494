#pragma once

#include "TestDatabase.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// The demo e-invoices loaded into a test database.
void loadEFactDemo(const TestDatabase &db);

// Validates a UBL document against the published schema of its root element; empty when valid.
QString validateUbl(const QByteArray &xml);

// The simulator of the e-Factura service on a free port of 127.0.0.1, stopped with the object.
class Simulator
{
public:
    explicit Simulator(const QStringList &extraArgs = {});
    ~Simulator();
    quint16 port() const { return m_port; }
    QString apiUrl() const;
    // Points the database's configuration at this simulator.
    void configure(const TestDatabase &db, int timeoutSeconds = 5) const;
    // "500", "hang", "garbage", "limit" before the call is served; "lost", "500-after" once it
    // was; "bomb", "xxe" on the next download; "mislabelled" on the next PDF.
    void fault(const QString &mode, int count) const;
    // How many uploads the service registered for this invoice number.
    int uploads(const QString &number) const;
    // The endpoint and flags of the last upload of this invoice number ("uploadb2c", "upload extern=DA").
    QString lastCall(const QString &number) const;
    void expireTokens() const;

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Runs the exchange program on a request, the connection text on its standard input.
struct ExchangeRun { int exitCode = -1; QString output; };
ExchangeRun runEFactura(const TestDatabase &db, const QString &request);
// Several programs started at once on the same request.
QList<ExchangeRun> runEFacturaTogether(const TestDatabase &db, const QString &request, int count);
