/*
 * Drives the update check from end to end: a test writes a local configuration that names a
 * source, puts a server configuration there, for some sources with an updater and its signature,
 * then runs the check and compares the result and the program folder's files. Keys and the FTP
 * server are made once for the run, while init gives each row new folders. Folder and SOAP tests
 * go through check(), which runs the worker thread and keeps the event loop turning for the
 * responder; the FTP tests call CheckUpdater directly, as their server is a process of its own.
 */
#include "SoapResponder.h"
#include "UpdateCheck.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Result = TUpdateCheck::Result;
Q_DECLARE_METATYPE(TUpdateCheck::Result)

// The update check against real sources on this machine: folders, an FTP server from the
// system's packages and the project's own SOAP responder; an unreachable source is a
// closed port. Updaters are signed with keys made here by the openssl program, as a publisher would.
class tst_UpdateCheck : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_exe, m_config, m_source;
    QProcess m_ftp;
    // These two live as long as the test object, unlike the folders above, since the FTP server
    // and the keys serve the whole run.
    QTemporaryDir m_ftpRoot, m_keys;
    int m_ftpPort = 0;
    // Quotes, an ampersand, angle brackets and a letter beyond ASCII: the name has to be escaped
    // in the configurations and still match after it is read and sent in a SOAP call.
    const QString m_appName = QStringLiteral("Declaratii & <Ș\"ț\">");
    const QString m_ftpFolder = QStringLiteral("actualizări & co");

    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A missing file reads as a marker instead of empty bytes, so it can't pass for an empty
        // file in a comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<lipsa>");
    }
    static QString sha1(const QByteArray &b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex()); }
    // Escapes the ampersand, angle brackets and double quote, which is enough as the attributes
    // below stand in double quotes.
    static QString attr(const QString &v) { return v.toHtmlEscaped(); }

    QString exe(const QString &name = TUpdateCheck::UpdaterName()) const { return m_exe->filePath(name); }
    QString key(const QString &name) const { return m_keys.filePath(name); }
    static void openssl(const QStringList &arguments)
    {
        QProcess p;
        p.start(QStringLiteral("openssl"), arguments);
        QVERIFY2(p.waitForFinished(30000) && p.exitCode() == 0, qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
    }
    // A detached signature of the bytes with the private key <name>.pem.
    QByteArray sign(const QByteArray &content, const QString &name = QStringLiteral("ed25519")) const
    {
        write(key("semnat"), content);
        // Ed25519 takes the whole message rather than a digest, so pkeyutl needs -rawin; the dgst
        // command used for RSA does hashing and signing in one step.
        const bool raw = name != QLatin1String("rsa");
        QStringList args{"pkeyutl", "-sign", "-inkey", key(name + ".pem"), "-in", key("semnat"), "-out", key("semnat.sig")};
        if (raw)
            args << "-rawin";
        else   // RSA signs a SHA-256 digest
            args = QStringList{"dgst", "-sha256", "-sign", key(name + ".pem"), "-out", key("semnat.sig"), key("semnat")};
        openssl(args);
        return read(key("semnat.sig"));
    }
    // The order is configuration folder, program folder, public key. Signatures made with sign's
    // default key match this key; those by alta and rsa don't.
    TUpdatePlaces places() const { return {m_config->path(), m_exe->path(), key("ed25519.pub")}; }
    // The attributes go in as they are, so the caller escapes the values. Both arguments are
    // filled in by one arg call, so a percent sign and digit inside a value isn't taken for a
    // placeholder.
    void localConfiguration(const QString &serverAttributes)
    {
        write(m_config->filePath("Configuration.xml"), QStringLiteral("<Configuration Name=\"%1\" CheckVersion=\"1\"><Grup Name=\"Grupa 1\"/>"
                                                       "<Server %2/><ExeName Name=\"x\" Param=\"\"/></Configuration>")
                                            .arg(attr(m_appName), serverAttributes).toUtf8());
    }
    // The application's entry stands between one of another name and a second of the same name
    // with the version "doi". The FTP test expects 3.1 back, so the lookup must go by the Name
    // attribute and keep the first match.
    QByteArray serverConfiguration(const QString &version, const QString &path) const
    {
        return QStringLiteral("<Configuration><Alta Name=\"Alta\"><Exe Version=\"0\" Path=\"/\"/></Alta>"
                              "<App Name=\"%1\"><Exe Version=\"%2\" Path=\"%3\" Mandatory=\"0\"/></App>"
                              "<App2 Name=\"%1\"><Exe Version=\"doi\" Path=\"/nu\"/></App2></Configuration>")
            .arg(attr(m_appName), attr(version), attr(path)).toUtf8();
    }
    // The program folder's entries other than the local configuration.
    QStringList programFolder() const
    {
        QStringList e = QDir(m_exe->path()).entryList(QDir::Files, QDir::Name);
        e.removeAll(QStringLiteral("Configuration.xml"));
        return e;
    }
    // Runs one check in its thread and returns its result; the error text is read only after the
    // wait for the thread, since it belongs to the worker's object.
    Result check(TUpdateCheck::Limits limits = {}, QString *error = nullptr)
    {
        TUpdateCheckThread t(places(), limits);
        t.start();
        // The macro leaves by a bare return, which a function with a result can't hold, hence the
        // lambda.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(t.isFinished(), 30000); }();   // the responder needs the event loop
        if (error)
            *error = t.check().LastError();
        return t.result();
    }
    static quint16 closedPort()
    {
        QTcpServer s;
        // Port 0 makes the system choose a free port, so nothing else is likely to listen there
        // once it is closed.
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();   // closed again when s goes
    }

private slots:
    // An FTP server from the system's packages, on a port of its choosing, without TLS.
    int startFtp(QProcess &server)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FTP_USER"), QStringLiteral("actualizare"));
        env.insert(QStringLiteral("FTP_PASSWORD"), QStringLiteral("p@ss:/w&rd"));
        server.setProcessEnvironment(env);
        // Separate channels keep log lines out of the output, whose first line has to be the port
        // number.
        server.setProcessChannelMode(QProcess::SeparateChannels);
        // The system's interpreter, which has the Debian package.
        QStringList arguments{QStringLiteral("-c"), QStringLiteral(
            "import os, sys, logging\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "logging.basicConfig(level=logging.ERROR)\n"
            "a = DummyAuthorizer()\n"
            "a.add_user(os.environ['FTP_USER'], os.environ['FTP_PASSWORD'], sys.argv[1], perm='elr')\n"
            "FTPHandler.authorizer = a\n"
            "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
            "print(s.socket.getsockname()[1], flush=True)\n"
            "s.serve_forever()\n"), m_ftpRoot.path()};
        server.start(QStringLiteral("/usr/bin/python3"), arguments);
        // The port line shows that the server is bound to its port. Without it the conversion
        // gives 0, which initTestCase refuses.
        if (!server.waitForReadyRead(20000))
            qWarning() << server.readAllStandardError();
        return server.readLine().trimmed().toInt();
    }

    void initTestCase()
    {
        openssl({"genpkey", "-algorithm", "ed25519", "-out", key("ed25519.pem")});
        openssl({"pkey", "-in", key("ed25519.pem"), "-pubout", "-out", key("ed25519.pub")});
        // A valid key whose public half the check isn't given, for signatures that are right in
        // form but from the wrong signer.
        openssl({"genpkey", "-algorithm", "ed25519", "-out", key("alta.pem")});
        openssl({"genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key("rsa.pem")});
        openssl({"pkey", "-in", key("rsa.pem"), "-pubout", "-out", key("rsa.pub")});
        write(key("nu-e-cheie.pem"), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
        write(m_ftpRoot.filePath(m_ftpFolder + QStringLiteral("/ServerConfiguration.xml")), serverConfiguration("3.1", "/srv"));
        m_ftpPort = startFtp(m_ftp);
        QVERIFY(m_ftpPort > 0);
    }
    void cleanupTestCase()
    {
        m_ftp.kill();
        // The script serves without end and has to be killed; waiting lets it be gone before its
        // root folder is removed.
        m_ftp.waitForFinished();
    }
    void init()
    {
        // Runs before each row; assigning a new folder deletes the one before it with its files,
        // so no updater is carried over.
        m_exe = std::make_unique<QTemporaryDir>();
        m_config = std::make_unique<QTemporaryDir>();
        m_source = std::make_unique<QTemporaryDir>();
    }

    void stampAndDigest()
    {
        // Only the date is padded: 9:07:05.042 becomes 9, 7, 5 and 42, so 97542. A stamp is thus
        // 12 to 17 digits long.
        QCOMPARE(TUpdateCheck::Stamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 5, 42))), QStringLiteral("20240305" "97542"));
        QCOMPARE(TUpdateCheck::Stamp(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999))), QStringLiteral("20241231235959999"));
        write(exe("a"), QByteArray(40000, 'a'));   // more than one block
        QCOMPARE(TUpdateCheck::FileSha1(exe("a")), sha1(QByteArray(40000, 'a')));
        QCOMPARE(TUpdateCheck::FileSha1(exe("nu")), QString());
    }

    void signatures_data()
    {
        QTest::addColumn<QString>("signer");      // empty: no signature
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ed25519") << "ed25519" << "ed25519.pub" << false << true;
        QTest::newRow("rsa over sha-256") << "rsa" << "rsa.pub" << false << true;
        QTest::newRow("another key") << "alta" << "ed25519.pub" << false << false;
        QTest::newRow("content changed after signing") << "ed25519" << "ed25519.pub" << true << false;
        QTest::newRow("no signature") << "" << "ed25519.pub" << false << false;
        QTest::newRow("key of another kind") << "ed25519" << "rsa.pub" << false << false;
        QTest::newRow("not a key") << "ed25519" << "nu-e-cheie.pem" << false << false;
        QTest::newRow("no key file") << "ed25519" << "lipsa.pub" << false << false;
    }
    void signatures()
    {
        QFETCH(QString, signer);
        QFETCH(QString, publicKey);
        QFETCH(bool, tampered);
        QFETCH(bool, valid);
        QByteArray content("MZ\x90\0updater & <ș>", 20);
        const QByteArray signature = signer.isEmpty() ? QByteArray() : sign(content, signer);
        if (tampered)
            content[3] = 'x';
        QString error;
        QCOMPARE(TUpdateCheck::VerifySignature(content, signature, key(publicKey), &error), valid);
        QCOMPARE(error.isEmpty(), valid);
    }

    void folderSource_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("local");     // empty: no local updater
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<QString>("signer");       // empty: no signature beside it
        QTest::addColumn<Result>("result");
        // The first three rows spell the type FILE, File and file, so its letter case must not
        // matter. The new content has a zero byte, which a copy through a C string would cut at
        // three bytes.
        QTest::newRow("new updater replaces the old") << "FILE" << QByteArray("vechi") << QByteArray("nou\0\x01", 5) << "ed25519" << Result::Replaced;
        QTest::newRow("no local updater") << "File" << QByteArray() << QByteArray("nou") << "ed25519" << Result::Replaced;
        // No signature is published here: equal content has to be recognised before one is asked
        // for.
        QTest::newRow("same updater") << "file" << QByteArray("acelasi") << QByteArray("acelasi") << "" << Result::Current;
        QTest::newRow("unsigned updater") << "FILE" << QByteArray("vechi") << QByteArray("nou") << "" << Result::Failed;
        QTest::newRow("signed by another key") << "FILE" << QByteArray("vechi") << QByteArray("nou") << "alta" << Result::Failed;
    }
    void folderSource()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, published);
        QFETCH(QString, signer);
        QFETCH(Result, result);
        const QString root = m_source->filePath(QStringLiteral("versiuni ș"));
        write(m_source->filePath("ServerConfiguration.xml"), serverConfiguration("2.0", root));
        write(root + QStringLiteral("/2.0/Copy/QUP.exe"), published);
        if (!signer.isEmpty())
            write(root + QStringLiteral("/2.0/Copy/QUP.exe.sig"), sign(published, signer));
        write(root + QStringLiteral("/2.0/Copy/Altul.exe"), "x");
        localConfiguration(QStringLiteral("Type=\"%1\" Path=\"%2/\"").arg(type, attr(m_source->path())));
        if (!local.isEmpty())
            write(exe(), local);
        // The published file is executable so that the last check can show the right isn't carried
        // over to the program folder.
        QFile::setPermissions(root + QStringLiteral("/2.0/Copy/QUP.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString error;
        QCOMPARE(check({}, &error), result);
        // For Current the two contents are equal, so published serves for both good results; a
        // failed check must leave the old updater as it was.
        QCOMPARE(read(exe()), result == Result::Failed ? local : published);
        // The old copy is removed, no temporary left; the configuration's folder is not written.
        QCOMPARE(programFolder(), QStringList{"QUP.exe"});
        QCOMPARE(QDir(m_config->path()).entryList(QDir::Files), QStringList{"Configuration.xml"});
        QVERIFY(!(QFile::permissions(exe()) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) || result == Result::Current);
    }

    void folderFailures_data()
    {
        QTest::addColumn<QString>("configuration");   // empty: no Configuration.xml at all
        QTest::addColumn<Result>("result");
        QTest::newRow("no local configuration") << QString() << Result::NoConfiguration;
        QTest::newRow("broken local configuration") << "<Configuration Name=\"x\"><Server" << Result::NoConfiguration;
        // Unlike FILE, these two types are matched with their letter case, so small letters name
        // no source at all.
        QTest::newRow("ws in small letters") << "<Configuration Name=\"x\"><Server Type=\"ws\"/></Configuration>" << Result::NoSource;
        QTest::newRow("ftp in small letters") << "<Configuration Name=\"x\"><Server Type=\"ftp\"/></Configuration>" << Result::NoSource;
        QTest::newRow("missing server configuration")
            << "<Configuration Name=\"x\"><Server Type=\"FILE\" Path=\"/nu/exista/\"/></Configuration>" << Result::Failed;
    }
    void folderFailures()
    {
        QFETCH(QString, configuration);
        QFETCH(Result, result);
        write(exe(), "vechi");
        if (!configuration.isEmpty())
            write(m_config->filePath("Configuration.xml"), configuration.toUtf8());
        QString error;
        QCOMPARE(check({}, &error), result);
        QCOMPARE(read(exe()), QByteArray("vechi"));
        if (result == Result::Failed)
            QVERIFY(error.startsWith(QStringLiteral("Nu s-a putut deschide fisierul de configurare /nu/exista/ServerConfiguration.xml!")));
    }

    void brokenServerConfigurationAndEscapingVersion()
    {
        localConfiguration(QStringLiteral("Type=\"FILE\" Path=\"%1/\"").arg(attr(m_source->path())));
        write(exe(), "vechi");
        write(m_source->filePath("ServerConfiguration.xml"), "<Configuration><App");
        QCOMPARE(check(), Result::Failed);
        // A version that would lead out of the versions' root is refused.
        write(m_source->filePath("ServerConfiguration.xml"), serverConfiguration("../..", m_source->filePath("r/a/b")));
        write(m_source->filePath("QUP.exe"), "strain");
        // This is where the version leads: r/a/b/../../Copy/QUP.exe is r/Copy/QUP.exe.
        write(m_source->filePath("r/Copy/QUP.exe"), "strain");
        QCOMPARE(check(), Result::Failed);
        QCOMPARE(read(exe()), QByteArray("vechi"));
    }

    void serviceSource_data()
    {
        QTest::addColumn<QByteArray>("updater");
        QTest::addColumn<QByteArray>("signedContent");   // what the signature is of
        QTest::addColumn<Result>("result");
        // A zero byte, a line break and text shaped like a MIME boundary inside the updater: the
        // attachment has to be taken out whole, not cut at the first thing that looks like an end.
        const QByteArray program("MZ\x90\0program\r\n--MIME_boundary\r\n", 28);
        QTest::newRow("new updater") << program << program << Result::Replaced;
        QTest::newRow("current: empty attachment") << QByteArray() << QByteArray() << Result::Current;
        QTest::newRow("signature of another file") << program << QByteArray("altceva") << Result::Failed;
        QTest::newRow("no signature") << program << QByteArray() << Result::Failed;
    }
    void serviceSource()
    {
        QFETCH(QByteArray, updater);
        QFETCH(QByteArray, signedContent);
        QFETCH(Result, result);
        SoapResponder ws;
        ws.answers[QStringLiteral("getLatestVersion")] = {QString(), serverConfiguration("4.0", "/srv"), false};
        // A digest in the answer is no proof: only the signature counts.
        ws.answers[QStringLiteral("getLatestUpdater")] = {sha1(updater), updater, false};
        ws.answers[QStringLiteral("getVersionFile")] = {QString(), signedContent.isEmpty() ? QByteArray() : sign(signedContent), false};
        // The responder speaks plain HTTP, so the configuration has to allow a source without TLS.
        localConfiguration(QStringLiteral("Type=\"WS\" AdresaWS=\"%1\" PermiteFaraTLS=\"1\"").arg(ws.address()));
        write(exe(), "vechi");
        QCOMPARE(check(), result);
        // An empty attachment ends the check after two calls; otherwise a third one fetches the
        // signature.
        QCOMPARE(ws.calls.size(), updater.isEmpty() ? 2 : 3);
        if (!updater.isEmpty()) {
            QCOMPARE(ws.calls[2].operation, QStringLiteral("getVersionFile"));
            QCOMPARE(ws.calls[2].parameters.value("vFile"), QStringLiteral("QUP.exe.sig"));
            QCOMPARE(ws.calls[2].parameters.value("vApplication"), m_appName);
        }
        QCOMPARE(ws.calls[0].operation, QStringLiteral("getLatestVersion"));
        QCOMPARE(ws.calls[0].soapAction, QByteArray("\"urn:QirUpdaterIntf-IQirUpdater#getLatestVersion\""));
        QCOMPARE(ws.calls[0].parameters.value("vClient"), QStringLiteral("Grupa 1"));
        QCOMPARE(ws.calls[0].parameters.value("vApplication"), m_appName);
        QCOMPARE(ws.calls[1].operation, QStringLiteral("getLatestUpdater"));
        QCOMPARE(ws.calls[1].parameters.value("vClient"), QString());
        // The digest of the updater in place is sent, by which a service can tell that it is
        // current.
        QCOMPARE(ws.calls[1].parameters.value("vExistingHash"), sha1("vechi"));
        const QStringList files = programFolder();
        if (result == Result::Replaced) {
            QCOMPARE(read(exe()), updater);
            QCOMPARE(files.size(), 2);   // the old copy is kept under its stamped name
            // How a dot and a digit sort may depend on the locale, so the old copy is looked for
            // in both places.
            const QString old = files[0] == QLatin1String("QUP.exe") ? files[1] : files[0];
            // QUP20 and 10 to 15 more digits are the stamp's 12 to 17, the shortest when hour,
            // minute, second and millisecond have one digit each.
            QVERIFY(QRegularExpression(QStringLiteral("^QUP20\\d{10,15}\\.exe$")).match(old).hasMatch());
            QCOMPARE(read(exe(old)), QByteArray("vechi"));
            QVERIFY(!(QFile::permissions(exe()) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        } else {
            QCOMPARE(files, QStringList{"QUP.exe"});
            QCOMPARE(read(exe()), QByteArray("vechi"));
        }
    }

    void serviceFailures()
    {
        SoapResponder ws;
        write(exe(), "vechi");
        // A fault, an answer beyond the size limit, a silent server (time-out), a closed port.
        ws.answers[QStringLiteral("getLatestVersion")] = {QString(), QByteArray(), true};
        localConfiguration(QStringLiteral("Type=\"WS\" AdresaWS=\"%1\" PermiteFaraTLS=\"1\"").arg(ws.address()));
        QCOMPARE(check(), Result::Failed);
        ws.answers[QStringLiteral("getLatestVersion")] = {QString(), serverConfiguration("4.0", "/srv"), false};
        ws.answers[QStringLiteral("getLatestUpdater")] = {QString(), QByteArray(5000, 'x'), false};
        // The signature is right for the 5000 bytes, so only the limit of 4000 should make this
        // check fail.
        ws.answers[QStringLiteral("getVersionFile")] = {QString(), sign(QByteArray(5000, 'x')), false};
        TUpdateCheck::Limits small;
        small.maxUpdaterBytes = 4000;
        QCOMPARE(check(small), Result::Failed);
        ws.silent = true;
        TUpdateCheck::Limits quick;
        quick.timeoutMs = 1500;
        QElapsedTimer timer;
        timer.start();
        QString error;
        QCOMPARE(check(quick, &error), Result::Failed);
        // The bound lies well above the 1.5 s time-out; what counts is that the check ends by
        // itself.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(error));
        {   // The program ends while the server keeps silent: the worker is cut short, not waited out.
            TUpdateCheckThread t(places());
            t.start();
            // Gives the worker time to send its request, so the thread object is destroyed in the
            // middle of a wait.
            QTest::qWait(300);
            timer.restart();
        }
        // The timer was restarted as the last step of the block, so it measures only the thread
        // object's destructor.
        QVERIFY(timer.elapsed() < 5000);
        localConfiguration(QStringLiteral("Type=\"WS\" AdresaWS=\"http://127.0.0.1:%1/soap\" PermiteFaraTLS=\"1\"").arg(closedPort()));
        QCOMPARE(check(), Result::Failed);
        // After all the failures above, neither a temporary file nor an old copy may be left.
        QCOMPARE(programFolder(), QStringList{"QUP.exe"});
        QCOMPARE(read(exe()), QByteArray("vechi"));
    }

    void plainHttpIsRefusedUnlessAllowed_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::newRow("not allowed") << "";
        QTest::newRow("allowed only by 1") << "PermiteFaraTLS=\"da\"";
        QTest::newRow("the built-in address is plain http too") << "AdresaWS=\"\"";
    }
    void plainHttpIsRefusedUnlessAllowed()
    {
        QFETCH(QString, extra);
        SoapResponder ws;
        ws.answers[QStringLiteral("getLatestVersion")] = {QString(), serverConfiguration("4.0", "/srv"), false};
        // A row with an address of its own replaces the responder's; two attributes of one name
        // would make the XML invalid.
        localConfiguration(extra.startsWith(QLatin1String("AdresaWS")) ? QStringLiteral("Type=\"WS\" ") + extra
                                                                       : QStringLiteral("Type=\"WS\" AdresaWS=\"%1\" %2").arg(ws.address(), extra));
        QString error;
        QCOMPARE(check({}, &error), Result::Failed);
        QVERIFY2(error.contains(QStringLiteral("nu este https")), qPrintable(error));
        // The refusal has to come before the first request, so the responder hears nothing.
        QCOMPARE(ws.calls.size(), 0);
    }

    void ftpSource_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("allow");      // the PermiteFaraTLS attribute
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("version");
        // At sign, colon, slash and ampersand have a meaning in addresses, so a password pasted in
        // unencoded would break the login.
        const QString good = QStringLiteral("p@ss:/w&rd");
        // The test site refuses TLS: read only where the configuration allows a site without it.
        QTest::newRow("site without TLS refused") << false << "" << good << m_ftpFolder << Result::Failed << "";
        // For FTP, success stops at the configuration: the version is known, but no updater is
        // fetched.
        QTest::newRow("site without TLS allowed") << false << "1" << good << m_ftpFolder << Result::ConfigurationRead << "3.1";
        QTest::newRow("wrong password") << false << "1" << "gresit" << m_ftpFolder << Result::Failed << "";
        QTest::newRow("missing folder") << false << "1" << good << "nu exista" << Result::Failed << "";
        QTest::newRow("server down") << true << "1" << good << m_ftpFolder << Result::Failed << "";
    }
    void ftpSource()
    {
        QFETCH(bool, closed);
        QFETCH(QString, allow);
        QFETCH(QString, password);
        QFETCH(QString, folder);
        QFETCH(Result, result);
        QFETCH(QString, version);
        const int port = closed ? closedPort() : m_ftpPort;
        localConfiguration(QStringLiteral("Type=\"FTP\" Host=\"127.0.0.1\" UserName=\"actualizare\" Password=\"%1\" Port=\"%2\" "
                                          "FTPDir=\"%3\" PermiteFaraTLS=\"%4\"")
                               .arg(attr(password)).arg(port).arg(attr(folder), allow));
        write(exe(), "vechi");
        TUpdateCheck c(places());
        QVERIFY2(c.CheckUpdater() == result, qPrintable(c.LastError()));
        QCOMPARE(c.Version(), version);
        // Checked in all rows: the password must stay out of the error text, also after a refused
        // login.
        QVERIFY2(!c.LastError().contains(password), qPrintable(c.LastError()));
        QCOMPARE(programFolder(), QStringList{"QUP.exe"});
    }

    void aHostThatWouldChangeTheAddressIsRefused()
    {
        // The slash would end the host part early, and the at sign could turn what precedes it
        // into a user name.
        localConfiguration(QStringLiteral("Type=\"FTP\" Host=\"127.0.0.1/x@evil\" UserName=\"u\" Password=\"p\""));
        TUpdateCheck c(places());
        QCOMPARE(c.CheckUpdater(), Result::Failed);
    }
};

// The check needs no window, but the responder and the thread tests need an event loop, which the
// core application gives.
QTEST_GUILESS_MAIN(tst_UpdateCheck)
#include "tst_UpdateCheck.moc"
