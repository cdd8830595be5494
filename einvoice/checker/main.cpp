// Compatible stand-in for the tax authority's invoice validator:
//   efactcheck -v FACT1|FCN <file> [--schemas <folder>]
// FACT1 checks an invoice, FCN a credit note. The verdict goes to <file>.err.txt: "ok" on the first
// line when the file passes, otherwise one error a line; warnings follow, then what was not checked.
// The UBL folder (xsd/ and schematron/) comes from --schemas, else DECLARATII_UBL_SCHEMAS, else the
// folder "ubl" beside this program or the installed one. Exit status: 0 passed, 1 not passed, 2 bad call or no result.
#include "EInvoiceChecker.h"
#include "ProgramFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("Utilizare: efactcheck -v FACT1|FCN <fisier> [--schemas <folder>]\n"
               "Incercati \"efactcheck --help\" pentru mai multe informatii.\n", stderr);
    return 2;
}

int help()
{
    std::fputs(
        "Utilizare: efactcheck -v FACT1|FCN <fisier> [--schemas <folder>]\n"
        "Verifica o factura electronica (FACT1) sau o nota de credit (FCN) cu schema UBL 2.1 si cu\n"
        "regulile CIUS-RO, ca validatorul autoritatii fiscale. Verdictul se scrie in <fisier>.err.txt:\n"
        "\"ok\" pe primul rand cand fisierul trece, altfel cate o eroare pe rand; urmeaza avertismentele\n"
        "si ce nu s-a putut verifica. Regulile CIUS-RO au nevoie de Java si de Saxon-HE.\n"
        "\n"
        "Optiuni:\n"
        "  -v FACT1|FCN <fisier>  tipul documentului si fisierul verificat\n"
        "  --schemas <folder>     folderul UBL (xsd/ si schematron/); implicit DECLARATII_UBL_SCHEMAS,\n"
        "                         apoi \"ubl\" langa program, apoi /usr/share/declaratii/ubl\n"
        "  --help                 afiseaza acest text si iese\n"
        "  --version              afiseaza versiunea si iese\n"
        "\n"
        "Stari de iesire:\n"
        "  0  documentul trece verificarea\n"
        "  1  documentul are erori (scrise in <fisier>.err.txt)\n"
        "  2  apel gresit, sau verdictul nu a putut fi scris\n", stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString type, file, schemas;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--help")
            return help();
        if (args[i] == u"--version") {
            std::printf("efactcheck (Declaratii) %d.%d.%d.%d\n", DECLARATII_VERSION_MAJOR, DECLARATII_VERSION_MINOR,
                        DECLARATII_VERSION_PATCH, DECLARATII_VERSION_TWEAK);
            return 0;
        }
        if (args[i] == u"-v" && i + 2 < args.size()) {
            type = args[++i];
            file = args[++i];
        } else if (args[i] == u"--schemas" && i + 1 < args.size()) {
            schemas = args[++i];
        } else {
            return usage();
        }
    }
    if (file.isEmpty())
        return usage();
    if (schemas.isEmpty())
        schemas = qEnvironmentVariable("DECLARATII_UBL_SCHEMAS", ProgramFiles::Shipped(QStringLiteral("ubl")));

    EInvoiceChecker checker(schemas);
    QStringList lines;
    bool passed = false;
    const QString upper = type.toUpper();
    if (upper != u"FACT1" && upper != u"FCN") {
        lines << QStringLiteral("Tipul de document %1 nu este cunoscut (se verifica FACT1 si FCN)").arg(type);
    } else {
        passed = checker.check(file, upper == u"FCN" ? EInvoiceChecker::Kind::CreditNote : EInvoiceChecker::Kind::Invoice);
        if (passed)
            lines << QStringLiteral("ok");
        lines << checker.errors() << checker.warnings() << checker.notes();
    }

    // A reader never sees half a verdict.
    QSaveFile out(file + QStringLiteral(".err.txt"));
    QByteArray text;
    for (const QString &l : lines)
        text += l.toUtf8() + "\r\n";
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        std::fprintf(stderr, "Nu se poate scrie %s.err.txt\n", qPrintable(file));
        return 2;
    }
    return passed ? 0 : 1;
}
