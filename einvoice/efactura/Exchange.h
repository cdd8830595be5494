#pragma once

#include <QString>
#include <QUrlQuery>

class Connection;
class QJsonArray;
class QTextStream;
class ServiceClient;

// What decides how an invoice is uploaded, and the call made of it: the endpoint (upload, or
// uploadb2c for a natural-person buyer) and its parameters but the company's CIF.
struct UploadFacts
{
    QString type, buyerCountry, buyerCode;
    bool selfBilling = false, enforcement = false;
};
struct UploadCall
{
    QString endpoint;
    QUrlQuery query;
};
UploadCall uploadCall(const UploadFacts &facts);

// Performs one request of the e-Factura exchange (upload, status, getinfo) prepared by a server
// function, and records its outcome: the invoice's state and indexes, its last message, the
// request's state and rows in _eFact_Messages.
// The request is taken (skip locked, state "preluat") in its own transaction before any call,
// so two programs never perform it twice; an upload is marked "trimis" before it goes out, so a
// crash after the service took it leaves a state that refuses a silent second upload. An upload
// whose answer is lost is "necunoscut" until the service's message list shows it (accepted) or,
// a day after it was sent, proves it absent; only then may the invoice be sent again.
class Exchange
{
public:
    enum ExitCode { Recorded = 0, Failed = 1, BadArguments = 2 };

    Exchange(Connection &db, QTextStream &log);
    int run(const QString &request);

private:
    struct Context
    {
        QString request, kind, idDocument, parameter, apiUrl, cif;
        QByteArray token;
        int timeout = 30;
    };
    bool take(Context &c);
    // A new token after the service refused this one, or empty.
    QByteArray renewToken(const Context &c, const QByteArray &refused);
    int upload(Context &c, ServiceClient &http);
    int status(Context &c, ServiceClient &http);
    // Reads and records the service's state of an upload index (with its answer archive).
    int recordStatus(Context &c, ServiceClient &http, const QString &index, const QString &numar);
    // The upload's answer was lost: its outcome is unknown until the check finds it.
    int unknown(Context &c, ServiceClient &http, const QString &reason);
    int check(Context &c, ServiceClient &http);
    // Looks for the upload in the service's message list and records what it found.
    int resolve(Context &c, ServiceClient &http, const QString &upload);
    int info(Context &c, ServiceClient &http);
    // The service's messages of the last days, through the paginated list when the simple one
    // holds too many; answers why it failed, or nothing.
    QString listMessages(const Context &c, ServiceClient &http, int days, QJsonArray &out);
    // Downloads and stores the answer archive; answers why it failed, or nothing.
    QString fetchResponse(const Context &c, ServiceClient &http, const QString &download);
    // The call failed or its answer was refused: the request may be made again.
    int failed(const Context &c, const QString &text);
    // The request answered: its result, and the message of that type; inside the caller's transaction.
    void finished(const Context &c, const QString &type, const QString &text,
                  const QString &state = QStringLiteral("finalizat"));
    // Holds (or, without waiting, tries to hold) the upload for this session: a check never runs
    // while the program sending it is alive.
    bool lockUpload(const QString &upload, bool wait);
    void message(const QString &request, const QString &type, const QString &text);
    void lastMessage(const QString &idDocument, const QString &text);   // the invoice's last message
    QString url(const Context &c, const QString &operation) const;

    Connection &m_db;
    QTextStream &m_log;
};
