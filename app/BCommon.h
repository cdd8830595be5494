#pragma once

#include "Branding.h"
#include "CompanyList.h"
#include "Connection.h"
#include "ShortCutKeys.h"

#include <QObject>
#include <QStringList>
#include <functional>

// The common module: chooses the company database, owns the one shared connection Con for the
// whole run and offers its transactions, the pieces of its connection string and the key codes.
// It has no window of its own: the company chooser is handed in.
class TFBCommon : public QObject
{
    Q_OBJECT
public:
    // Shows the companies (already sorted, the first one selected); answers false when the
    // user cancels, else the position in `companies` of the one chosen.
    using CompanyChooser = std::function<bool(const QList<TCompanyList::Entry> &companies, int &chosen)>;

    TFBCommon(const QString &exeDir, const QStringList &arguments, CompanyChooser chooser,
              QObject *parent = nullptr);
    ~TFBCommon() override;

    enum class OpenResult { Opened, Cancelled };
    // The connection string from the command line, Databases.xml or Conn.udl; Cancelled when
    // the user closed the chooser without choosing.
    OpenResult ChooseConnectionString(QString &connectionString) const;
    // Chooses, opens Con and reads Config.xml (branding() afterwards). Errors go to the caller.
    OpenResult OpenDatabase();
    // Opens Con as the connection file's role (the gate). When neither the text nor ~/.pgpass has
    // its password, a server of this machine may let it in by peer over the local socket.
    void OpenGate(const QString &connectionText);
    // The connection file's "Data Source": where persons log in with their passwords.
    const QString &serverAddress() const { return m_serverAddress; }
    void LoadShortCuts();

    Connection &con() { return m_con; }
    const QString &exeDir() const { return m_exeDir; }
    // Where Databases.xml, the connection files, Config.xml and the markers are read.
    const QString &configDir() const { return m_configDir; }
    const TBranding &branding() const { return m_branding; }
    const TShortCutKeys &shortCuts() const { return m_keys; }
    // Panel 1 of the main window's status bar: SRV1(Firma).
    QString connectionCaption() const { return GetServerName() + GetDatabaseCaption(); }

    QString GetServerName() const;
    QString GetDatabaseCaption() const;      // "(" database ")"
    QString GetLoginUser() const;
    QString GetLoginPassword() const;
    static QString GetConnectionProperty(const Connection &con, const QString &name);
    // The value after key ("Data Source=") up to the next ";" or the end; empty when absent.
    static QString ConnectionStringPiece(const QString &connectionString, const QString &key);

    int BeginTransaction() { return m_con.beginTransaction(); }
    void CommitTransaction() { m_con.commitTransaction(); }
    void RollbackTransaction() { m_con.rollbackTransaction(); }

    static inline const QString DefaultConnection = QStringLiteral("FILE NAME=.\\Conn.udl");

private:
    QString m_exeDir;
    QString m_configDir;
    QStringList m_arguments;   // without the program itself
    CompanyChooser m_chooser;
    Connection m_con;
    QString m_serverAddress;
    TBranding m_branding;
    TShortCutKeys m_keys;
};
