#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// The service's answer to one HTTP call, or why none came.
struct HttpAnswer
{
    long status = 0;
    QByteArray contentType;
    QByteArray body;
    QString error;           // empty when an answer came
    bool sent = false;       // the request left this machine (an upload may have arrived)
};

// HTTP calls to the e-Factura service through libcurl, with connect and total time-outs. The
// bearer token goes only into the request's header, never into a log or an error text.
class ServiceClient
{
public:
    explicit ServiceClient(int timeoutSeconds);
    ~ServiceClient();
    ServiceClient(const ServiceClient &) = delete;
    ServiceClient &operator=(const ServiceClient &) = delete;

    void setBearerToken(const QByteArray &token) { m_token = token; }
    // Asked once a call when the service refuses the token (HTTP 401) with the refused token;
    // answers a new one, and the call is made again with it (a refused call was not served), or
    // empty to keep the refusal.
    std::function<QByteArray(const QByteArray &refused)> onTokenRefused;
    HttpAnswer get(const QString &url);
    HttpAnswer post(const QString &url, const QByteArray &body, const QByteArray &contentType);

private:
    HttpAnswer call(const QString &url, const QByteArray *body, const QByteArray &contentType);
    HttpAnswer perform(const QString &url, const QByteArray *body, const QByteArray &contentType);
    void *m_curl = nullptr;
    int m_timeout;
    QByteArray m_token;
};
