// Compatible stand-in for the tax authority's invoice validator:
//   efactcheck -v FACT1|FCN <file> [-v FACT1|FCN <file> ...] [--schemas <folder>]
// FACT1 checks an invoice, FCN a credit note. The verdict goes to <file>.err.txt: "ok" on the first
// line when the file passes, otherwise one error a line; warnings follow, then what was not checked.
// Several files are checked in one run, their business rules in one Java run.
// The UBL folder (xsd/ and schematron/) comes from --schemas, else DECLARATII_UBL_SCHEMAS, else the
// folder "ubl" beside this program or the installed one. Exit status: 0 all passed, 1 one did not,
// 2 bad call or no result.
#include "EInvoiceChecker.h"
#include "ProgramFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("Utilizare: efactcheck -v FACT1|FCN <fisier> [-v FACT1|FCN <fisier> ...] [--schemas <folder>]\n"
               "Incercati \"efactcheck --help\" pentru mai multe informatii.\n", stderr);
    return 2;
}

int help()
{
    std::fputs(
        "Utilizare: efactcheck -v FACT1|FCN <fisier> [-v FACT1|FCN <fisier> ...] [--schemas <folder>]\n"
        "Verifica o factura electronica (FACT1) sau o nota de credit (FCN) cu schema UBL 2.1 si cu\n"
        "regulile CIUS-RO, ca validatorul autoritatii fiscale. Verdictul se scrie in <fisier>.err.txt:\n"
        "\"ok\" pe primul rand cand fisierul trece, altfel cate o eroare pe rand; urmeaza avertismentele\n"
        "si ce nu s-a putut verifica. Mai multe fisiere se verifica intr-o singura rulare, fiecare cu\n"
        "verdictul lui. Regulile CIUS-RO au nevoie de Java si de Saxon-HE.\n"
        "\n"
        "Optiuni:\n"
        "  -v FACT1|FCN <fisier>  tipul documentului si fisierul verificat\n"
        "  --schemas <folder>     folderul UBL (xsd/ si schematron/); implicit DECLARATII_UBL_SCHEMAS,\n"
        "                         apoi \"ubl\" langa program, apoi /usr/share/declaratii/ubl\n"
        "  --help                 afiseaza acest text si iese\n"
        "  --version              afiseaza versiunea si iese\n"
        "\n"
        "Stari de iesire:\n"
        "  0  toate documentele trec verificarea\n"
        "  1  cel putin un document are erori (scrise in <fisier>.err.txt)\n"
        "  2  apel gresit, sau verdictul nu a putut fi scris\n", stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QList<std::pair<QString, QString>> asked;   // type, file
    QString schemas;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--help")
            return help();
        if (args[i] == u"--version") {
            std::printf("efactcheck (Declaratii) %d.%d.%d.%d\n", DECLARATII_VERSION_MAJOR, DECLARATII_VERSION_MINOR,
                        DECLARATII_VERSION_PATCH, DECLARATII_VERSION_TWEAK);
            return 0;
        }
        if (args[i] == u"-v" && i + 2 < args.size()) {
            asked.append({args[i + 1], args[i + 2]});
            i += 2;
        } else if (args[i] == u"--schemas" && i + 1 < args.size()) {
            schemas = args[++i];
        } else {
            return usage();
        }
    }
    if (asked.isEmpty())
        return usage();
    for (const auto &a : asked)
        if (a.second.isEmpty())
            return usage();
    if (schemas.isEmpty())
        schemas = qEnvironmentVariable("DECLARATII_UBL_SCHEMAS", ProgramFiles::Shipped(QStringLiteral("ubl")));

    QList<QStringList> lines(asked.size());
    QList<std::pair<QString, EInvoiceChecker::Kind>> known;
    QList<qsizetype> knownAt;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const QString upper = asked[i].first.toUpper();
        if (upper != u"FACT1" && upper != u"FCN") {
            lines[i] << QStringLiteral("Tipul de document %1 nu este cunoscut (se verifica FACT1 si FCN)").arg(asked[i].first);
            continue;
        }
        known.append({asked[i].second, upper == u"FCN" ? EInvoiceChecker::Kind::CreditNote : EInvoiceChecker::Kind::Invoice});
        knownAt << i;
    }
    bool allPassed = known.size() == asked.size();
    const QList<EInvoiceChecker::Verdict> verdicts = EInvoiceChecker(schemas).check(known);
    for (qsizetype k = 0; k < verdicts.size(); ++k) {
        const EInvoiceChecker::Verdict &v = verdicts[k];
        QStringList &l = lines[knownAt[k]];
        if (v.passed())
            l << QStringLiteral("ok");
        else
            allPassed = false;
        l << v.errors << v.warnings << v.notes;
    }

    // A reader never sees half a verdict.
    for (qsizetype i = 0; i < asked.size(); ++i) {
        const QString file = asked[i].second;
        QSaveFile out(file + QStringLiteral(".err.txt"));
        QByteArray text;
        for (const QString &l : lines[i])
            text += l.toUtf8() + "\r\n";
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
            std::fprintf(stderr, "Nu se poate scrie %s.err.txt\n", qPrintable(file));
            return 2;
        }
    }
    return allPassed ? 0 : 1;
}
