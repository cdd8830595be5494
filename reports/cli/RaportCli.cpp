/*
 * Turns command-line arguments into one report run and an exit code. Parse fills an Options and
 * stops at the first problem. Run then connects, finds the report by name, gives the --param
 * values to the matching parameters, checks the mandatory ones, runs the routine through
 * TReportRunner and writes the result to a file. The session ids taken from the parameters link
 * these steps: until the runner has finished, an early exit has to delete their keys first. The
 * summary goes to one stream and problems to the other, so a script can keep them apart.
 */
#include "RaportCli.h"

#include "ClientDataSet.h"
#include "Connection.h"
#include "PersonLogin.h"
#include "DbError.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Query.h"
#include "RapDataModule.h"
#include "ReportExport.h"
#include "ReportKeys.h"
#include "ReportParams.h"
#include "ReportRoutine.h"
#include "ReportRun.h"
#include "ReportRunner.h"
#include "Session.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

QString RaportCli::Help()
{
    // The exit states at the end repeat the values of ExitCode, and the options repeat those that
    // Parse accepts, so a change in either place needs the same change here.
    return QStringLiteral(
        "Utilizare: raport --raport <nume> [--param Nume=Valoare]... --format xlsx|csv|dbf --out <fisier>\n"
        "                  [--conexiune <sir de conectare> | --udl <fisier.udl>]\n"
        "Ruleaza un raport din catalog si scrie rezultatul intr-un fisier.\n"
        "\n"
        "Optiuni:\n"
        "  --raport NUME        numele raportului, ca in lista de rapoarte\n"
        "  --param Nume=Valoare valoarea unui parametru (numele cu sau fara @); datele ca aaaa-ll-zz sau\n"
        "                       zz/ll/aaaa; la o alegere multipla, cheile despartite prin virgula\n"
        "  --format FORMAT      xlsx (Excel), csv (text cu tab) sau dbf (tabele de cel mult 65000 de randuri)\n"
        "  --out FISIER         fisierul scris; un fisier existent se inlocuieste doar dupa un export reusit\n"
        "  --conexiune SIR      \"Data Source=server:port;Initial Catalog=baza;User ID=utilizator\"\n"
        "  --udl FISIER         conexiunea dintr-un fisier .udl\n"
        "  --utilizator NUME    utilizatorul programului (implicit DECLARATII_UTILIZATOR, altfel utilizatorul\n"
        "                       sistemului); raportul ruleaza cu drepturile lui, verificate de server\n"
        "  --help               acest text\n"
        "\n"
        "Parola nu se da in linia de comanda: se ia din ~/.pgpass, din variabila DECLARATII_CONEXIUNE,\n"
        "care poate tine si intregul sir de conectare, sau se cere (terminal sau un rand pe intrarea standard).\n"
        "\n"
        "Stari de iesire:\n"
        "  0  raportul a fost scris\n"
        "  1  eroare la conectare, la rularea raportului sau la scrierea fisierului\n"
        "  2  argumente gresite sau parametri lipsa\n"
        "  3  raportul nu exista in catalog sau nu este activ");
}

QString RaportCli::Parse(const QStringList &arguments, Options &o)
{
    // The environment gives the starting values, so an option on the command line replaces them.
    // With both --conexiune and --udl, the later one wins, because they write the same field.
    o.connection = qEnvironmentVariable("DECLARATII_CONEXIUNE");
    o.user = qEnvironmentVariable("DECLARATII_UTILIZATOR");
    // Index 0 is the program's own name. Apart from --help, options come in pairs, and the loop
    // moves on by two for each.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Tested before the value check, so it works as the last argument too. The remaining
            // checks are skipped and the options may be incomplete, so the caller must look at
            // help before it runs anything. Right after another option, "--help" is taken as that
            // option's value.
            o.help = true;
            return {};
        }
        if (i + 1 >= arguments.size())
            return QStringLiteral("Lipseste valoarea pentru %1.").arg(a);
        const QString v = arguments[++i];
        if (a == QLatin1String("--conexiune")) {
            if (v.contains(QLatin1String("password"), Qt::CaseInsensitive))
                return QStringLiteral("Parola nu se da in linia de comanda; folositi ~/.pgpass sau DECLARATII_CONEXIUNE.");
            o.connection = v;
        } else if (a == QLatin1String("--udl")) {
            // Made absolute here, against the working directory: db.udl given in /work becomes
            // "FILE NAME=/work/db.udl".
            o.connection = QStringLiteral("FILE NAME=") + QFileInfo(v).absoluteFilePath();
        } else if (a == QLatin1String("--utilizator")) {
            o.user = v;
        } else if (a == QLatin1String("--raport")) {
            o.report = v;
        } else if (a == QLatin1String("--param")) {
            const qsizetype eq = v.indexOf(u'=');
            // Refuses both a missing "=" (-1) and an empty name (0). Only the first "=" separates,
            // so "Filter=a=b" gives the name "Filter" and the value "a=b"; the value keeps its
            // spaces.
            if (eq <= 0)
                return QStringLiteral("Parametrul trebuie dat ca Nume=Valoare: %1").arg(v);
            o.params.append({v.left(eq).trimmed(), v.mid(eq + 1)});
        } else if (a == QLatin1String("--format")) {
            o.format = v.toLower();
            if (o.format != QLatin1String("xlsx") && o.format != QLatin1String("csv") && o.format != QLatin1String("dbf"))
                return QStringLiteral("Formatul trebuie sa fie xlsx, csv sau dbf: %1").arg(v);
        } else if (a == QLatin1String("--out")) {
            o.output = v;
        } else {
            return QStringLiteral("Argument necunoscut: %1").arg(a);
        }
    }
    if (o.connection.isEmpty())
        return QStringLiteral("Lipseste conexiunea la baza de date (--conexiune sau --udl).");
    if (o.report.isEmpty())
        return QStringLiteral("Lipseste numele raportului (--raport).");
    if (o.format.isEmpty())
        return QStringLiteral("Lipseste formatul (--format xlsx, csv sau dbf).");
    if (o.output.isEmpty())
        return QStringLiteral("Lipseste fisierul de iesire (--out).");
    return {};
}

namespace {

QString errorText(const std::exception &e)
{
    // The program's own exceptions carry their text as a QString; for others what() is read as
    // UTF-8.
    if (const auto *q = dynamic_cast<const EQirException *>(&e))
        return q->message();
    if (const auto *d = dynamic_cast<const DbError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// Puts one command-line value into the parameter; answers what is wrong, empty when it fits.
QString assign(TReportParams &params, int i, const QString &value)
{
    const TProcParams &p = params.Params[size_t(i)];
    if (p.Kind == TParamKind::Date) {
        // ISO is tried first, then day/month/year, so 05/03/2024 is 5 March. An empty value passes
        // the check and stores an invalid QDate, which clears the parameter.
        QDate d = QDate::fromString(value, Qt::ISODate);
        if (!d.isValid())
            d = QDate::fromString(value, QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid() && !value.isEmpty())
            return QStringLiteral("Data %1 pentru %2 nu este valida (aaaa-ll-zz).").arg(value, p.ParamName);
        params.Dates[i] = d;
        return {};
    }
    if (p.Kind == TParamKind::Multi) {
        const auto m = params.Multi.value(i);
        if (!m)
            return QStringLiteral("Parametrul %1 nu are lista de alegere.").arg(p.ParamName);
        // Cleared first, so a parameter given twice keeps the last list and not both. "1, 2,,3"
        // adds the keys 1, 2 and 3; each key also serves as its own display text, since the
        // command line has no other.
        m->Clear();
        for (const QString &key : value.split(u',', Qt::SkipEmptyParts))
            m->Add(key.trimmed(), key.trimmed());
        return {};
    }
    // Field i of Values belongs to parameter i. A text the field refuses cancels the edit, so the
    // row is not left half edited; exceptions of other types go on to the handler in Run.
    params.Values.Edit();
    try {
        params.Values.Fields(i)->SetText(value);
    } catch (const EQirException &e) {
        params.Values.Cancel();
        return QStringLiteral("Valoarea %1 pentru %2: %3").arg(value, p.ParamName, e.message());
    }
    params.Values.Post();
    return {};
}

} // namespace

int RaportCli::Run(const Options &o, QTextStream &out, QTextStream &err)
{
    // Without a user interface every question is told on the error stream and answered safely.
    MessagesToStream messages(err);
    // Both are declared outside the try because the handler at the end still deletes keys through
    // this connection.
    Connection con;
    QList<int> sessions;
    try {
        OpenAsPerson(con, o.connection, o.user);
        con.setCommandTimeout(30000);
        // Names need not be unique for this to work: among active reports with the same name, the
        // one with the lowest ReportId is taken.
        Query r(con, QStringLiteral("select ReportId, Name, ProcedureName from QIR_REP_REPORT "
                                    "where Name = :Name and IsActiv = 1 order by ReportId"));
        r.setParamValue(QStringLiteral("Name"), o.report);
        r.open();
        if (r.eof()) {
            err << QStringLiteral("Raportul \"%1\" nu exista in catalog sau nu este activ.").arg(o.report) << Qt::endl;
            return ReportNotFound;
        }
        const int reportId = r.value(0).toInt();
        const QString name = r.value(1).toString();
        const QString procedure = r.value(2).toString().trimmed();

        TRapDataModule rap(&con, 1);
        TReportParams params(rap, con, reportId, procedure);
        params.BuildParamPanel();
        // Taken before any value is assigned, since a multiple choice may already hold keys by the
        // time a later argument proves wrong.
        sessions = params.Sessions();
        // Values are assigned in the order given, so a repeated single value or date ends up with
        // its last one. A name matches with or without @ and in any letter case, or by the
        // parameter's label; the first match in catalogue order wins.
        for (const auto &[given, value] : o.params) {
            int found = -1;
            for (int i = 0; i < params.Count() && found < 0; ++i) {
                const TProcParams &p = params.Params[size_t(i)];
                if (QString(p.ParamName).remove(u'@').compare(QString(given).remove(u'@'), Qt::CaseInsensitive) == 0
                    || p.Label().compare(given, Qt::CaseInsensitive) == 0)
                    found = i;
            }
            if (found < 0) {
                QStringList known;
                for (const TProcParams &p : params.Params)
                    known << QString(p.ParamName).remove(u'@');
                // Lists the accepted names without @, in the form that can be typed after --param.
                err << QStringLiteral("Raportul \"%1\" nu are parametrul %2. Parametrii lui: %3.")
                           .arg(name, given, known.isEmpty() ? QStringLiteral("niciunul") : known.join(QStringLiteral(", ")))
                    << Qt::endl;
                TReportKeys::DeleteKeys(con, sessions);
                return BadArguments;
            }
            if (const QString problem = assign(params, found, value); !problem.isEmpty()) {
                err << problem << Qt::endl;
                TReportKeys::DeleteKeys(con, sessions);
                return BadArguments;
            }
        }
        // Checked only after all the arguments are in, because a later --param may fill what an
        // earlier one left empty.
        if (const QStringList missing = params.MissingMandatory(); !missing.isEmpty()) {
            err << QStringLiteral("Trebuie sa se completeze filtrele : ") << missing.join(QStringLiteral(", ")) << Qt::endl;
            TReportKeys::DeleteKeys(con, sessions);
            return BadArguments;
        }
        // The same run as the report window's, on the calling thread: logged, keys written and
        // deleted, the outcome recorded.
        TClientDataSet result;
        TReportRunner runner(con, con, params, name, procedure);
        runner.Run(&result);
        // The run has ended and deleted its keys. Emptying the list keeps the handler below from
        // deleting them again if the export fails.
        sessions.clear();

        const QString file = QFileInfo(o.output).absoluteFilePath();
        // Parse lets through only xlsx, csv and dbf, so the last branch means dbf. A new format
        // needs both a check there and a branch here.
        const TReportExport::Kind kind = o.format == QLatin1String("xlsx") ? TReportExport::Kind::ExcelRapid
                                         : o.format == QLatin1String("csv") ? TReportExport::Kind::Csv
                                                                            : TReportExport::Kind::Dbf;
        TDbfWriter::Result dbf;
        const QStringList files = TReportExport::Write(kind, result, {}, file, {}, {}, &dbf);
        // The DBF writer reports its problems in this list and not only by raising, so they have
        // to be checked before success is announced.
        if (!dbf.errors.isEmpty()) {
            for (const QString &e : dbf.errors)
                err << e << Qt::endl;
            return Failed;
        }
        QStringList shown;
        for (const QString &f : files)
            shown << QDir::toNativeSeparators(f);
        // For example: Raport "Stoc": 12 randuri, csv -> /tmp/stoc.csv. When the export is split,
        // the files are listed with commas between them.
        out << QStringLiteral("Raport \"%1\": %2 randuri, %3 -> %4").arg(name).arg(result.RecordCount()).arg(o.format,
                                                                                                          shown.join(QStringLiteral(", ")))
            << Qt::endl;
        return Success;
    } catch (const std::exception &e) {
        // Deleting the keys can fail as well, for instance on a lost connection. That second error
        // is swallowed so that the one which ended the run is the one shown. If connecting failed,
        // the list is still empty and nothing is tried.
        try {
            if (!sessions.isEmpty())
                TReportKeys::DeleteKeys(con, sessions);
        } catch (...) {
        }
        err << QStringLiteral("Eroare: ") << errorText(e) << Qt::endl;
        return Failed;
    }
}
