// The client dataset's filter expressions: any text is a filter or refused with the program's
// own error, and a filter applied to rows of every kind of field never breaks.

#include "ClientDataSet.h"
#include "FuzzSupport.h"
#include "QirException.h"

#include <memory>

namespace {

// Builds four rows that between them hold an apostrophe, markup signs, a non-ASCII letter, a
// date-like text, a negative amount and missing values, so a filter meets awkward content in every
// type of field.
std::unique_ptr<TClientDataSet> contacts()
{
    auto ds = std::make_unique<TClientDataSet>();
    ds->AddField(QStringLiteral("IdContact"), FieldType::Integer);
    ds->AddField(QStringLiteral("Name"), FieldType::Text, 40);
    ds->AddField(QStringLiteral("Visible"), FieldType::Integer);
    ds->AddField(QStringLiteral("Born"), FieldType::DateTime);
    ds->AddField(QStringLiteral("Suma"), FieldType::Decimal);
    ds->CreateDataSet();
    struct Row { int id; const char *name; QDate born; const char *suma; };
    const Row rows[] = {
        {10, "Ana", QDate(1990, 5, 1), "10.50"},
        {12, "O'Neil & <Șerban>", QDate(1985, 1, 31), "1234567.5"},
        {14, "31/12/2024", QDate(2000, 12, 30), nullptr},
        {16, nullptr, QDate(), "-3"},
    };
    for (const Row &r : rows) {
        ds->Append();
        ds->FieldByName(QStringLiteral("IdContact"))->SetValue(r.id);
        if (r.name)
            ds->FieldByName(QStringLiteral("Name"))->SetValue(QString::fromUtf8(r.name));
        // Ids 10 and 14 get 1, ids 12 and 16 get 0, so a test on this field splits the rows in
        // half.
        ds->FieldByName(QStringLiteral("Visible"))->SetValue(r.id % 4 == 0 ? 0 : 1);
        ds->FieldByName(QStringLiteral("Born"))->SetValue(r.born);
        if (r.suma)
            ds->FieldByName(QStringLiteral("Suma"))->SetText(QString::fromLatin1(r.suma));
        ds->Post();
    }
    ds->MergeChangeLog();
    // Filtering is switched on here once; afterwards each input only has to change the filter
    // text.
    ds->SetFiltered(true);
    return ds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first input and kept for the later ones, which is why the filter is cleared
    // again at the end.
    static const std::unique_ptr<TClientDataSet> ds = contacts();
    const QString filter = QString::fromUtf8(fuzz::bytes(data, size));
    try {
        ds->SetFilter(filter);
    } catch (const EQirException &) {
        return 0;
    }
    const int shown = ds->RecordCount();
    // A filter can only hide rows, so the count stays between none and the four of contacts().
    fuzz::check(shown >= 0 && shown <= 4, "a filter made rows up", filter);
    for (int r = 0; r < shown; ++r)
        ds->RecordValue(r, 0);
    ds->SetFilter(QString());
    return 0;
}
