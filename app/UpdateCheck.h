#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThread>
#include <atomic>

// The update check's time-outs and size caps.
struct TUpdateLimits
{
    int connectTimeoutMs = 10000;
    int timeoutMs = 60000;                     // a whole transfer
    qint64 maxConfigurationBytes = 1 << 20;    // the server configuration
    qint64 maxUpdaterBytes = 64 << 20;         // the updater program
};

// Where the check reads and writes: Configuration.xml is looked for with the program's other
// configuration, the updater kept in a folder this user can write, and its signature checked with
// the public key the package ships.
struct TUpdatePlaces
{
    QString configDir;
    QString updaterDir;
    QString publicKey;   // PEM file
    // The places of the running program: the updater beside the configuration when that folder is
    // writable, else in the user's data folder; the key from the shipped files.
    static TUpdatePlaces ForConfiguration(const QString &configDir);
};

// Keeps the updater program (QUP.exe) current from the update source named by Configuration.xml:
// a shared folder (FILE), an FTP site (FTP, which only publishes the server configuration) or the
// updater web service (WS, SOAP). It decides nothing about this program's own version, starts
// nothing and shows nothing: every failure ends the check silently. A new updater is written to a
// temporary file first and replaces the old one only when its detached signature (QUP.exe.sig
// beside it in the folder, the service's file of that name) verifies with the shipped public key;
// it is never made executable. Plain http and an FTP site without TLS are refused unless the
// local Server element says PermiteFaraTLS="1".
class TUpdateCheck
{
public:
    using Limits = TUpdateLimits;
    enum class Result {
        NoConfiguration,   // no readable Configuration.xml
        NoSource,          // an unknown source type
        Failed,            // see LastError()
        Current,           // the updater is the source's (or the source has nothing for it)
        Replaced,          // a new updater was put in place
        ConfigurationRead  // FTP: the server configuration was read; nothing more to do
    };

    explicit TUpdateCheck(TUpdatePlaces places, Limits limits = {});

    // Runs the whole check; never throws.
    Result CheckUpdater();
    // Ends a running transfer at its next progress report (from another thread).
    void Cancel() { m_cancel = true; }

    const QString &LastError() const { return m_error; }
    const QString &Version() const { return m_version; }
    const QString &ExePath() const { return m_exePath; }

    static QString UpdaterName() { return QStringLiteral("QUP.exe"); }
    static QString SignatureName() { return QStringLiteral("QUP.exe.sig"); }
    static QString PublicKeyName() { return QStringLiteral("updater-key.pem"); }
    // True when the signature is the key's over the content (Ed25519/Ed448 over the bytes, RSA or
    // ECDSA over their SHA-256); otherwise false with the reason in error.
    static bool VerifySignature(const QByteArray &content, const QByteArray &signature, const QString &publicKeyFile,
                                QString *error = nullptr);
    // "QUP" + stamp + ".exe": yyyyMMdd, then hour, minute, second, millisecond without zeros.
    static QString Stamp(const QDateTime &at);
    // 40 lower-case hexadecimal digits; empty when the file cannot be read.
    static QString FileSha1(const QString &path);
    static QString DefaultServiceAddress()
    {
        return QStringLiteral("http://localhost:8080/Qirupdater/QirUpdaterWS.dll/soap/IQirUpdater");
    }

private:
    struct SoapAnswer
    {
        QString returnText;     // the operation's return element
        QByteArray attachment;  // the first attachment, empty when none
    };

    Result run();
    void readServerConfiguration();
    void readServerConfiguration(const QByteArray &xml);
    Result fromFolder();
    Result fromService();
    QByteArray ftpDownload(const QString &host, int port, const QString &user, const QString &password,
                           const QString &folder, const QString &file);
    SoapAnswer soapCall(const QString &operation, const QList<QPair<QString, QString>> &parameters, qint64 maxBytes);
    // Puts the bytes in place of the updater when the signature verifies.
    Result install(const QByteArray &content, const QByteArray &signature, bool keepOldCopy);
    QString updaterPath() const;

    TUpdatePlaces m_places;
    Limits m_limits;
    std::atomic<bool> m_cancel{false};
    QString m_error;
    QString m_appName, m_groupName, m_type, m_serviceAddress;
    QString m_serverPath, m_ftpHost, m_ftpUser, m_ftpPassword, m_ftpDir;
    int m_ftpPort = 21;
    bool m_withoutTls = false;
    QString m_version, m_exePath;
};

// The check on a thread of its own, so that no slow or silent source holds up the window. The
// destructor cancels a running transfer and waits for the thread.
class TUpdateCheckThread : public QThread
{
    Q_OBJECT
public:
    explicit TUpdateCheckThread(TUpdatePlaces places, TUpdateCheck::Limits limits = {}, QObject *parent = nullptr);
    ~TUpdateCheckThread() override;
    TUpdateCheck::Result result() const { return m_result; }
    const TUpdateCheck &check() const { return m_check; }

protected:
    void run() override;

private:
    TUpdateCheck m_check;
    TUpdateCheck::Result m_result = TUpdateCheck::Result::Failed;
};
