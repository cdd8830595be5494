/*
 * Runs an outside validator on a declaration file and turns the text it leaves behind into a
 * verdict. Both check and validate delete the old result file, start the jar through java when it
 * exists and the checker otherwise, and then read the result file, on which alone the verdict
 * rests. check returns the verdict silently, while validate shows it in a dialog and returns only
 * pass or not.
 */
#include "DukValidator.h"

#include "MessageDialog.h"
#include "ProgramFiles.h"
#include "Session.h"
#include "Util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

DukValidator::DukValidator(const QString &programDir)
    : m_dir(programDir)
{
    if (m_dir.isEmpty())
        m_dir = Session::instance().exeDir;
    // applicationDirPath needs an application object, hence the test. Without one m_dir stays
    // empty, and the paths below are built on an empty folder.
    if (m_dir.isEmpty() && QCoreApplication::instance())
        m_dir = QCoreApplication::applicationDirPath();
}

DukValidator::DukValidator(const QString &programDir, const QString &jarRelativePath, const QString &checkerName)
    : DukValidator(programDir)
{
    m_jar = jarRelativePath;
    m_checker = checkerName;
}

QString DukValidator::jarPath() const
{
    return ProgramFiles::Shipped(m_jar, m_dir);
}

QString DukValidator::checkerPath() const
{
#ifdef Q_OS_WIN
    return m_dir + QLatin1Char('/') + m_checker + QStringLiteral(".exe");
#else
    return m_dir + QLatin1Char('/') + m_checker;
#endif
}

bool DukValidator::available() const
{
    // The jar only has to exist, as java is what gets started, while the checker is started itself
    // and so must be executable.
    return QFileInfo::exists(jarPath()) || QFileInfo(checkerPath()).isExecutable();
}

DukValidator::Verdict DukValidator::check(const QString &fileName, const QString &declarationType) const
{
    // The verdict starts as NotValidated, so each early return below reports that and not a
    // failure.
    Verdict v;
    const QString file = QFileInfo(fileName).absoluteFilePath();
    const QString resultFile = resultPath(fileName);
    // A verdict left by an earlier run must not pass for this one.
    QFile::remove(resultFile);
    if (!available())
        return v;
    // Arguments go as a list, so blanks in the path need no quoting.
    const QStringList args{QStringLiteral("-v"), declarationType, QDir::toNativeSeparators(file)};
    if (QFileInfo::exists(jarPath()))
        RunAndWait(QStringLiteral("java"), QStringList{QStringLiteral("-jar"), jarPath()} + args);
    else
        RunAndWait(checkerPath(), args);
    QFile result(resultFile);
    if (!result.exists() || !result.open(QIODevice::ReadOnly))
        return v;
    const QByteArray text = result.readAll();
    v.text = QString::fromUtf8(text);
    v.kind = isPassed(text) ? Verdict::Passed : Verdict::Failed;
    return v;
}

bool DukValidator::isPassed(const QByteArray &resultText)
{
    // The comparison is exact except for the line ending: "ok\r\n" and a bare "ok" pass, while "ok
    // " with a blank, "OK" and an empty result fail. Lines after the first do not matter.
    qsizetype end = resultText.indexOf('\n');
    QByteArray first = end < 0 ? resultText : resultText.left(end);
    if (first.endsWith('\r'))
        first.chop(1);
    return first == "ok";
}

bool DukValidator::validate(const QString &fileName, const QString &declarationType) const
{
    const QString file = QFileInfo(fileName).absoluteFilePath();
    const QString resultFile = resultPath(fileName);
    // A verdict left by an earlier run must not pass for this one.
    QFile::remove(resultFile);

    // Arguments go as a list, so blanks in the path need no quoting.
    const QStringList args{QStringLiteral("-v"), declarationType, QDir::toNativeSeparators(file)};
    if (QFileInfo::exists(jarPath()))
        RunAndWait(QStringLiteral("java"), QStringList{QStringLiteral("-jar"), jarPath()} + args);
    else
        RunAndWait(checkerPath(), args);

    QFile result(resultFile);
    if (!result.exists() || !result.open(QIODevice::ReadOnly)) {
        MessageDialog(QStringLiteral("Validatorul nu a lasat niciun rezultat pentru fisierul %1.").arg(file),
                      MsgDlgType::Error, MsgDlgBtn::OK);
        return false;
    }
    const QByteArray text = result.readAll();
    if (isPassed(text)) {
        MessageDialog(QStringLiteral("Fisierul a fost validat si nu contine erori."), MsgDlgType::Information,
                      MsgDlgBtn::OK);
        return true;
    }
    MessageDialog(QStringLiteral("Fisierul a fost validat si contine erorile.\\n\\r") + QString::fromUtf8(text),
                  MsgDlgType::Error, MsgDlgBtn::OK);
    return false;
}
