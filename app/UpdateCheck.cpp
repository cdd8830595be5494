/*
 * Brings the local copy of the updater up to date from a folder or a web service, and for an FTP
 * source only reads the server's configuration. CheckUpdater runs the steps: the local
 * configuration fills the member fields, readServerConfiguration finds the version with them, and
 * fromFolder or fromService fetches the updater and hands it to install. install replaces the file
 * only after its signature was verified. Any step gives up by throwing through fail(), which
 * CheckUpdater turns into Failed and a message. TUpdateCheckThread runs all this in the background
 * and cancels a transfer when it is destroyed.
 */
#include "UpdateCheck.h"

#include "ProgramFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamWriter>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

const QString ServerConfigurationName = QStringLiteral("ServerConfiguration.xml");
const QString SoapNamespace = QStringLiteral("urn:QirUpdaterIntf-IQirUpdater");
// Limits the signature both from the folder and from the service.
constexpr qint64 MaxSignatureBytes = 16 * 1024;

struct CheckFailed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// The text travels as UTF-8 in the exception and is decoded as UTF-8 again in CheckUpdater.
[[noreturn]] void fail(const QString &message) { throw CheckFailed(message.toStdString()); }

// One libcurl transfer into memory, capped in size, with the check's time-outs and cancelling.
class Transfer
{
public:
    // The cancel flag is kept as a reference and must outlive the transfer. The callbacks get this
    // as their data, which is why the class cannot be copied.
    Transfer(const TUpdateCheck::Limits &limits, qint64 maxBytes, const std::atomic<bool> &cancel)
        : m_curl(curl_easy_init()), m_maxBytes(maxBytes), m_cancel(cancel)
    {
        if (!m_curl)
            fail(QStringLiteral("libcurl nu poate fi pornit"));
        // Time-outs must not use signals, as the transfer runs in a thread beside the user
        // interface.
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, long(limits.timeoutMs));
        // A redirect is not followed, so the host contacted is the one in the address the caller
        // checked.
        curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Stops at once when the server announces a larger size; write() counts the bytes for
        // answers that announce none.
        curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Transfer::write);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &Transfer::header);
        curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
        // libcurl calls the progress function only with this switched off, and cancelling depends
        // on that function.
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    }
    ~Transfer()
    {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    CURL *handle() const { return m_curl; }
    // libcurl copies the line. The list itself is only referenced by the handle, so it is kept
    // until the destructor.
    void addHeader(const QByteArray &line) { m_headers = curl_slist_append(m_headers, line.constData()); }
    const QByteArray &contentType() const { return m_contentType; }

    QByteArray perform(const QByteArray &url)
    {
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        if (m_headers)
            curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        const CURLcode rc = curl_easy_perform(m_curl);
        // Asked before rc, because an aborted write reaches rc only as a general write error,
        // without the limit.
        if (m_tooBig)
            fail(QStringLiteral("raspunsul depaseste %1 octeti").arg(m_maxBytes));
        if (rc != CURLE_OK)   // libcurl's message names neither the password nor the user
            fail(QString::fromUtf8(curl_easy_strerror(rc)));
        return m_body;
    }

private:
    // Returning less than was offered makes libcurl abort. With a limit of 100 bytes and 90
    // received, a block of 20 would make 110, so it is dropped whole and 0 returned.
    static size_t write(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<Transfer *>(self);
        const qint64 n = qint64(size * count);
        if (t->m_body.size() + n > t->m_maxBytes) {
            t->m_tooBig = true;
            return 0;
        }
        t->m_body.append(data, n);
        return size_t(n);
    }
    // Called once for each header line. "content-type:" has 13 characters, so mid(13) is the
    // value; names are compared in lower case because servers write them differently. The full
    // size must be returned, or the transfer stops.
    static size_t header(char *data, size_t size, size_t count, void *self)
    {
        const QByteArray line(data, qsizetype(size * count));
        if (line.toLower().startsWith("content-type:"))
            static_cast<Transfer *>(self)->m_contentType = line.mid(13).trimmed();
        return size * count;
    }
    // Called again and again, also while no data arrives; a value other than 0 aborts the
    // transfer, so a silent server does not hold up cancelling.
    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer *>(self)->m_cancel ? 1 : 0;
    }

    CURL *m_curl;
    curl_slist *m_headers = nullptr;
    qint64 m_maxBytes;
    const std::atomic<bool> &m_cancel;
    QByteArray m_body, m_contentType;
    bool m_tooBig = false;
};

// Percent-encodes the UTF-8 bytes, so "a b" becomes "a%20b". A slash is encoded as well, so a path
// has to be split before it comes here. The buffer belongs to libcurl and goes back through
// curl_free.
QByteArray escaped(CURL *curl, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    char *e = curl_easy_escape(curl, utf8.constData(), int(utf8.size()));
    const QByteArray out(e);
    curl_free(e);
    return out;
}

// The parts of a multipart/related answer (SOAP with attachments): headers and body of each.
QList<QByteArray> mimeParts(const QByteArray &contentType, const QByteArray &body)
{
    // The boundary may stand with or without quotes.
    static const QRegularExpression boundaryRe(QStringLiteral("boundary=\"?([^\";]+)\"?"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = boundaryRe.match(QString::fromLatin1(contentType));
    // An answer without a boundary is plain SOAP and counts as one part.
    if (!m.hasMatch())
        return {body};
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    QList<QByteArray> parts;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        qsizetype start = at + delimiter.size();
        // Two dashes after the delimiter mark the end of the last part.
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", start);
        // The line break before a delimiter belongs to the delimiter and not to the content, which
        // matters for a binary attachment: one byte more would spoil its signature.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        // A blank line found beyond the next delimiter belongs to a later part. An answer cut off
        // before its closing delimiter also fails here, as no next one is found.
        if (headersEnd < 0 || next < 0 || headersEnd > next)
            fail(QStringLiteral("raspunsul web service-ului nu se poate citi"));
        // The 4 skips the blank line after the headers: with headersEnd 50 and next 80 the content
        // starts at 54 and has 26 bytes.
        parts << body.mid(headersEnd + 4, next - headersEnd - 4);
        // Past the line break, onto the dashes of the delimiter.
        at = next + 2;
    }
    return parts;
}

// A version names one folder under the root: no separators, no way up.
bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(u'/') && !name.contains(u'\\');
}

QString withSeparator(const QString &path)
{
    return path.endsWith(u'/') || path.endsWith(u'\\') ? path : path + u'/';
}

} // namespace

TUpdatePlaces TUpdatePlaces::ForConfiguration(const QString &configDir)
{
    TUpdatePlaces p;
    p.configDir = configDir;
    try {   // /etc/declaratii or a shared program folder is not the user's to write
        p.updaterDir = ProgramFiles::WritableFolder(configDir, QStringLiteral("."));
    } catch (...) {
        p.updaterDir = configDir;   // the check then fails at writing, silently
    }
    p.publicKey = ProgramFiles::Shipped(TUpdateCheck::PublicKeyName());
    return p;
}

TUpdateCheck::TUpdateCheck(TUpdatePlaces places, Limits limits) : m_places(std::move(places)), m_limits(limits) {}

QString TUpdateCheck::updaterPath() const { return m_places.updaterDir + u'/' + UpdaterName(); }

// Answers true only for a signature that fits the content and the key; every other outcome goes
// through refuse, which gives the reason when the caller passed somewhere to put it.
bool TUpdateCheck::VerifySignature(const QByteArray &content, const QByteArray &signature, const QString &publicKeyFile,
                                   QString *error)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(publicKeyFile);
    // The size is asked before opening, so an oversized file is never read. A missing file has
    // size 0 and fails at open.
    if (f.size() > 64 * 1024 || !f.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cheia publica %1 nu poate fi citita").arg(publicKeyFile));
    const QByteArray pem = f.readAll();
    // The BIO reads straight from pem without copying it, so pem must live longer.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key)
        return refuse(QStringLiteral("%1 nu este o cheie publica PEM").arg(publicKeyFile));
    // The Edwards curves sign the message itself; the others a SHA-256 digest of it.
    const int id = EVP_PKEY_get_id(key.get());
    // OpenSSL requires a null digest for the Edwards curves.
    const EVP_MD *md = id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448 ? nullptr : EVP_sha256();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1)
        return refuse(QStringLiteral("cheia publica nu poate verifica semnaturi"));
    // The call gives 1 for a valid signature, 0 for a wrong one and may give a negative value for
    // an error, so only 1 is accepted.
    if (signature.isEmpty()
        || EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(content.constData()), size_t(content.size()))
               != 1)
        return refuse(QStringLiteral("semnatura programului de actualizare nu este valida"));
    return true;
}

// The parts of the time are not padded: 09:07:03.045 becomes "97345" after the eight digits of the
// date. install uses it to name the copy of the replaced updater.
QString TUpdateCheck::Stamp(const QDateTime &at)
{
    const QTime t = at.time();
    return at.date().toString(QStringLiteral("yyyyMMdd")) + QString::number(t.hour()) + QString::number(t.minute())
           + QString::number(t.second()) + QString::number(t.msec());
}

// Reads in blocks, so the size of the file does not matter for memory. An empty text means the
// file could not be opened; the callers use that for an updater that is not there yet.
QString TUpdateCheck::FileSha1(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    char block[16384];
    for (qint64 n; (n = f.read(block, sizeof block)) > 0;)
        h.addData(QByteArrayView(block, n));
    return QString::fromLatin1(h.result().toHex());
}

// The one place that catches: the steps below it throw and need no error results of their own. The
// message of an earlier check is cleared first.
TUpdateCheck::Result TUpdateCheck::CheckUpdater()
{
    m_error.clear();
    try {
        return run();
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
        return Result::Failed;
    }
}

TUpdateCheck::Result TUpdateCheck::run()
{
    QFile local(m_places.configDir + QStringLiteral("/Configuration.xml"));
    QDomDocument doc;
    // A file that is missing, too large or not XML is treated as no configuration and not as a
    // failure.
    if (local.size() > m_limits.maxConfigurationBytes || !local.open(QIODevice::ReadOnly) || !doc.setContent(&local))
        return Result::NoConfiguration;
    const QDomElement root = doc.documentElement();
    m_appName = root.attribute(QStringLiteral("Name"));
    m_groupName = root.firstChildElement(QStringLiteral("Grup")).attribute(QStringLiteral("Name"));
    const QDomElement server = root.firstChildElement(QStringLiteral("Server"));
    const QString type = server.attribute(QStringLiteral("Type"));
    // FILE is accepted in any case and stored in capitals, because the later comparisons are
    // exact; FTP and WS must be written just so.
    if (type.compare(QLatin1String("FILE"), Qt::CaseInsensitive) == 0)
        m_type = QStringLiteral("FILE");
    else if (type == QLatin1String("FTP") || type == QLatin1String("WS"))
        m_type = type;
    else
        return Result::NoSource;
    m_serverPath = server.attribute(QStringLiteral("Path"));
    m_ftpHost = server.attribute(QStringLiteral("Host"));
    m_ftpUser = server.attribute(QStringLiteral("UserName"));
    m_ftpPassword = server.attribute(QStringLiteral("Password"));
    m_ftpDir = server.attribute(QStringLiteral("FTPDir"));
    const QString port = server.attribute(QStringLiteral("Port"));
    bool ok = true;
    // An empty, unreadable or impossible port falls back to 21: "abc" and "70000" both give 21,
    // "2121" stays.
    m_ftpPort = port.isEmpty() ? 21 : port.toInt(&ok);
    if (!ok || m_ftpPort < 1 || m_ftpPort > 65535)
        m_ftpPort = 21;
    // Only the exact value 1 allows it. The flag holds for FTP as well as for the web service.
    m_withoutTls = server.attribute(QStringLiteral("PermiteFaraTLS")) == QLatin1String("1");
    m_serviceAddress = server.attribute(QStringLiteral("AdresaWS"));
    if (m_serviceAddress.isEmpty())
        m_serviceAddress = DefaultServiceAddress();

    // Must come before the branches below, since fromFolder needs the version and path it reads.
    // It throws when the configuration cannot be read.
    readServerConfiguration();
    if (m_type == QLatin1String("FILE"))
        return fromFolder();
    if (m_type == QLatin1String("WS"))
        return fromService();
    // For FTP the check ends with the configuration; no updater is fetched.
    return Result::ConfigurationRead;
}

void TUpdateCheck::readServerConfiguration()
{
    if (m_type == QLatin1String("FILE")) {
        // Joined without adding a separator, so Path has to end with one.
        const QString name = m_serverPath + ServerConfigurationName;
        QFile f(name);
        if (f.size() > m_limits.maxConfigurationBytes || !f.open(QIODevice::ReadOnly))
            fail(QStringLiteral("Nu s-a putut deschide fisierul de configurare %1!\r Mesajul este : %2").arg(name, f.errorString()));
        readServerConfiguration(f.readAll());
    } else if (m_type == QLatin1String("FTP")) {
        readServerConfiguration(ftpDownload(m_ftpHost, m_ftpPort, m_ftpUser, m_ftpPassword, m_ftpDir, ServerConfigurationName));
    } else {
        // The service sends the configuration as an attachment of its answer; the text of the
        // answer is not used.
        const SoapAnswer a = soapCall(QStringLiteral("getLatestVersion"),
                                      {{QStringLiteral("vClient"), m_groupName}, {QStringLiteral("vApplication"), m_appName}},
                                      m_limits.maxConfigurationBytes);
        if (a.attachment.isEmpty())
            fail(QStringLiteral("web service-ul nu a trimis configurarea"));
        readServerConfiguration(a.attachment);
    }
}

void TUpdateCheck::readServerConfiguration(const QByteArray &xml)
{
    QDomDocument doc;
    QString message;
    if (!doc.setContent(xml, &message))
        fail(QStringLiteral("Nu s-a putut deschide fisierul de configurare %1!\r Mesajul este : %2")
                 .arg(ServerConfigurationName, message));
    // The first element with the application's exact name decides. When there is none, version and
    // path are left as they were, without an error.
    for (QDomElement app = doc.documentElement().firstChildElement(); !app.isNull(); app = app.nextSiblingElement()) {
        if (app.attribute(QStringLiteral("Name")) != m_appName)
            continue;
        const QDomElement exe = app.firstChildElement(QStringLiteral("Exe"));
        m_version = exe.attribute(QStringLiteral("Version"));
        m_exePath = exe.attribute(QStringLiteral("Path"));
        return;
    }
}

TUpdateCheck::Result TUpdateCheck::fromFolder()
{
    // The version comes from the server's file and becomes part of a path, so it is checked first:
    // "1.2" passes, while an empty one or "../x" is refused.
    if (!isPlainFolderName(m_version))
        fail(QStringLiteral("versiunea \"%1\" nu numeste un folder").arg(m_version));
    // With Path "/srv/upd" and version "1.2" this is "/srv/upd/1.2/Copy/".
    const QString folder = withSeparator(m_exePath) + m_version + QStringLiteral("/Copy/");
    if (!QDir(folder).entryList(QDir::Files).contains(UpdaterName()))
        fail(QStringLiteral("%1 lipseste din %2").arg(UpdaterName(), folder));
    const QString source = folder + UpdaterName();
    const QString sourceSha1 = FileSha1(source);
    if (sourceSha1.isEmpty())
        fail(QStringLiteral("%1 nu poate fi citit").arg(source));
    // The hash only answers whether the files differ; whether the new one is accepted is for the
    // signature in install. A missing local updater hashes to an empty text and so never equals
    // the source, whose empty hash was refused above.
    if (sourceSha1 == FileSha1(updaterPath()))
        return Result::Current;
    QFile f(source);
    if (f.size() > m_limits.maxUpdaterBytes || !f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1 nu poate fi citit").arg(source));
    QFile sig(folder + SignatureName());
    if (sig.size() > MaxSignatureBytes || !sig.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1 lipseste din %2").arg(SignatureName(), folder));
    return install(f.readAll(), sig.readAll(), false);
}

TUpdateCheck::Result TUpdateCheck::fromService()
{
    // The hash of the local updater goes along, and an answer without an attachment is taken to
    // mean that it is current.
    const SoapAnswer a = soapCall(QStringLiteral("getLatestUpdater"),
                                  {{QStringLiteral("vClient"), QString()},
                                   {QStringLiteral("vApplication"), m_appName},
                                   {QStringLiteral("vExistingHash"), FileSha1(updaterPath())}},
                                  m_limits.maxUpdaterBytes);
    if (a.attachment.isEmpty())
        return Result::Current;
    // The signature is a file the publisher put beside the updater, signed away from the server.
    const SoapAnswer sig = soapCall(QStringLiteral("getVersionFile"),
                                    {{QStringLiteral("vClient"), QString()},
                                     {QStringLiteral("vApplication"), m_appName},
                                     {QStringLiteral("vFile"), SignatureName()}},
                                    MaxSignatureBytes);
    // A missing signature arrives here as empty content, which VerifySignature refuses. Unlike the
    // folder source, this one keeps the replaced updater.
    return install(a.attachment, sig.attachment, true);
}

// Nothing touches the disk before the signature is verified. The new content is then written under
// a temporary name, the old file moved aside and the new one moved in, so the target never holds a
// half-written updater.
TUpdateCheck::Result TUpdateCheck::install(const QByteArray &content, const QByteArray &signature, bool keepOldCopy)
{
    QString why;
    if (!VerifySignature(content, signature, m_places.publicKey, &why))
        fail(why);
    // In the same folder as the target, so that the later rename stays within one file system.
    // Until setAutoRemove(false) every failure also deletes this file.
    QTemporaryFile temp(m_places.updaterDir + QStringLiteral("/QUP-XXXXXX.tmp"));
    // flush brings out a write error, such as a full disk, while the old updater is still in
    // place.
    if (!temp.open() || temp.write(content) != content.size() || !temp.flush())
        fail(QStringLiteral("fisierul temporar nu poate fi scris"));
    temp.close();
    // Data only: whatever the source sent is never made runnable here.
    temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString target = updaterPath();
    const QString old = m_places.updaterDir + QStringLiteral("/QUP") + Stamp(QDateTime::currentDateTime()) + QStringLiteral(".exe");
    const bool hadOld = QFileInfo::exists(target);
    // QFile::rename does not overwrite an existing file, so the old updater has to leave its name
    // first.
    if (hadOld && !QFile::rename(target, old))
        fail(QStringLiteral("%1 nu poate fi redenumit").arg(target));
    if (!QFile::rename(temp.fileName(), target)) {
        // Puts the old updater back under its name, so that a failed exchange does not leave the
        // folder without one.
        if (hadOld)
            QFile::rename(old, target);
        fail(QStringLiteral("%1 nu poate fi inlocuit").arg(target));
    }
    // The temporary name no longer exists; the file is now the target.
    temp.setAutoRemove(false);
    // The old copy goes only once the new file is in place.
    if (hadOld && !keepOldCopy)
        QFile::remove(old);
    return Result::Replaced;
}

QByteArray TUpdateCheck::ftpDownload(const QString &host, int port, const QString &user, const QString &password,
                                     const QString &folder, const QString &file)
{
    // The host goes into the address: a name or an address, nothing that could change its meaning.
    static const QRegularExpression hostRe(QStringLiteral("^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])$"));
    // A name, an IPv4 address or an IPv6 address in brackets passes. Characters such as @, / or a
    // loose colon would shift the borders between user, host, port and path.
    if (!hostRe.match(host).hasMatch())
        fail(QStringLiteral("adresa FTP \"%1\" nu este valida").arg(host));
    Transfer t(m_limits, m_limits.maxConfigurationBytes, m_cancel);
    QByteArray url = "ftp://" + host.toLatin1() + ':' + QByteArray::number(port) + '/';
    // Both kinds of slash separate folders and empty parts are dropped: "\pub\\app\" becomes
    // "pub/app/". Each part is encoded alone, so that the separators stay separators.
    for (const QString &part : QString(folder).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts))
        url += escaped(t.handle(), part) + '/';
    url += escaped(t.handle(), file);
    // libcurl supports many protocols; this leaves the handle just the one.
    curl_easy_setopt(t.handle(), CURLOPT_PROTOCOLS_STR, "ftp");
    // Credentials as options, never in the address (nor in any message).
    curl_easy_setopt(t.handle(), CURLOPT_USERNAME, user.toUtf8().constData());
    // libcurl copies the text, so the temporary may go at the end of the statement.
    curl_easy_setopt(t.handle(), CURLOPT_PASSWORD, password.toUtf8().constData());
    // TLS for the login and the transfer, unless the configuration allows a site without it.
    curl_easy_setopt(t.handle(), CURLOPT_USE_SSL, long(m_withoutTls ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    return t.perform(url);
}

// Sends one call as a SOAP envelope with text parameters and gives back the text of the answer and
// its first attachment. maxBytes limits the attachment; a missing one is no error here but is left
// empty for the caller to judge.
TUpdateCheck::SoapAnswer TUpdateCheck::soapCall(const QString &operation, const QList<QPair<QString, QString>> &parameters,
                                                qint64 maxBytes)
{
    QByteArray body;
    QXmlStreamWriter w(&body);
    w.writeStartDocument();
    w.writeNamespace(QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"), QStringLiteral("SOAP-ENV"));
    w.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema"), QStringLiteral("xsd"));
    w.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
    w.writeStartElement(QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"), QStringLiteral("Envelope"));
    w.writeStartElement(QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"), QStringLiteral("Body"));
    w.writeNamespace(SoapNamespace, QStringLiteral("NS1"));
    w.writeStartElement(SoapNamespace, operation);
    for (const auto &[name, value] : parameters) {
        w.writeStartElement(name);
        w.writeAttribute(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("type"), QStringLiteral("xsd:string"));
        w.writeCharacters(value);
        w.writeEndElement();
    }
    // Also closes the elements still open: the operation, Body and Envelope.
    w.writeEndDocument();

    const QByteArray address = m_serviceAddress.toUtf8();
    const bool plain = address.startsWith("http://");
    if (!plain && !address.startsWith("https://"))
        fail(QStringLiteral("adresa web service-ului nu este http(s)"));
    // Plain http needs the same permission in the configuration as FTP without TLS. The scheme is
    // compared in small letters only.
    if (plain && !m_withoutTls)
        fail(QStringLiteral("adresa web service-ului nu este https (PermiteFaraTLS=\"1\" o permite)"));
    // One MiB more than the attachment may have, for the envelope and the part headers: a
    // signature of at most 16384 bytes gets a transfer limit of 1064960. The attachment's own size
    // is checked at the end.
    Transfer t(m_limits, maxBytes + (1 << 20), m_cancel);
    curl_easy_setopt(t.handle(), CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
    curl_easy_setopt(t.handle(), CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must stay unchanged until perform returns.
    curl_easy_setopt(t.handle(), CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(t.handle(), CURLOPT_POSTFIELDSIZE, long(body.size()));
    // A status of 400 or above makes perform fail, so the Fault check below serves for errors sent
    // with a successful status.
    curl_easy_setopt(t.handle(), CURLOPT_FAILONERROR, 1L);
    t.addHeader("Content-Type: text/xml; charset=utf-8");
    t.addHeader("SOAPAction: \"" + (SoapNamespace + u'#' + operation).toUtf8() + '"');
    const QByteArray answer = t.perform(address);

    const QList<QByteArray> parts = mimeParts(t.contentType(), answer);
    QDomDocument envelope;
    // The true turns on namespace processing, without which the search for Fault by namespace
    // would find nothing.
    if (parts.isEmpty() || !envelope.setContent(parts.first(), true))
        fail(QStringLiteral("raspunsul web service-ului nu este SOAP"));
    if (!envelope.elementsByTagNameNS(QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"), QStringLiteral("Fault")).isEmpty())
        fail(QStringLiteral("web service-ul a raspuns cu o eroare"));
    SoapAnswer a;
    const QDomNodeList returns = envelope.elementsByTagName(QStringLiteral("return"));
    if (!returns.isEmpty())
        a.returnText = returns.at(0).toElement().text();
    // The first part is the envelope, the second the attachment; further parts are ignored.
    if (parts.size() > 1)
        a.attachment = parts.at(1);
    if (a.attachment.size() > maxBytes)
        fail(QStringLiteral("fisierul primit depaseste %1 octeti").arg(maxBytes));
    return a;
}

TUpdateCheckThread::TUpdateCheckThread(TUpdatePlaces places, TUpdateCheck::Limits limits, QObject *parent)
    : QThread(parent), m_check(std::move(places), limits)
{
    static std::once_flag curlReady;   // the library's set-up is not for several threads at once
    // Done in the constructor, before the thread can start, and once however many objects are
    // made.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Cancel comes first, otherwise wait could last until the transfer's time-out. Both belong here,
// because m_check is destroyed right after this body and the thread may still be using it.
TUpdateCheckThread::~TUpdateCheckThread()
{
    m_check.Cancel();
    wait();
}

// Runs in the new thread, so m_result is meant to be read after the thread has finished.
void TUpdateCheckThread::run() { m_result = m_check.CheckUpdater(); }
