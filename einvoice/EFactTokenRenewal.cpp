#include "EFactTokenRenewal.h"

#include "Connection.h"
#include "Query.h"

#include <QThread>
#include <memory>

// Runs the renewal and reports it; deletes itself when done, so closing the window while the
// token endpoint keeps it waiting neither blocks nor destroys a running thread.
class EFactRenewalThread : public QThread
{
    Q_OBJECT
public:
    explicit EFactRenewalThread(std::unique_ptr<Connection> con) : m_con(std::move(con))
    {
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    }

signals:
    void done(bool ok, const QString &message);

protected:
    void run() override
    {
        bool ok = false;
        QString message;
        try {
            m_con->open();
            Query q(*m_con, QStringLiteral("select Reinnoit, Mesaj from _eFact_RenewToken(null)"));
            q.open();
            ok = !q.eof() && q.value(0).toBool();
            message = q.eof() ? QString() : q.value(1).toString();
        } catch (const DbError &e) {
            // A person who does not send e-invoices has no token to renew.
            if (e.sqlState() != QLatin1String("42501"))
                message = QStringLiteral("Tokenul nu a putut fi verificat: %1").arg(QString::fromUtf8(e.what()));
        } catch (const std::exception &e) {
            message = QStringLiteral("Tokenul nu a putut fi verificat: %1").arg(QString::fromUtf8(e.what()));
        }
        m_con->close();
        emit done(ok, message);
    }

private:
    std::unique_ptr<Connection> m_con;
};

EFactTokenRenewal::EFactTokenRenewal(QObject *parent) : QObject(parent) {}

bool EFactTokenRenewal::start(const Connection &con)
{
    if (m_running)
        return false;
    auto *t = new EFactRenewalThread(con.duplicate());
    connect(t, &EFactRenewalThread::done, this, [this](bool ok, const QString &message) {
        m_running = false;
        emit finished(ok, message);
    });
    m_running = true;
    t->start();
    return true;
}

#include "EFactTokenRenewal.moc"
