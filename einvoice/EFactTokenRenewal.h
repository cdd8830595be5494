#pragma once

#include <QObject>
#include <QString>

class Connection;

// Renews the e-Factura access token before it expires, on a worker thread with a connection of
// its own opened as the same person, so that a token endpoint that does not answer never holds
// the window. The worker owns its connection; the outcome comes back as finished() on this
// object's thread. One renewal at a time.
class EFactTokenRenewal : public QObject
{
    Q_OBJECT
public:
    explicit EFactTokenRenewal(QObject *parent = nullptr);
    // Starts a renewal on a duplicate of con; false (nothing started) while one still runs.
    bool start(const Connection &con);
    bool running() const { return m_running; }

signals:
    // ok: a usable token is stored; message: the outcome in Romanian, empty when nothing was done.
    void finished(bool ok, const QString &message);

private:
    bool m_running = false;
};
