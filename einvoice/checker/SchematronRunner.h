#pragma once

#include <QString>
#include <QStringList>
#include <QList>

// Runs schematron rule sets (XSLT 2.0 binding) on a document with Saxon-HE under Java. The rules
// are compiled to XSLT by the project's own stylesheet once and kept in the user's cache folder,
// keyed by the content of the rules and of the compiler, so a changed rule set is compiled again.
class SchematronRunner
{
public:
    struct Failure { QString id, flag, location, text; };
    enum class Outcome { Checked, NoJava, Failed };

    // rules: the schematron files, the first one a complete schema, the others merged into it.
    explicit SchematronRunner(QStringList rules);

    // java from DECLARATII_JAVA, else "java" on the path; Saxon from DECLARATII_SAXON_JAR, else Debian's.
    // Several documents go through one Java run (the JVM's start is most of a check's time);
    // failures(i) belongs to xmlFiles[i].
    Outcome run(const QStringList &xmlFiles);
    const QList<Failure> &failures(qsizetype i = 0) const { return m_failures.at(i); }
    // Why the rules were not checked (NoJava) or could not be run (Failed).
    const QString &problem() const { return m_problem; }

private:
    bool compiled(QString &xslFile);
    bool saxon(const QStringList &args, QByteArray &out);
    bool readResults(const QByteArray &xml, QList<Failure> &into);

    QStringList m_rules;
    QString m_java, m_jar, m_problem;
    QList<QList<Failure>> m_failures;
    bool m_noJava = false;
};
