#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QUrlQuery>

// One HTTP exchange as the simulator sees it.
struct SimRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;   // names in lower case
    QByteArray body;
};

struct SimResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool hang = false;                       // keep the connection open without an answer
    QByteArray location;                     // a redirect's target
};

struct SimSettings
{
    QString token = "demo-token-0001";
    QString refreshToken = "demo-refresh-0001";
    QString clientId = "demo-client";
    QString clientSecret = "demo-secret";
    int tokenLifetimeSeconds = 90 * 24 * 3600;
    int pollsInProgress = 2;                 // "in prelucrare" answers before the outcome
    int statusLimit = 100;                   // status reads per upload index and day
    int downloadLimit = 10;                  // downloads per id and day
    int listLimit = 1500;                    // message lists per day
    QString schemaDir;                       // UBL 2.1 schemas (maindoc/, common/)
    QString samplesDir;                      // received invoices
    int receivedCount = 20;
    int pageSize = 500;                      // messages a list answers; more need the paginated list
    QString rulesDir;                        // UBL folder of efactcheck: the business rules run on uploads
    QStringList executareCifs;               // the enforcement register
};

// The e-Factura service's behaviour, kept in memory: tokens, uploads with their processing,
// the message list, downloads, XML to PDF, daily limits and injected faults.
class SimulatorService
{
public:
    explicit SimulatorService(SimSettings settings);
    SimResponse handle(const SimRequest &request);

    // Faults for the next count calls of the API: before the call is served "500", "hang",
    // "garbage", "limit" (HTTP 204); after it (an upload is registered) "lost" (no answer) and
    // "500-after". Of downloads only: "bomb" (an archive that unpacks beyond any limit), "xxe"
    // (a document declaring an external entity). Of XML to PDF only: "mislabelled" (the PDF
    // said to be JSON).
    void injectFault(const QString &kind, int count);

private:
    struct Upload
    {
        QString index;
        QString cif;
        QByteArray xml;
        QString outcome;                     // "ok", "nok", "XML cu erori nepreluat de sistem"
        QStringList errors;
        int polls = 0;
        QString downloadId;
        QDateTime created;
        QString call;                        // the endpoint and the flags it was sent with
    };
    struct Received { QString id; QString uploadIndex; QString cifEmitent; QByteArray xml; QDateTime created; };

    SimResponse api(const SimRequest &r, const QString &operation);
    SimResponse token(const SimRequest &r);
    SimResponse upload(const SimRequest &r, const QString &op);
    SimResponse status(const SimRequest &r);
    SimResponse list(const SimRequest &r);
    SimResponse pagedList(const SimRequest &r);
    QJsonArray messages(const QDateTime &from, const QDateTime &to, const QString &cif) const;
    SimResponse authorize(const SimRequest &r);
    SimResponse download(const SimRequest &r);
    SimResponse toPdf(const SimRequest &r, const QString &standard);
    SimResponse control(const SimRequest &r);
    bool authorized(const SimRequest &r) const;
    bool overLimit(const QString &key, int limit);
    QString validate(const QByteArray &xml) const;   // empty when the document passes its schema
    void loadReceived();
    SimResponse hostileArchive(const QString &kind) const;
    QStringList businessRules(const QByteArray &xml) const;   // the errors efactcheck finds

    SimSettings m_s;
    QHash<QString, QDateTime> m_tokens;             // valid access tokens and their expiry
    QMap<QString, Upload> m_uploads;                // by upload index
    QHash<QString, QString> m_downloads;            // download id -> upload index
    QList<Received> m_received;
    QHash<QString, int> m_counters;                 // daily limits, key with the day
    struct Grant { QString redirect; QDateTime expires; };
    QHash<QString, Grant> m_codes;                  // authorization codes not yet exchanged
    qint64 m_nextIndex = 5100000000;
    QString m_fault;
    int m_faultCount = 0;
};
