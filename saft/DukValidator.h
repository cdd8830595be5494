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

    QString jarPath() const;
    QString checkerPath() const;
    QString resultPath(const QString &fileName) const { return fileName + QStringLiteral(".err.txt"); }

    // Runs the validator and shows the verdict with MessageDialog; true when the file passed.
    bool validate(const QString &fileName, const QString &declarationType = QStringLiteral("D406")) const;

    // The verdict of a result text: passed when its first line is exactly "ok".
    static bool isPassed(const QByteArray &resultText);

private:
    QString m_dir;
};
