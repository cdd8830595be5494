/*
 * Accepts connections on the loopback address, gathers the bytes of each into one SimRequest,
 * passes it to SimulatorService::handle() and writes the SimResponse back before closing. A
 * request may arrive in pieces, so the part received so far waits in a property of its socket
 * until headers and body are complete. A second property marks the socket as answered, and data
 * arriving after that is ignored.
 */
#include "HttpListener.h"

#include "SimulatorService.h"

#include <QTcpSocket>
#include <QUrl>

namespace {
constexpr qsizetype MaxRequest = 12 * 1024 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    default: return "Internal Server Error";
    }
}
} // namespace

HttpListener::HttpListener(SimulatorService &service, QObject *parent) : QObject(parent), m_service(service)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpListener::accept);
}

bool HttpListener::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void HttpListener::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (socket->property("answered").toBool())
                return;
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            // Marks the socket first, so a hanging response also counts as answered and later
            // bytes cannot start a second call of the service.
            auto reply = [socket](const SimResponse &r) {
                socket->setProperty("answered", true);
                if (r.hang)
                    return;          // the client's time-out ends it
                QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
                if (!r.location.isEmpty())
                    head += "Location: " + r.location + "\r\n";
                // A 204 carries neither a body nor its length.
                if (r.status != 204)
                    head += "Content-Type: " + r.contentType + "\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n";
                socket->write(head + "Connection: close\r\n\r\n" + (r.status == 204 ? QByteArray() : r.body));
                socket->disconnectFromHost();
            };
            // Counts headers and body together, and is tested before parsing so that the buffer
            // cannot grow without end. The margin over the 10 MB of upload() lets a body of 11 MB
            // reach the service and get its XML refusal.
            if (buffer.size() > MaxRequest) {
                reply({413, "application/json", "{\"message\":\"Marime fisier transmis mai mare de 10 MB.\"}", false});
                return;
            }
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                socket->setProperty("buffer", buffer);
                return;
            }
            SimRequest req;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            const QUrl url(QString::fromUtf8(first.value(1)));
            req.path = url.path();
            req.query = QUrlQuery(url.query(QUrl::FullyEncoded));
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            length = req.headers.value("content-length").toLongLong();
            // The blank line takes 4 bytes: with end at 100 and a length of 50, the request is
            // complete at 154 bytes. Without a Content-Length the length is 0 and the body stays
            // empty.
            if (buffer.size() - end - 4 < length) {
                socket->setProperty("buffer", buffer);
                return;
            }
            req.body = buffer.mid(end + 4, length);
            reply(m_service.handle(req));
        });
    }
}
