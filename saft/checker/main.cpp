// Compatible stand-in for the tax authority's validator:
//   saftcheck -v D406 <file> [--schemas <folder>]
// The verdict goes to <file>.err.txt: "ok" on the first line when the file passes, otherwise one
// error a line. The schema folder comes from --schemas, else DECLARATII_SAFT_SCHEMAS, else the
// folder "schemas" beside this program, else ../share/declaratii/schemas from it (an installation).
#include "SaftChecker.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Follows the link /proc/self/exe to the running binary, so the folder is right whatever the
// current directory is; argv0 is used when that link cannot be read.
fs::path programDir(const char *argv0)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = fs::absolute(argv0);
    return self.parent_path();
}

// The newest SAF-T schema of the folder (names carry the version and date).
fs::path findSchema(const fs::path &dir)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // With an error code in place of an exception, a missing folder gives an empty loop and so an
    // empty path, which main reports as a schema not found.
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        if (e.is_regular_file() && upper.size() > 4 && upper.ends_with(".XSD") && upper.find("SAFT") != std::string::npos)
            found.push_back(e.path());
    }
    // The paths share their folder, so the order is that of the names, compared as text: of
    // saft_2023.xsd and saft_2024.xsd the second comes last and wins.
    std::sort(found.begin(), found.end());
    return found.empty() ? fs::path() : found.back();
}

// The 2 becomes the exit status of main. Unlike the help text, this goes to the error stream.
int usage()
{
    std::cerr << "Utilizare: saftcheck -v D406 <fisier> [--schemas <folder>]\n"
                 "Incercati \"saftcheck --help\" pentru mai multe informatii.\n";
    return 2;
}

int help()
{
    std::cout <<
        "Utilizare: saftcheck -v D406 <fisier> [--schemas <folder>]\n"
        "Verifica o declaratie D406 (SAF-T) cu schema oficiala si cu sumele registrului ei, ca\n"
        "validatorul autoritatii fiscale. Verdictul se scrie in <fisier>.err.txt: \"ok\" pe primul\n"
        "rand cand fisierul trece, altfel cate o eroare pe rand.\n"
        "\n"
        "Optiuni:\n"
        "  -v D406 <fisier>     tipul declaratiei si fisierul verificat\n"
        "  --schemas <folder>   folderul schemei SAF-T; implicit DECLARATII_SAFT_SCHEMAS, apoi\n"
        "                       \"schemas\" langa program, apoi /usr/share/declaratii/schemas\n"
        "  --help               afiseaza acest text si iese\n"
        "  --version            afiseaza versiunea si iese\n"
        "\n"
        "Stari de iesire:\n"
        "  0  fisierul trece verificarea\n"
        "  1  fisierul are erori (scrise in <fisier>.err.txt)\n"
        "  2  apel gresit, sau verdictul nu a putut fi scris\n";
    return 0;
}

// The newest schema beside the program in a build, or the installed one.
fs::path defaultSchemas(const char *argv0)
{
    const fs::path dir = programDir(argv0);
    std::error_code ec;
    if (fs::exists(dir / "schemas", ec))
        return dir / "schemas";
    // lexically_normal folds the "..": from /usr/bin the folder becomes
    // /usr/share/declaratii/schemas. When that is absent too, the answer is "schemas" beside the
    // program, so main's error still names a folder.
    const fs::path installed = dir / ".." / "share" / "declaratii" / "schemas";
    return fs::exists(installed, ec) ? installed.lexically_normal() : dir / "schemas";
}

} // namespace

int main(int argc, char **argv)
{
    std::string type, file, schemas;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help")
            return help();
        if (a == "--version") {
            std::cout << "saftcheck (Declaratii) " << DECLARATII_VERSION_MAJOR << '.' << DECLARATII_VERSION_MINOR << '.'
                      << DECLARATII_VERSION_PATCH << '.' << DECLARATII_VERSION_TWEAK << '\n';
            return 0;
        }
        // Both values must be present: for "saftcheck -v D406 a.xml" argc is 4 and i is 1, so 3 <
        // 4 holds; without the file name the test fails and the call ends in usage().
        if (a == "-v" && i + 2 < argc) {
            type = argv[++i];
            file = argv[++i];
        } else if (a == "--schemas" && i + 1 < argc) {
            schemas = argv[++i];
        } else {
            return usage();
        }
    }
    if (file.empty())
        return usage();

    // From here on problems are gathered, not printed: an unknown type or a missing schema reaches
    // the verdict file just as the checker's own errors do.
    std::vector<std::string> errors;
    fs::path schema;
    if (schemas.empty()) {
        const char *env = std::getenv("DECLARATII_SAFT_SCHEMAS");
        // A variable set to an empty text counts as unset.
        schemas = env && *env ? env : defaultSchemas(argv[0]).string();
    }
    // The comparison uses an upper-case copy, so "d406" is accepted while the message quotes the
    // type as it was typed.
    std::string upperType = type;
    std::transform(upperType.begin(), upperType.end(), upperType.begin(), ::toupper);
    if (upperType != "D406")
        errors.push_back("Tipul de declaratie " + type + " nu este cunoscut (se verifica doar D406)");
    else if ((schema = findSchema(schemas)).empty())
        errors.push_back("Nu s-a gasit schema SAF-T in " + schemas);

    bool passed = false;
    if (errors.empty()) {
        SaftChecker checker(schema.string());
        passed = checker.check(file);
        errors = checker.errors();
    }

    // Truncating drops the verdict of an earlier run, and binary mode keeps the "\r\n" as written
    // on every platform. The suffix is added to the whole name: a.xml gives a.xml.err.txt.
    std::ofstream out(file + ".err.txt", std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "Nu se poate scrie " << file << ".err.txt\n";
        return 2;
    }
    if (passed)
        out << "ok\r\n";
    for (const std::string &e : errors)
        out << e << "\r\n";
    out.close();
    return passed ? 0 : 1;
}
