#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A connection string in the `Key=Value;` form of OLE DB, or "FILE NAME=" pointing to a data-link
// (.udl) file whose init string is such a text. Keys compare ignoring case; order is kept.
class ConnectionString
{
public:
    ConnectionString() = default;
    // Parses the text; "FILE NAME=" is expanded by reading the data-link file, relative to
    // workDir. Throws EQirException naming the file when it cannot be read or is malformed.
    static ConnectionString parse(const QString &text, const QString &workDir = {});
    // Reads the init string of a data-link file (UTF-16 or UTF-8, section [oledb]).
    static QString readDataLinkFile(const QString &path);

    QString value(const QString &key) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QString &value);
    QString toString() const;

    // The PostgreSQL pieces: "Data Source" is host[:port] (or host,port), the rest map directly.
    QString host() const;
    int port() const;                  // 5432 when not given
    QString database() const { return value(QStringLiteral("Initial Catalog")); }
    QString user() const { return value(QStringLiteral("User ID")); }
    QString password() const { return value(QStringLiteral("Password")); }
    QString serverLabel() const;       // host:port, for messages
    // Where the server proves a system identity: the "Local Socket" folder, else the usual folder
    // of a server on this machine, else the host itself (GSSAPI, SSPI over the usual address).
    QString localSocket() const;

private:
    QList<QPair<QString, QString>> m_pairs;
};
