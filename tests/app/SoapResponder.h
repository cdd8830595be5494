#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QTcpServer>

// A small SOAP service on 127.0.0.1 for the update check's tests: answers each operation with a
// return text and an attachment (SOAP with attachments, multipart/related), or a fault; or keeps
// silent. It records every call it received.
class SoapResponder : public QTcpServer
{
    Q_OBJECT
public:
    struct Answer
    {
        QString returnText;
        QByteArray attachment;   // none when empty
        bool fault = false;
    };
    struct Call
    {
        QByteArray soapAction;
        QString operation;
        QMap<QString, QString> parameters;
    };

    explicit SoapResponder(QObject *parent = nullptr);
    quint16 port() const { return serverPort(); }
    QString address() const;

    QHash<QString, Answer> answers;
    bool silent = false;   // accepts and never answers
    QList<Call> calls;

private:
    void serve(class QTcpSocket *socket);
    QHash<QTcpSocket *, QByteArray> m_pending;
};
