/*
 * Builds the texts for the help and version options and decides from the raw arguments whether one
 * of them was asked for. InfoFor needs only argc and argv, so it can be called before the
 * application object exists.
 */
#include "ProgramHelp.h"

#include "ProgramVersion.h"

#include <cstring>

namespace ProgramHelp {

QString Version() { return QStringLiteral("declaratii (Declaratii) ") + ProgramVersion::full(); }

QString Help()
{
    // The options named here must match those InfoFor compares, and the exit states those that
    // RunDeclaratii returns.
    return QStringLiteral(
        "Programul Declaratii: declaratia D406 (SAF-T), facturile electronice e-Factura, rapoartele si\n"
        "consola SQL peste baza de date PostgreSQL a firmei.\n\n"
        "Utilizare: declaratii [<fisier.udl>]\n"
        "           declaratii --help | --version\n\n"
        "Fara argumente, programul ofera firmele din Databases.xml, cautat in DECLARATII_CONFIG, langa\n"
        "program, in ~/.config/declaratii si apoi in /etc/declaratii (le scrie declaratii-admin create).\n"
        "Un fisier .udl dat ca argument deschide direct firma lui. Fiecare persoana se logheaza cu\n"
        "utilizatorul si parola ei, sau cu identitatea din sistem cand administratorul a permis-o.\n\n"
        "Optiuni:\n"
        "  --help       afiseaza acest text si iese\n"
        "  --version    afiseaza versiunea si iese\n\n"
        "Ghidul utilizatorului: /usr/share/declaratii/ghid/ghid.html (si din meniul Help).\n\n"
        "Stari de iesire:\n"
        "  0  programul a fost inchis normal (sau logarea a fost anulata)\n"
        "  1  baza de date nu a putut fi deschisa sau logarea a fost refuzata");
}

std::optional<QString> InfoFor(int argc, char **argv)
{
    // argc counts the program name too, so 2 means exactly one argument. The option followed by
    // anything else gives no text, and so does a connection file.
    if (argc != 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0)
        return Help();
    if (std::strcmp(argv[1], "--version") == 0)
        return Version();
    return std::nullopt;
}

} // namespace ProgramHelp
