/*
 * Runs the rules in two Saxon steps: the schematron files are compiled into one stylesheet, reused
 * from the cache when it is there, and that stylesheet is then applied to a folder of copied
 * documents. run() drives both and reads one result file for each document into m_failures. The
 * private steps return false after leaving the reason in m_problem; m_noJava tells run() whether
 * that means NoJava or Failed.
 */
#include "SchematronRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// The schematron-to-XSLT compiler, built into the program so it cannot go missing.
#include "SchematronCompiler.inc"

// Five minutes for each Saxon call, so a first run that also compiles may wait up to twice that.
constexpr int SaxonTimeoutMs = 300000;

// Falls back to the temporary folder when the system names no cache location.
QString cacheDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/declaratii/efactcheck");
}

// Saxon takes names as URIs: blanks, '#' or '%' in a name stay part of it this way.
QString fileUri(const QString &file)
{
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

// Reduces Java's long error output to its first non-blank line; empty when there is none.
QString firstLine(const QByteArray &text)
{
    for (const QByteArray &l : text.split('\n'))
        if (!l.trimmed().isEmpty())
            return QString::fromUtf8(l.trimmed());
    return {};
}

} // namespace

SchematronRunner::SchematronRunner(QStringList rules)
    : m_rules(std::move(rules))
{
    m_java = qEnvironmentVariable("DECLARATII_JAVA", QStringLiteral("java"));
    m_jar = qEnvironmentVariable("DECLARATII_SAXON_JAR", QStringLiteral("/usr/share/java/Saxon-HE.jar"));
}

bool SchematronRunner::saxon(const QStringList &args, QByteArray &out)
{
    QProcess p;
    p.start(m_java, QStringList{QStringLiteral("-cp"), m_jar, QStringLiteral("net.sf.saxon.Transform")} + args);
    if (!p.waitForStarted()) {
        // Set only when the program itself does not start; a Saxon that starts and fails is an
        // ordinary failure.
        m_noJava = true;
        m_problem = QStringLiteral("Java nu poate fi pornit (%1)").arg(m_java);
        return false;
    }
    // Saxon gets end of input at once, so it cannot sit waiting for data.
    p.closeWriteChannel();
    if (!p.waitForFinished(SaxonTimeoutMs)) {
        p.kill();
        // Waits for the killed process to be gone before p is destroyed.
        p.waitForFinished();
        m_problem = QStringLiteral("Saxon nu a terminat in %1 s").arg(SaxonTimeoutMs / 1000);
        return false;
    }
    out = p.readAllStandardOutput();
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_problem = QStringLiteral("Saxon a esuat: ") + firstLine(p.readAllStandardError());
        return false;
    }
    return true;
}

bool SchematronRunner::compiled(QString &xslFile)
{
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(QByteArrayView(SchematronCompiler));
    for (const QString &r : m_rules) {
        QFile f(r);
        if (!f.open(QIODevice::ReadOnly)) {
            m_problem = QStringLiteral("regulile nu pot fi citite: ") + r;
            return false;
        }
        // The path is part of the key as well: the same rules in another folder get their own
        // compiled file.
        key.addData(r.toUtf8());
        key.addData(f.readAll());
    }
    const QString dir = cacheDir();
    xslFile = dir + QStringLiteral("/ciusro-") + QString::fromLatin1(key.result().toHex().left(16)) + QStringLiteral(".xsl");
    // Existing is enough: the name stands for the content, and the file only appears once it is
    // complete.
    if (QFileInfo::exists(xslFile))
        return true;

    if (!QDir().mkpath(dir)) {
        m_problem = QStringLiteral("folderul %1 nu poate fi creat").arg(dir);
        return false;
    }
    // Lives until the method returns, so Saxon can still read it; the flush below puts the text on
    // disk before the other process opens it.
    QTemporaryFile compiler(dir + QStringLiteral("/compiler-XXXXXX.xsl"));
    if (!compiler.open() || compiler.write(SchematronCompiler) < 0 || !compiler.flush()) {
        m_problem = QStringLiteral("compilatorul regulilor nu poate fi scris in ") + dir;
        return false;
    }
    // The further rule files travel as one blank-separated parameter. fileUri() writes a blank
    // inside a path as %20, so it is not taken for a separator.
    QStringList also;
    for (qsizetype i = 1; i < m_rules.size(); ++i)
        also << fileUri(m_rules[i]);
    QByteArray xsl;
    if (!saxon({QStringLiteral("-s:") + fileUri(m_rules.first()), QStringLiteral("-xsl:") + compiler.fileName(),
                QStringLiteral("also=") + also.join(u' ')}, xsl))
        return false;
    // Written whole or not at all: two checks at once each write their own and the last one stays.
    QSaveFile out(xslFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(xsl) != xsl.size() || !out.commit()) {
        m_problem = QStringLiteral("regulile compilate nu pot fi scrise in ") + xslFile;
        return false;
    }
    return true;
}

// Expects a results element with failed elements in it, and appends to the list it is given.
bool SchematronRunner::readResults(const QByteArray &xml, QList<Failure> &into)
{
    QXmlStreamReader r(xml);
    bool seenRoot = false;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == u"results") {
            seenRoot = true;
        } else if (r.name() == u"failed") {
            const auto a = r.attributes();
            Failure f{a.value("id").toString(), a.value("flag").toString(), a.value("location").toString(), {}};
            // A nested element here is a reading error, which ends the loop and fails the result.
            // simplified() brings the text onto one line.
            f.text = r.readElementText().simplified();
            into << f;
        }
    }
    // Well-formed XML without a results element is refused, as it would otherwise look like a
    // document with no failures.
    if (r.hasError() || !seenRoot) {
        m_problem = QStringLiteral("rezultatul regulilor nu poate fi citit: ") + r.errorString();
        return false;
    }
    return true;
}

SchematronRunner::Outcome SchematronRunner::run(const QStringList &xmlFiles)
{
    // Clears the previous run, so one object can be used again; the failures are complete only
    // after Checked.
    m_failures.clear();
    m_problem.clear();
    m_noJava = false;
    if (!QFileInfo::exists(m_jar)) {
        m_problem = QStringLiteral("Saxon-HE nu este instalat (%1)").arg(m_jar);
        return Outcome::NoJava;
    }
    QString xsl;
    if (!compiled(xsl))
        return m_noJava ? Outcome::NoJava : Outcome::Failed;
    // Saxon transforms every file of a folder into a folder: copies under plain names, so the
    // users' own names (blanks, '#', diacritics) never meet a URI.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/efactcheck-XXXXXX"));
    const QString in = work.filePath(QStringLiteral("in")), out = work.filePath(QStringLiteral("out"));
    if (!work.isValid() || !QDir().mkpath(in) || !QDir().mkpath(out)) {
        m_problem = QStringLiteral("folderul de lucru nu poate fi creat in ") + QDir::tempPath();
        return Outcome::Failed;
    }
    // The index is the name: xmlFiles[2] becomes in/2.xml and its result is read from out/2.xml.
    for (qsizetype i = 0; i < xmlFiles.size(); ++i)
        if (!QFile::copy(xmlFiles[i], in + QStringLiteral("/%1.xml").arg(i))) {
            m_problem = QStringLiteral("fisierul nu poate fi copiat: ") + xmlFiles[i];
            return Outcome::Failed;
        }
    QByteArray ignored;
    if (!saxon({QStringLiteral("-s:") + in, QStringLiteral("-o:") + out, QStringLiteral("-xsl:") + xsl}, ignored))
        return m_noJava ? Outcome::NoJava : Outcome::Failed;
    // Sized first, so that a document without failures has its own empty list.
    m_failures.resize(xmlFiles.size());
    for (qsizetype i = 0; i < xmlFiles.size(); ++i) {
        QFile result(out + QStringLiteral("/%1.xml").arg(i));
        // One unreadable result fails the whole run, not just its own document.
        if (!result.open(QIODevice::ReadOnly) || !readResults(result.readAll(), m_failures[i]))
            return Outcome::Failed;
    }
    return Outcome::Checked;
}
