#pragma once

#include <QObject>
#include <QTcpServer>

class SimulatorService;

// HTTP/1.1 on 127.0.0.1 for the simulator: one request per connection, bodies by Content-Length.
class HttpListener : public QObject
{
    Q_OBJECT
public:
    HttpListener(SimulatorService &service, QObject *parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void accept();
    SimulatorService &m_service;
    QTcpServer m_server;
};
