/*
 * Picks a connection string, opens the shared connection with it and publishes that connection
 * through Session, where other code finds it. OpenDatabase drives the sequence: choose, open the
 * gate, read the branding. The key codes are loaded by a separate call that needs the connection
 * open. The remaining getters cut single values out of the current connection string.
 */
#include "BCommon.h"

#include "DbError.h"
#include "ProgramFiles.h"
#include "Query.h"
#include "Session.h"

#include <QDir>
#include <QFile>

namespace {
constexpr int CommandTimeoutSeconds = 30000;
}

TFBCommon::TFBCommon(const QString &exeDir, const QStringList &arguments, CompanyChooser chooser, QObject *parent)
    : QObject(parent), m_exeDir(exeDir), m_configDir(ProgramFiles::ConfigDir(exeDir)), m_arguments(arguments), m_chooser(std::move(chooser))
{
    m_con.setCommandTimeout(CommandTimeoutSeconds);
    Session::instance().setConnection(&m_con);
    Session::instance().exeDir = m_exeDir;
}

TFBCommon::~TFBCommon()
{
    // Session is cleared only while it still points at this object's connection, so one registered
    // later by someone else stays in place.
    if (Session::instance().hasConnection() && &Session::instance().con() == &m_con)
        Session::instance().setConnection(nullptr);
}

TFBCommon::OpenResult TFBCommon::ChooseConnectionString(QString &connectionString) const
{
    if (!m_arguments.isEmpty()) {
        // An argument Firma.udl becomes FILE NAME=.\Firma.udl; it wins over Databases.xml, and
        // further arguments are ignored here.
        connectionString = QStringLiteral("FILE NAME=.\\") + m_arguments.first();
        return OpenResult::Opened;
    }
    const QString listPath = QDir(m_configDir).filePath(QStringLiteral("Databases.xml"));
    if (!QFile::exists(listPath)) {
        connectionString = DefaultConnection;
        return OpenResult::Opened;
    }
    const TCompanyList list = TCompanyList::read(listPath);
    const QList<TCompanyList::Entry> sorted = list.sortedByName();
    int chosen = 0;
    // A single company is taken without asking. With several, a missing chooser counts as a
    // cancel.
    if (sorted.size() > 1 && !(m_chooser && m_chooser(sorted, chosen)))
        return OpenResult::Cancelled;
    // The chooser's answer is clamped into the list, which has at least one entry because read()
    // refuses an empty file.
    chosen = qBound(0, chosen, int(sorted.size()) - 1);
    // The chosen position belongs to the sorted list, so index leads back to file order: with
    // Beta, Alfa in the file, position 0 is Alfa, whose index 1 selects entries().at(1).
    connectionString = TCompanyList::connectionStringFor(list.entries().at(sorted.at(chosen).index).con);
    return OpenResult::Opened;
}

TFBCommon::OpenResult TFBCommon::OpenDatabase()
{
    // The old connection is closed before the choice, so a cancel leaves the connection closed.
    m_con.close();
    QString cs;
    if (ChooseConnectionString(cs) == OpenResult::Cancelled)
        return OpenResult::Cancelled;
    OpenGate(cs);
    // Read after the gate is open, so an invalid Config.xml raises its error with the connection
    // already established.
    m_branding = TBranding::read(QDir(m_configDir).filePath(QStringLiteral("Config.xml")));
    return OpenResult::Opened;
}

void TFBCommon::OpenGate(const QString &connectionText)
{
    try {
        m_con.open(connectionText);
        // Kept on both the success and the failure path, because the socket attempt below replaces
        // the host in the connection itself.
        m_serverAddress = m_con.connectionString().value(QStringLiteral("Data Source"));
        return;
    } catch (const DbError &e) {
        const ConnectionString given = m_con.connectionString();
        m_serverAddress = given.value(QStringLiteral("Data Source"));
        const QString socket = given.localSocket();
        // The socket is tried only when the server refused the login, no password is known and the
        // socket is an absolute path; any other error goes straight to the caller.
        if (e.sqlState() != QLatin1String(Connection::LoginRefused) || !given.password().isEmpty()
            || !socket.startsWith(u'/'))
            throw;
        // declaratii-admin lets every user of the machine in as the gate this way, so no user
        // needs its password; the persons still log in as themselves afterwards.
        m_con.setHost(socket + u':' + QString::number(given.port()));
        try {
            m_con.open();
        } catch (const DbError &) {
            m_con.setHost(m_serverAddress);
            // Naming e passes on the first refusal; a bare throw here would rethrow the socket
            // attempt's error instead.
            throw e;
        }
    }
}

void TFBCommon::LoadShortCuts()
{
    Query q(m_con, QStringLiteral("select ShortCutKey, ShortCutName from ShortCut "));
    q.open();
    QHash<QString, int> byName;
    // For a repeated name the last row read wins, and a name absent from the table gives key code
    // 0.
    for (; !q.eof(); q.next())
        byName.insert(q.value(1).toString(), q.value(0).toInt());
    m_keys.VK_btnStergeDetaliu = byName.value(QStringLiteral("VK_btnStergeDetaliu"));
    m_keys.VK_btnVeziDetaliu = byName.value(QStringLiteral("VK_btnVeziDetaliu"));
    m_keys.VK_btnFiltreaza = byName.value(QStringLiteral("VK_btnFiltreaza"));
    m_keys.VK_btnSalveaza = byName.value(QStringLiteral("VK_btnSalveaza"));
    m_keys.VK_btnInsert = byName.value(QStringLiteral("VK_btnInsert"));
    m_keys.VK_btnAnuleaza = byName.value(QStringLiteral("VK_btnAnuleaza"));
    m_keys.VK_btnInchide = byName.value(QStringLiteral("VK_btnInchide"));
    Session::instance().shortCuts = m_keys; // the business windows read them there
}

// The first case-sensitive match counts: for Data Source=SRV1;Initial Catalog=Firma and the key
// Data Source=, from is 12 and end is 16, giving SRV1.
QString TFBCommon::ConnectionStringPiece(const QString &connectionString, const QString &key)
{
    const qsizetype at = connectionString.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + key.size();
    const qsizetype end = connectionString.indexOf(u';', from);
    return connectionString.mid(from, end < 0 ? -1 : end - from);
}

QString TFBCommon::GetServerName() const
{
    return ConnectionStringPiece(m_con.connectionString().toString(), QStringLiteral("Data Source="));
}

QString TFBCommon::GetDatabaseCaption() const
{
    return u'(' + ConnectionStringPiece(m_con.connectionString().toString(), QStringLiteral("Initial Catalog=")) + u')';
}

QString TFBCommon::GetLoginUser() const
{
    return ConnectionStringPiece(m_con.connectionString().toString(), QStringLiteral("User ID="));
}

QString TFBCommon::GetLoginPassword() const
{
    return ConnectionStringPiece(m_con.connectionString().toString(), QStringLiteral("Password="));
}

QString TFBCommon::GetConnectionProperty(const Connection &con, const QString &name)
{
    return con.property(name);
}
