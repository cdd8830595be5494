/*
 * Exports one declaration of a company database to an XML file and answers with a summary line and
 * an exit code. Parse fills the options from the environment, then from the arguments, and refuses
 * incomplete sets, so Run can count on a connection, an output file and either a number or a
 * period. Run logs on, lends its connection to the shared Session, loads the declaration through
 * the business object and lets the generator write and validate the file. The connection lives on
 * Run's stack, so the Session must let go of it before Run returns.
 */
#include "D406Export.h"

#include "BORaportD406.h"
#include "Connection.h"
#include "PersonLogin.h"
#include "MessageDialog.h"
#include "ProgramFiles.h"
#include "Session.h"
#include "XMLGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Progress of the writer as lines on the error stream, so the summary stays alone on stdout.
class ConsoleProgress : public TD406ProgressView
{
public:
    explicit ConsoleProgress(QTextStream &err) : m_err(err) {}
    void ShowProgress(int position, const QString &text, bool) override
    {
        // The number is padded to three places, so the texts line up: 7 gives "[  7%] " and 100
        // gives "[100%] ". Qt::endl also flushes, which shows the progress while the export still
        // runs.
        m_err << QStringLiteral("[%1%] ").arg(position, 3) << text << Qt::endl;
    }
    void ShowProgressError(const QString &text, bool) override { m_err << text << Qt::endl; }
    void CloseProgress() override {}

private:
    // Held by reference: the stream must outlive this object.
    QTextStream &m_err;
};

} // namespace

QString D406Export::Usage()
{
    return QStringLiteral(
        "Utilizare: d406export --conexiune <sir de conectare> | --udl <fisier.udl>\n"
        "                      (--id406 <numar> | --perioada <aaaa-ll-zz>) --fisier <fisier.xml>\n"
        "           d406export --toate --perioada <aaaa-ll-zz> --dosar <dosar>\n"
        "                      [--firme <Databases.xml>] [--paralel <numar>]\n"
        "Sirul de conectare are forma \"Data Source=server:port;Initial Catalog=baza;User ID=utilizator\";\n"
        "exportul ruleaza cu drepturile utilizatorului (--utilizator); parola se ia din ~/.pgpass, din\n"
        "variabila DECLARATII_CONEXIUNE sau se cere, niciodata din linia de comanda.\n"
        "Cu --toate se exporta declaratia perioadei pentru fiecare firma din Databases.xml (implicit cel\n"
        "din dosarul de configurare: langa program, ~/.config/declaratii sau /etc/declaratii), cate doua\n"
        "firme odata (--paralel), cate un fisier de firma in dosar.");
}

QString D406Export::Help()
{
    // The usage text is built in rather than repeated, so the two cannot drift apart. The statuses
    // listed at the end are the values of ExitCode and must change with them.
    return QStringLiteral("Exporta declaratia D406 (SAF-T) a unei firme intr-un fisier XML si il valideaza, ca\n"
                          "fereastra D406 a programului Declaratii.\n\n")
           + Usage()
           + QStringLiteral("\n\nOptiuni:\n"
                            "  --conexiune <sir>     sirul de conectare la baza de date a firmei\n"
                            "  --udl <fisier.udl>    fisierul de legatura de date cu sirul de conectare\n"
                            "  --utilizator <nume>   utilizatorul programului (implicit DECLARATII_UTILIZATOR,\n"
                            "                        altfel utilizatorul sistemului); parola din ~/.pgpass,\n"
                            "                        altfel se cere\n"
                            "  --id406 <numar>       declaratia cu acest numar\n"
                            "  --perioada <data>     declaratia care incepe la data aaaa-ll-zz\n"
                            "  --fisier <fisier.xml> fisierul scris\n"
                            "  --toate               fiecare firma din Databases.xml\n"
                            "  --firme <fisier>      lista firmelor (implicit Databases.xml din configurare)\n"
                            "  --dosar <dosar>       dosarul fisierelor, cu --toate\n"
                            "  --paralel <numar>     firme exportate odata, 1-32 (implicit 2)\n"
                            "  --help                afiseaza acest text si iese\n"
                            "  --version             afiseaza versiunea si iese\n\n"
                            "Stari de iesire:\n"
                            "  0  fisierul a fost scris si este valid\n"
                            "  1  exportul nu a reusit (conexiune, declaratie lipsa, eroare)\n"
                            "  2  argumente gresite\n"
                            "  3  fisierul a fost scris, dar validatorul l-a respins");
}

// Reads from index 1, past the program's name, and stops at the first problem; the options may
// then be half filled and should not be used. When an option is repeated the last value stands.
QString D406Export::Parse(const QStringList &arguments, Options &o)
{
    // The environment is read first so that an argument given later replaces it. D406ExportAll
    // hands the connection and the user to its child processes through these two variables.
    o.connection = qEnvironmentVariable("DECLARATII_CONEXIUNE");
    o.user = qEnvironmentVariable("DECLARATII_UTILIZATOR");
    o.companies = QDir(ProgramFiles::ConfigDir(ProgramFiles::ProgramDir())).filePath(QStringLiteral("Databases.xml"));
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // This is the one option without a value, so it is handled before the check that a value
        // follows.
        if (a == QLatin1String("--toate")) {
            o.all = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return QStringLiteral("Lipseste valoarea pentru %1.").arg(a);
        const QString v = arguments[++i];
        if (a == QLatin1String("--conexiune")) {
            o.connection = v;
        } else if (a == QLatin1String("--udl")) {
            // --udl and --conexiune fill the same field, so the later of the two wins. The
            // absolute path keeps the file reachable if the current directory changes.
            o.connection = QStringLiteral("FILE NAME=") + QFileInfo(v).absoluteFilePath();
        } else if (a == QLatin1String("--utilizator")) {
            o.user = v;
        } else if (a == QLatin1String("--id406")) {
            bool ok = false;
            o.id406 = v.toInt(&ok);
            // Zero is refused along with negative numbers and text, because an id406 of 0 means
            // "not given" in the checks below and in Run.
            if (!ok || o.id406 <= 0)
                return QStringLiteral("Id406 trebuie sa fie un numar pozitiv: %1").arg(v);
        } else if (a == QLatin1String("--perioada")) {
            o.periodStart = QDate::fromString(v, Qt::ISODate);
            // A well-formed but impossible date such as 2024-02-30 is also invalid and ends here.
            if (!o.periodStart.isValid())
                return QStringLiteral("Perioada trebuie data ca data de inceput aaaa-ll-zz: %1").arg(v);
        } else if (a == QLatin1String("--fisier")) {
            o.output = v;
        } else if (a == QLatin1String("--firme")) {
            // D406ExportAll looks for relative connection files in the folder of this list, hence
            // the absolute path.
            o.companies = QFileInfo(v).absoluteFilePath();
        } else if (a == QLatin1String("--dosar")) {
            o.folder = v;
        } else if (a == QLatin1String("--paralel")) {
            bool ok = false;
            o.parallel = v.toInt(&ok);
            if (!ok || o.parallel < 1 || o.parallel > 32)
                return QStringLiteral("--paralel trebuie sa fie un numar intre 1 si 32: %1").arg(v);
        } else {
            return QStringLiteral("Argument necunoscut: %1").arg(a);
        }
    }
    // The two modes have separate rules. A connection is not refused here, since it may merely
    // come from the environment; each company brings its own.
    if (o.all) {
        if (!o.periodStart.isValid())
            return QStringLiteral("Cu --toate alegeti perioada: --perioada aaaa-ll-zz.");
        // One number or one file name cannot serve several companies, so they are refused rather
        // than silently ignored.
        if (o.id406 != 0 || !o.output.isEmpty())
            return QStringLiteral("Cu --toate nu se dau --id406 sau --fisier: fiecare firma are fisierul ei in --dosar.");
        if (o.folder.isEmpty())
            return QStringLiteral("Lipseste dosarul fisierelor (--dosar).");
        return {};
    }
    if (o.connection.isEmpty())
        return QStringLiteral("Lipseste conexiunea la baza de date (--conexiune sau --udl).");
    // Either one is enough. When both are given Run uses the number and leaves the period aside.
    if (o.id406 == 0 && !o.periodStart.isValid())
        return QStringLiteral("Alegeti declaratia: --id406 sau --perioada.");
    if (o.output.isEmpty())
        return QStringLiteral("Lipseste fisierul de iesire (--fisier).");
    return {};
}

// Gives Valid, Rejected or Failed; exceptions derived from std::exception end as Failed with their
// text on the error stream.
int D406Export::Run(const Options &o, QTextStream &out, QTextStream &err)
{
    // Without a user interface every question is told on the error stream and answered safely.
    MessagesToStream messages(err);
    // Declared outside the try block, so it still exists when the catch block takes it back from
    // the Session, and it outlives the business object created inside.
    Connection con;
    try {
        OpenAsPerson(con, o.connection, o.user);
        con.setCommandTimeout(30000);
        Session &s = Session::instance();
        s.setConnection(&con);
        // A folder already set in the Session is kept.
        if (s.exeDir.isEmpty())
            s.exeDir = QCoreApplication::applicationDirPath();

        auto bo = TFBO::Create<TFBORaportD406>(&con);
        const bool found = o.id406 ? bo->OpenDeclaration(o.id406) : bo->OpenDeclarationForPeriod(o.periodStart);
        if (!found) {
            err << (o.id406 ? QStringLiteral("Declaratia %1 nu exista in baza de date.").arg(o.id406)
                            : QStringLiteral("Nu exista o declaratie care incepe la %1.")
                                  .arg(o.periodStart.toString(Qt::ISODate)))
                << Qt::endl;
            // This early way out must release the Session too, since the connection ends with this
            // function.
            s.setConnection(nullptr);
            return Failed;
        }
        ConsoleProgress progress(err);
        bo->SetProgressView(&progress);
        auto source = bo->XmlSource();
        TXMLGenerator generator(*source, *bo);
        // Starts as false, and is separate from the answer of GenerateFile: a file can be written
        // and still be rejected by the validator.
        bool valid = false;
        const QString file = QFileInfo(o.output).absoluteFilePath();
        const bool written = generator.GenerateFile(file, valid);
        // Reached for a valid file alone, so a rejected declaration is not marked.
        if (valid)
            bo->MarkValidated();
        // The number, the period and the findings are copied into locals here, because the
        // business object is gone by the time the messages are printed.
        const int id406 = bo->Master.FieldByName(QStringLiteral("Id406"))->AsInteger();
        const QString period = QStringLiteral("%1..%2").arg(
            bo->Master.FieldByName(QStringLiteral("DataStart"))->AsDate().toString(Qt::ISODate),
            bo->Master.FieldByName(QStringLiteral("DataEnd"))->AsDate().toString(Qt::ISODate));
        // Three cases lead to an empty text: the header is not open, it has no such field, or the
        // field is null.
        const TField *findings = bo->Header.Active() ? bo->Header.FindField(QStringLiteral("Error")) : nullptr;
        const QString validation = findings && !findings->IsNull() ? findings->AsString() : QString();
        // The order matters: the progress view is detached while both objects exist, then the
        // business object goes, and last the Session gives up the connection.
        bo->SetProgressView(nullptr);
        bo.reset();
        s.setConnection(nullptr);
        // Without a file there is nothing to sum up: the findings, if there are some, and the
        // failure go to the error stream and stdout stays empty.
        if (!written) {
            if (!validation.isEmpty())
                err << QStringLiteral("Erori de validare: ") << validation << Qt::endl;
            err << QStringLiteral("Exportul declaratiei %1 a esuat; fisierul %2 a ramas neschimbat.").arg(id406).arg(file)
                << Qt::endl;
            return Failed;
        }
        // A typical line is "D406 12 2024-01-01..2024-01-31: /tmp/a.xml (2048 octeti) valid".
        // D406ExportAll shows this text as the company's result. The size is read back from the
        // disk.
        out << QStringLiteral("D406 %1 %2: %3 (%4 octeti) %5")
                   .arg(id406)
                   .arg(period, QDir::toNativeSeparators(file))
                   .arg(QFileInfo(file).size())
                   .arg(valid ? QStringLiteral("valid")
                              : QStringLiteral("respins de validator, vezi %1.err.txt").arg(QDir::toNativeSeparators(file)))
            << Qt::endl;
        return valid ? Valid : Rejected;
    } catch (const std::exception &e) {
        // The business object was already destroyed while the exception left the try block, so the
        // connection can be taken from the Session now.
        Session::instance().setConnection(nullptr);
        err << QStringLiteral("Eroare: ") << QString::fromUtf8(e.what()) << Qt::endl;
        return Failed;
    }
}
