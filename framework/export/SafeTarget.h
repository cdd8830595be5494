#pragma once

#include <QString>
#include <QStringList>

// A user's file is written under a temporary name beside it and put in place only when the
// writing succeeded, so a failed export leaves the old file as it was. Writers that add files of
// their own beside the main one (a DBF's .cpg) name their extensions as companions.
class TSafeTarget
{
public:
    explicit TSafeTarget(const QString &path, const QStringList &companions = {});
    ~TSafeTarget();                    // removes what was written unless committed
    TSafeTarget(const TSafeTarget &) = delete;
    TSafeTarget &operator=(const TSafeTarget &) = delete;

    const QString &path() const { return m_path; }
    const QString &tempPath() const { return m_temp; }
    // Replaces the target (and its companions) by what was written; raises when it cannot.
    void commit();

private:
    static QString withSuffix(const QString &file, const QString &suffix);
    QString m_path, m_temp;
    QStringList m_companions;
    bool m_committed = false;
};

// A file name made from a text the user did not type as one (a report's name): every character
// a file system refuses becomes "_", trailing dots and blanks go, device names of Windows get a
// "_" in front; an empty result is "export".
QString CleanFileName(const QString &name);
