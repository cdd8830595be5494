/*
 * Gets an authorisation code through the user's browser and hands it to the database. run() opens
 * a local listener, has the database build the page address from the return address and a random
 * state, opens that page and waits in a nested event loop. The socket handlers fill either code or
 * refused and quit the loop; a timer quits it too. Only then does run() raise the reason or call
 * the exchange, so both results are read after the loop has ended.
 */
#include "EFactAuthorization.h"

#include "Connection.h"
#include "QirException.h"
#include "Query.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

QString randomState()
{
    // fillRange counts 32-bit words, so 24 bytes are 6 words. Since 24 is divisible by both 4 and
    // 3, nothing is left unfilled and the text is exactly 32 characters, with nothing to escape in
    // an address.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void openInBrowser(const QString &url)
{
    const QString browser = qEnvironmentVariable("DECLARATII_BROWSER");
    if (browser.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl(url)))
            RaiseError(QStringLiteral("Pagina de autorizare ANAF nu a putut fi deschisa in browser."));
        return;
    }
    // The variable may carry arguments: "prog --new-window" starts prog with --new-window and then
    // the address.
    QStringList args = QProcess::splitCommand(browser);
    const QString program = args.takeFirst();
    if (!QProcess::startDetached(program, args << url))
        RaiseError(QStringLiteral("Programul %1 nu a putut fi pornit pentru pagina de autorizare ANAF.").arg(program));
}

} // namespace

void EFactAuthorization::run(int timeoutSeconds)
{
    // Listening comes first, because the page address needs the port. Bound to the loopback
    // address, the listener is reachable from this machine only.
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, m_port))
        RaiseError(QStringLiteral("Adresa de intoarcere 127.0.0.1:%1 nu poate fi ascultata: %2")
                       .arg(m_port).arg(listener.errorString()));
    // serverPort() and not m_port: with m_port 0 the system has picked the port by now.
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/efactura").arg(listener.serverPort());
    const QString state = randomState();
    QString url;
    {
        Query q(m_db, QStringLiteral("select _eFact_AuthorizeUrl(:Redirect, :State)"));
        q.setParamValue(QStringLiteral("Redirect"), redirect);
        q.setParamValue(QStringLiteral("State"), state);
        q.open();
        url = q.value(0).toString();
    }

    // The handlers below hold these by reference. They are declared before the loop, which is the
    // connections' context object, so they outlive every connection.
    QString code, refused;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&listener, &QTcpServer::newConnection, &loop, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&, socket] {
                // A request may arrive in several pieces; what has come so far is kept on the
                // socket itself until the blank line that ends the head.
                QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                if (head.size() > 16384) {
                    socket->abort();
                    return;
                }
                socket->setProperty("head", head);
                if (!head.contains("\r\n\r\n"))
                    return;
                // "GET /efactura?code=a&state=b HTTP/1.1" splits into three parts; value() gives
                // an empty part instead of failing when the line is shorter.
                const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
                const QUrl target(QString::fromLatin1(first.value(1)));
                const QUrlQuery query(target);
                const bool ours = first.value(0) == "GET" && target.path() == QLatin1String("/efactura");
                // Only the answer to this run's request counts; anything else is ignored.
                const bool answer = ours && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == state;
                QByteArray page;
                if (answer && query.hasQueryItem(QStringLiteral("code"))) {
                    code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
                    page = "Autorizarea a fost primita de programul Declaratii. Puteti inchide aceasta pagina.";
                } else if (answer) {
                    refused = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
                    if (refused.isEmpty())
                        refused = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
                    // A refusal without any explanation still needs a text, since a non-empty
                    // refused is what marks a refusal after the loop.
                    if (refused.isEmpty())
                        refused = QStringLiteral("raspuns fara cod");
                    page = "Autorizarea nu a fost acordata. Puteti inchide aceasta pagina.";
                } else {
                    page = "Cerere necunoscuta.";
                }
                socket->write("HTTP/1.1 " + QByteArray(answer ? "200 OK" : "400 Bad Request")
                              + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(page.size())
                              + "\r\nConnection: close\r\n\r\n" + page);
                socket->disconnectFromHost();
                // An unrelated request gets its 400 and the wait goes on.
                if (answer)
                    loop.quit();
            });
        }
    });
    openInBrowser(url);
    timer.start(timeoutSeconds * 1000);
    loop.exec();
    listener.close();
    if (!refused.isEmpty())
        RaiseError(QStringLiteral("ANAF nu a acordat autorizarea: %1").arg(refused.left(300)));
    if (code.isEmpty())
        RaiseError(QStringLiteral("Nu s-a primit raspunsul paginii de autorizare ANAF in %1 secunde.").arg(timeoutSeconds));
    // OAuth2 wants the same return address here as in the authorisation request.
    Query q(m_db, QStringLiteral("call _eFact_ObtainToken(:Code, :Redirect)"));
    q.setParamValue(QStringLiteral("Code"), code);
    q.setParamValue(QStringLiteral("Redirect"), redirect);
    code.fill(u' ');
    q.exec();
}
