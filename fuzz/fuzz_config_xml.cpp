// Databases.xml and Config.xml: any file is read or refused with the program's own error.

#include "Branding.h"
#include "CompanyList.h"
#include "FuzzSupport.h"
#include "QirException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    try {
        const TCompanyList list = TCompanyList::read(fuzz::writeFile(QStringLiteral("Databases.xml"), input));
        fuzz::check(!list.entries().isEmpty(), "a company list without companies was accepted");
        const QList<TCompanyList::Entry> sorted = list.sortedByName();
        fuzz::check(sorted.size() == list.entries().size(), "sorting lost companies");
        for (const TCompanyList::Entry &e : sorted)
            // Other connection files are read from disk; the data-link form is text only.
            if (e.con.contains(QLatin1String(".udl")))
                fuzz::check(TCompanyList::connectionStringFor(e.con).startsWith(QLatin1String("FILE NAME=")),
                            "a data-link entry lost its FILE NAME");
    } catch (const EQirException &) {
    }
    try {
        const TBranding b = TBranding::read(fuzz::writeFile(QStringLiteral("Config.xml"), input));
        b.applyToCaption(QStringLiteral("Declaratii"));
    } catch (const EQirException &) {
    }
    return 0;
}
