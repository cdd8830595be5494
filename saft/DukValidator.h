#pragma once

#include <QString>

// The tax authority's validator run on a written declaration file. The real DUKIntegrator.jar
// is used when it is installed in DUK/DUK beside the program (started with java); otherwise the
// program's own compatible checker "saftcheck" beside the program. Both take "-v <type> <file>"
// and leave their verdict in <file>.err.txt, whose first line is "ok" when the file passes.
class DukValidator
{
public:
    // programDir: where the validators are looked up; empty takes the running program's folder.
    explicit DukValidator(const QString &programDir = {});
    // Another validator pair: the jar under programDir and the checker's name beside the program
    // (e-Factura: "DUK/duk_eFactura/DUKIntegrator.jar" and "efactcheck").
    DukValidator(const QString &programDir, const QString &jarRelativePath, const QString &checkerName);

    // The verdict without any dialog: NotValidated when neither validator exists or none left a
    // result (a missing validator never counts as a pass).
    struct Verdict
    {
        enum Kind { Passed, Failed, NotValidated } kind = NotValidated;
        QString text;    // the result file's text
    };
    Verdict check(const QString &fileName, const QString &declarationType) const;
    bool available() const;

    QString jarPath() const;
    QString checkerPath() const;
    QString resultPath(const QString &fileName) const { return fileName + QStringLiteral(".err.txt"); }

    // Runs the validator and shows the verdict with MessageDialog; true when the file passed.
    bool validate(const QString &fileName, const QString &declarationType = QStringLiteral("D406")) const;

    // The verdict of a result text: passed when its first line is exactly "ok".
    static bool isPassed(const QByteArray &resultText);

private:
    QString m_dir;
    QString m_jar = QStringLiteral("DUK/DUK/DUKIntegrator.jar");
    QString m_checker = QStringLiteral("saftcheck");
};
