// Saved filters (".flt"): any file is loaded or refused with the program's own error; what was
// loaded saves and loads back the same; and any text as a value or a display line (tags,
// line ends, quotes included) survives a save and a load.

#include "ClientDataSet.h"
#include "Decimal.h"
#include "FilterClientDataset.h"
#include "FuzzSupport.h"
#include "QirException.h"

#include <QDate>

namespace {

TClientDataSet &lookupList()
{
    static TClientDataSet ds;
    return ds;
}

void addFields(TFilterClientDataset &f)
{
    f.FilterFields = {
        {QStringLiteral("Nume"), QStringLiteral("p.Nume"), FieldType::Text},
        {QStringLiteral("Id"), QStringLiteral("p.Id"), FieldType::Integer},
        {QStringLiteral("Data"), QStringLiteral("p.Data"), FieldType::Date},
        {QStringLiteral("Suma"), QStringLiteral("p.Suma"), FieldType::Decimal},
        {QStringLiteral("Are linii"), QStringLiteral("exists (select 1)"), FieldType::Integer, nullptr, {}, {}, true},
        {QStringLiteral("Partener"), QStringLiteral("p.IdPartener"), FieldType::Integer, &lookupList(),
         QStringLiteral("Nume"), QStringLiteral("IdPartener")},
    };
}

QString shown(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("<null>");
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toString();
    if (v.metaType() == QMetaType::fromType<QDate>())
        return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

QString describe(const TFilterFieldResult &c)
{
    return QStringLiteral("%1|%2|%3|%4").arg(c.Field).arg(c.Operand, shown(c.Value), c.Display);
}

// Saves the conditions and loads them into a fresh builder: the same conditions must come back.
void roundTrip(const TFilterClientDataset &f, const QString &what)
{
    const QString path = fuzz::scratchFile(QStringLiteral("saved.flt"));
    f.SaveToFile(path);
    TFilterClientDataset g;
    addFields(g);
    try {
        g.LoadFromFile(path);
    } catch (const EQirException &e) {
        fuzz::fail("a saved filter cannot be loaded", what + QStringLiteral("\n") + e.message());
    }
    fuzz::check(g.Conditions().size() == f.Conditions().size(), "a saved filter lost conditions", what);
    for (int i = 0; i < f.Conditions().size(); ++i) {
        const QString a = describe(f.Conditions()[i]), b = describe(g.Conditions()[i]);
        fuzz::check(a == b, "a saved condition came back changed", what + QStringLiteral("\n[") + a + QStringLiteral("]\n[") + b + u']');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);
    // The bytes as a file the user chose.
    {
        TFilterClientDataset f;
        addFields(f);
        bool loaded = true;
        try {
            f.LoadFromFile(fuzz::writeFile(QStringLiteral("chosen.flt"), input));
        } catch (const EQirException &) {
            loaded = false;
            fuzz::check(f.Conditions().isEmpty(), "a refused file changed the filter");
        }
        if (loaded)
            roundTrip(f, text);
    }
    // The text as what the user typed: a value and a display line of each kind of field.
    {
        TFilterClientDataset f;
        addFields(f);
        f.AddCondition(0, QStringLiteral(" = "), text, text);
        f.AddCondition(0, QStringLiteral(" like "), text);
        f.AddCondition(5, QStringLiteral(" <> "), text, QStringLiteral("Partener <> ") + text);
        for (int field : {1, 2, 3}) {
            try {
                f.AddCondition(field, QStringLiteral(" >= "), text);
            } catch (const EQirException &) {
            }
        }
        roundTrip(f, text);
    }
    return 0;
}
