/*
 * Exports the same period for each company of a list by running the one-company tool as child
 * processes, a limited number at a time. Run first prepares a job per company, with its own file
 * name and connection, then startMore fills the free places. The end of a process frees its place
 * and calls startMore again, until the queue is empty and the event loop stops. The handlers share
 * the counters next and running. Lines appear as companies finish, while the results keep the
 * list's order.
 */
#include "D406ExportAll.h"

#include "CompanyList.h"
#include "D406Export.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <functional>
#include <memory>

namespace {

// An empty connection marks a job that cannot be started; result.message then holds the reason, if
// one is known. The process must stay alive until its handlers are done, so the job owns it.
struct Job
{
    D406ExportAll::Result result;
    QString connection;
    std::unique_ptr<QProcess> process;
    QByteArray errors;
};

// The line that says why a company failed: the last one naming an error, else the last one.
QString failureText(const QByteArray &errors)
{
    // Searched from the end: "Eroare: x" followed by "[ 10%] y" gives "Eroare: x". Without such a
    // line the last one is taken, which is empty when nothing was written.
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString l = QString::fromUtf8(it->trimmed());
        if (l.contains(QLatin1String("Eroare"), Qt::CaseInsensitive) || l.contains(QLatin1String("nu exista"), Qt::CaseInsensitive))
            return l;
    }
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed());
}

} // namespace

// Decomposing splits a letter from its accent, and the accent is dropped. Other characters outside
// ASCII letters, digits, "-" and "_" become one underscore a run: "Pâine & Sare S.R.L." for
// January 2024 gives Paine_Sare_S_R_L_D406_2024-01.xml.
QString D406ExportAll::FileNameFor(const QString &company, const QDate &periodStart)
{
    QString name;
    for (const QChar c : company.normalized(QString::NormalizationForm_D)) {
        if (c.isMark())
            continue;
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_'))
            name += c;
        else if (!name.endsWith(u'_'))
            name += u'_';
    }
    while (name.endsWith(u'_'))
        name.chop(1);
    // A name made of signs alone, such as "***", has nothing left after the trailing underscore is
    // cut.
    if (name.isEmpty())
        name = QStringLiteral("firma");
    return QStringLiteral("%1_D406_%2.xml").arg(name, periodStart.toString(QStringLiteral("yyyy-MM")));
}

int D406ExportAll::Run(const Options &o, QTextStream &out, QTextStream &err, QList<Result> *results)
{
    TCompanyList list;
    try {
        list = TCompanyList::read(o.companies);
    } catch (const std::exception &e) {
        err << QStringLiteral("Eroare: ") << QString::fromUtf8(e.what()) << Qt::endl;
        return D406Export::Failed;
    }
    if (!QDir().mkpath(o.folder)) {
        err << QStringLiteral("Eroare: dosarul %1 nu poate fi creat.").arg(QDir::toNativeSeparators(o.folder)) << Qt::endl;
        return D406Export::Failed;
    }

    std::vector<std::unique_ptr<Job>> jobs;
    // Kept in lower case, so names that differ only in case do not meet in one file on a file
    // system that ignores case.
    QSet<QString> names;
    for (const TCompanyList::Entry &e : list.sortedByName()) {
        auto job = std::make_unique<Job>();
        job->result.company = e.name;
        // Two companies of one name still get a file each.
        QString file = FileNameFor(e.name, o.periodStart);
        // The second "Alfa" becomes "Alfa_2"; if a company already took that file name, the loop
        // goes on to "Alfa_3".
        for (int n = 2; names.contains(file.toLower()); ++n)
            file = FileNameFor(e.name + QStringLiteral("_%1").arg(n), o.periodStart);
        names.insert(file.toLower());
        job->result.file = QDir(o.folder).absoluteFilePath(file);
        try {
            // A relative connection file sits beside the list (an installation's configuration
            // folder), wherever the tool is run from.
            const QString con = QFileInfo(e.con).isRelative() ? QFileInfo(o.companies).dir().filePath(e.con) : e.con;
            job->connection = TCompanyList::connectionStringFor(con);
        } catch (const std::exception &ex) {
            // The job stays in the list with an empty connection, so the company is still reported
            // and counted instead of stopping the others.
            job->result.message = QString::fromUtf8(ex.what());
        }
        jobs.push_back(std::move(job));
    }

    QEventLoop loop;
    size_t next = 0;
    int running = 0;
    // With a limit of 0 startMore would start nothing and the companies would be passed over.
    const int parallel = std::max(1, o.parallel);
    // Declared before it is assigned, because the handlers inside it call it again.
    std::function<void()> startMore;
    auto finish = [&](Job &job) {
        const Result &r = job.result;
        out << r.company << QStringLiteral(": ") << r.message << Qt::endl;
    };
    startMore = [&] {
        // With a limit of 2 and five jobs, two start now and each end lets in the next. A job
        // without a connection is reported at once and takes no place.
        while (running < parallel && next < jobs.size()) {
            Job &job = *jobs[next++];
            if (job.connection.isEmpty()) {   // its connection file could not be read
                if (job.result.message.isEmpty())
                    job.result.message = QStringLiteral("Eroare: conexiunea firmei lipseste.");
                else
                    job.result.message = QStringLiteral("Eroare: ") + job.result.message;
                finish(job);
                continue;
            }
            job.process = std::make_unique<QProcess>();
            QProcess *p = job.process.get();
            // The connection, password included, goes through the environment, never the command line.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DECLARATII_CONEXIUNE"), job.connection);
            // When no user is given, a DECLARATII_UTILIZATOR already in the environment still
            // reaches the child.
            if (!o.user.isEmpty())
                env.insert(QStringLiteral("DECLARATII_UTILIZATOR"), o.user);
            p->setProcessEnvironment(env);
            // Many exports at once ask nobody: the person's password comes from his ~/.pgpass.
            p->setStandardInputFile(QProcess::nullDevice());
            QObject::connect(p, &QProcess::readyReadStandardError, p, [&job] {
                job.errors += job.process->readAllStandardError();
                // Only the end tells why a company failed; the progress lines before it do not.
                if (job.errors.size() > 65536)
                    job.errors = job.errors.right(16384);
            });
            // The job is captured by reference, which holds because the jobs are allocated one by
            // one and outlive the loop; p is a local of this pass and is copied.
            QObject::connect(p, &QProcess::finished, p, [&, p](int code, QProcess::ExitStatus status) {
                // The unread rest is added first, since failureText looks at the last lines.
                job.errors += p->readAllStandardError();
                const QString summary = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
                if (status != QProcess::NormalExit) {
                    job.result.message = QStringLiteral("Eroare: exportul s-a oprit neasteptat. %1").arg(failureText(job.errors));
                } else if (code == D406Export::Valid || code == D406Export::Rejected) {
                    job.result.exitCode = code;
                    job.result.message = summary;
                } else {
                    job.result.exitCode = code;
                    const QString why = failureText(job.errors);
                    job.result.message = why.isEmpty() ? QStringLiteral("Eroare: exportul a esuat.") : why;
                }
                finish(job);
                // The place is freed before startMore so that it can be filled again. The test
                // comes after, because startMore may start another process or use up the queue
                // with jobs that cannot run.
                --running;
                startMore();
                if (running == 0 && next >= jobs.size())
                    loop.quit();
            });
            QObject::connect(p, &QProcess::errorOccurred, p, [&, p](QProcess::ProcessError e) {
                // After a failed start no finished signal comes, so the job is closed here. Other
                // errors, such as a crash, do lead to finished, and handling them here would count
                // the job twice.
                if (e != QProcess::FailedToStart)
                    return;
                job.result.message = QStringLiteral("Eroare: programul %1 nu poate fi pornit: %2")
                                         .arg(QDir::toNativeSeparators(o.program), p->errorString());
                finish(job);
                --running;
                startMore();
                if (running == 0 && next >= jobs.size())
                    loop.quit();
            });
            // Counted before start(), so a failure reported from within that call finds the job in
            // the count it lowers.
            ++running;
            p->start(o.program, {QStringLiteral("--perioada"), o.periodStart.toString(Qt::ISODate),
                                 QStringLiteral("--fisier"), job.result.file});
        }
    };
    startMore();
    // If nothing is running, no handler is left to end the loop and exec() would wait forever.
    if (running > 0)
        loop.exec();

    int valid = 0, rejected = 0, failed = 0;
    for (const auto &job : jobs) {
        const int code = job->result.exitCode;
        (code == D406Export::Valid ? valid : code == D406Export::Rejected ? rejected : failed)++;
        if (results)
            *results << job->result;
    }
    out << QStringLiteral("Total: %1 firme, %2 valide, %3 respinse de validator, %4 esuate")
               .arg(jobs.size()).arg(valid).arg(rejected).arg(failed)
        << Qt::endl;
    // The worst outcome decides: one failure among rejected and valid files gives Failed, and an
    // empty list gives Valid.
    return failed ? D406Export::Failed : rejected ? D406Export::Rejected : D406Export::Valid;
}
