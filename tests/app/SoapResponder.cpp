/*
 * Acts as a small SOAP server on the loopback interface. Each socket's bytes are collected until a
 * whole HTTP request is there; the request is then logged in calls and answered from answers by
 * its operation name, with a value, a fault or a multipart reply carrying an attachment. While
 * silent is set, bytes are still collected but nothing is logged or answered.
 */
#include "SoapResponder.h"

#include <QDomDocument>
#include <QTcpSocket>

SoapResponder::SoapResponder(QObject *parent) : QTcpServer(parent)
{
    // Port 0 lets the system pick a free one; address() reads it back.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

QString SoapResponder::address() const
{
    return QStringLiteral("http://127.0.0.1:%1/Qirupdater/QirUpdaterWS.dll/soap/IQirUpdater").arg(port());
}

void SoapResponder::serve(QTcpSocket *socket)
{
    QByteArray &request = m_pending[socket];
    request += socket->readAll();
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0 || silent)
        return;
    qsizetype length = 0;
    QByteArray action;
    for (const QByteArray &line : request.left(headerEnd).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
        if (l.toLower().startsWith("soapaction:"))
            action = l.mid(11).trimmed();
    }
    // TCP may deliver a request in pieces. With the header ending at 200 and a length of 500, 704
    // bytes are needed, 4 of them for the blank line; until then the next readyRead goes on.
    if (request.size() < headerEnd + 4 + length)
        return;
    QDomDocument doc;
    // Namespace processing must be on, or localName() below would be empty.
    doc.setContent(request.mid(headerEnd + 4, length), true);
    // Not earlier: request refers to this entry and is read for the last time just above.
    m_pending.remove(socket);
    Call call{action, {}, {}};
    // The envelope's first child is taken as the body, so a request must come without a SOAP
    // header.
    const QDomElement body = doc.documentElement().firstChildElement();
    const QDomElement op = body.firstChildElement();
    call.operation = op.localName();
    for (QDomElement p = op.firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
        call.parameters.insert(p.localName(), p.text());
    calls << call;

    const Answer a = answers.value(call.operation);
    QByteArray envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>";
    if (a.fault)
        envelope += "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>nu</faultstring></SOAP-ENV:Fault>";
    else
        envelope += "<NS1:" + call.operation.toUtf8() + "Response xmlns:NS1=\"urn:QirUpdaterIntf-IQirUpdater\"><return>"
                    + a.returnText.toHtmlEscaped().toUtf8() + "</return></NS1:" + call.operation.toUtf8() + "Response>";
    envelope += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    QByteArray content, type;
    if (a.attachment.isEmpty()) {
        content = envelope;
        type = "text/xml; charset=utf-8";
    } else {
        const QByteArray b = "MIME_boundary_7d1";
        type = "multipart/related; type=\"text/xml\"; boundary=\"" + b + "\"";
        content = "--" + b + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-ID: <soap>\r\n\r\n" + envelope + "\r\n--" + b
                  + "\r\nContent-Type: application/binary\r\nContent-ID: <a1>\r\n\r\n" + a.attachment + "\r\n--" + b + "--\r\n";
    }
    socket->write("HTTP/1.1 " + QByteArray(a.fault ? "500 Internal Server Error" : "200 OK") + "\r\nContent-Type: " + type
                  + "\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n" + content);
    // Closes once the pending bytes are written; the disconnected signal then deletes the socket.
    socket->disconnectFromHost();
}
