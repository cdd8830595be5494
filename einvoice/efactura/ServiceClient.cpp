/*
 * Turns a GET or a POST into one blocking libcurl transfer and hands back status, body and an
 * error text in an HttpAnswer. get() and post() both pass through call(), which runs perform()
 * and, after a 401, may swap the token and run it a second time. One curl handle and one token are
 * shared by the calls of an object, so calls on it must not overlap.
 */
#include "ServiceClient.h"

#include <curl/curl.h>

namespace {

constexpr size_t MaxAnswer = 64 * 1024 * 1024;

struct Sink { QByteArray *body; QByteArray *contentType; };

// libcurl calls this for each piece received. Returning fewer bytes than offered makes it stop
// with CURLE_WRITE_ERROR, which perform() reports as an answer over 64 MB.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<QByteArray *>(user);
    const size_t n = size * count;
    if (size_t(body->size()) + n > MaxAnswer)
        return 0;                       // refuse an endless answer
    body->append(data, qsizetype(n));
    return n;
}

} // namespace

ServiceClient::ServiceClient(int timeoutSeconds) : m_timeout(timeoutSeconds > 0 ? timeoutSeconds : 30)
{
    // The static makes the process-wide initialisation run once, however many clients are built.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    m_curl = curl_easy_init();
}

ServiceClient::~ServiceClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
    m_token.fill('\0');
}

HttpAnswer ServiceClient::get(const QString &url)
{
    return call(url, nullptr, {});
}

HttpAnswer ServiceClient::post(const QString &url, const QByteArray &body, const QByteArray &contentType)
{
    return call(url, &body, contentType);
}

HttpAnswer ServiceClient::call(const QString &url, const QByteArray *body, const QByteArray &contentType)
{
    HttpAnswer a = perform(url, body, contentType);
    // An HTTP refusal is no transfer error, so error is empty and status carries the 401. A second
    // 401 is returned as it is, so a bad token cannot cause a loop.
    if (a.error.isEmpty() && a.status == 401 && onTokenRefused) {
        QByteArray renewed = onTokenRefused(m_token);
        if (!renewed.isEmpty()) {
            m_token.fill('\0');
            m_token = renewed;
            renewed.fill('\0');
            a = perform(url, body, contentType);
        }
    }
    return a;
}

HttpAnswer ServiceClient::perform(const QString &url, const QByteArray *body, const QByteArray &contentType)
{
    HttpAnswer a;
    CURL *c = static_cast<CURL *>(m_curl);
    if (!c) {
        a.error = QStringLiteral("biblioteca libcurl nu a putut fi initializata");
        return a;
    }
    // Reset drops the previous call's options, so a GET after a POST does not send the old body,
    // while open connections stay usable.
    curl_easy_reset(c);
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_timeout));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    curl_slist *headers = nullptr;
    QByteArray auth;
    if (!m_token.isEmpty()) {
        auth = "Authorization: Bearer " + m_token;
        headers = curl_slist_append(headers, auth.constData());
    }
    if (body) {
        const QByteArray ct = "Content-Type: " + contentType;
        headers = curl_slist_append(headers, ct.constData());
        // An empty Expect header stops libcurl from waiting for "100 Continue" before a large
        // body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so body must live until curl_easy_perform
        // returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    auth.fill('\0');
    char *ct = nullptr;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
    a.contentType = ct ? QByteArray(ct) : QByteArray();
    curl_off_t uploaded = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    // Failures known to come before any request count as not sent. A time-out counts as sent,
    // since the service may already hold the upload.
    a.sent = rc != CURLE_COULDNT_CONNECT && rc != CURLE_COULDNT_RESOLVE_HOST && rc != CURLE_COULDNT_RESOLVE_PROXY
             && rc != CURLE_UNSUPPORTED_PROTOCOL && rc != CURLE_URL_MALFORMAT;
    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_OPERATION_TIMEDOUT:
        a.error = QStringLiteral("serviciul e-Factura nu a raspuns in %1 secunde").arg(m_timeout);
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        a.error = QStringLiteral("serviciul e-Factura nu poate fi contactat (%1)").arg(QString::fromUtf8(curl_easy_strerror(rc)));
        break;
    case CURLE_WRITE_ERROR:
        a.error = QStringLiteral("raspunsul serviciului e-Factura depaseste %1 MB").arg(MaxAnswer / 1024 / 1024);
        break;
    default:
        a.error = QStringLiteral("legatura cu serviciul e-Factura a esuat (%1)").arg(QString::fromUtf8(curl_easy_strerror(rc)));
    }
    return a;
}
