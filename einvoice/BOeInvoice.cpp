/*
 * Keeps issued electronic invoices as a master list with lines and payment accounts, beside
 * read-only dictionaries, messages and received invoices. The constructor wires SQL, fields and
 * handlers; DataModuleCreate then opens the data. A changed line amount recalculates its line, a
 * posted line recalculates the invoice total, and a move in the master reloads what hangs on it.
 * Three flags steer these handlers: m_loading for bulk work, m_updatingTotal for the total's own
 * write, InRecalc for one line's fields. An invoice already sent refuses edits.
 */
#include "BOeInvoice.h"

#include "Abort.h"
#include "Connection.h"
#include "Decimal.h"
#include "DukValidator.h"
#include "EFactFiles.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Session.h"
#include "Util.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QScopedValueRollback>
#include <QUrl>
#include <QUuid>

namespace {

// Keys are text made on the client, in upper case and with braces, so lines can point to an
// invoice before the server has stored either.
QString NewGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// The columns the master writes; the exchange's own (state, indexes, answer, XML, messages) are
// never among them.
const QStringList kMasterCols{
    QStringLiteral("IdDocument"), QStringLiteral("IdFirmaVanzator"), QStringLiteral("IdFirmaCumparator"),
    QStringLiteral("NumarFactura"), QStringLiteral("DataFactura"), QStringLiteral("DataScadenta"),
    QStringLiteral("DataLivrare"), QStringLiteral("CodFactura"), QStringLiteral("Valuta"),
    QStringLiteral("AdresaVanzator"), QStringLiteral("LocalitateVanzator"), QStringLiteral("CodJudetVanzator"),
    QStringLiteral("CodTaraVanzator"), QStringLiteral("NumeVanzator"), QStringLiteral("EmailVanzator"),
    QStringLiteral("ContactVanzator"), QStringLiteral("TelefonVanzator"), QStringLiteral("CodFiscalVanzator"),
    QStringLiteral("AdresaCumparator"), QStringLiteral("LocalitateCumparator"), QStringLiteral("CodJudetCumparator"),
    QStringLiteral("CodTaraCumparator"), QStringLiteral("NumeCumparator"), QStringLiteral("EmailCumparator"),
    QStringLiteral("ContactCumparator"), QStringLiteral("TelefonCumparator"), QStringLiteral("CodFiscalCumparator"),
    QStringLiteral("Valoare"), QStringLiteral("Note"), QStringLiteral("Autofactura"), QStringLiteral("Executare")};
// What a new invoice takes over from the latest one: the seller's details, the invoice type and
// the currency. Number, dates and buyer are left out because they differ from one invoice to the
// next.
const QStringList kSellerDefaults{
    QStringLiteral("CodFactura"), QStringLiteral("Valuta"), QStringLiteral("AdresaVanzator"),
    QStringLiteral("LocalitateVanzator"), QStringLiteral("CodJudetVanzator"), QStringLiteral("CodTaraVanzator"),
    QStringLiteral("NumeVanzator"), QStringLiteral("EmailVanzator"), QStringLiteral("ContactVanzator"),
    QStringLiteral("TelefonVanzator"), QStringLiteral("CodFiscalVanzator")};
// One list feeds both the insert and the update, so a column added here is written by both and
// must have a value the line's dataset can supply.
const QStringList kDetailCols{
    QStringLiteral("IdDocument"), QStringLiteral("IdDetail"), QStringLiteral("Produs"), QStringLiteral("CodCPV"),
    QStringLiteral("CodNC"), QStringLiteral("CodUM"), QStringLiteral("Cantitate"), QStringLiteral("PretNet"),
    QStringLiteral("CotaTVA"), QStringLiteral("CatTVA"), QStringLiteral("ValoareNeta"), QStringLiteral("ValoareBruta"),
    QStringLiteral("IdProdus"), QStringLiteral("MotivScutire")};
// The invoice's stored XML no longer matches once it or its lines change.
const QString kStaleXml = QStringLiteral("update _eFact_Invoice set Invoice = null where IdDocument = :IdDocument\n!");

// Builds the values part of an insert: IdDocument and Valuta give ":IdDocument, :Valuta". The
// order is that of the column list, so both halves of the statement match.
QString Params(const QStringList &cols)
{
    QStringList p;
    for (const QString &c : cols)
        p << QLatin1Char(':') + c;
    return p.join(QStringLiteral(", "));
}
// Builds the set part of an update. The single arg fills both places of %1, so Valuta gives
// "Valuta = :Valuta".
QString Sets(const QStringList &cols)
{
    QStringList p;
    for (const QString &c : cols)
        p << QStringLiteral("%1 = :%1").arg(c);
    return p.join(QStringLiteral(", "));
}

// Prepares a list without opening it; the callers open it later, once any parameters in its SQL
// have values.
void ReadOnlyList(TQirClientDataSet &ds, Connection &c, const QString &sql)
{
    ds.SetConnection(&c);
    ds.SetSQL(sql);
    ds.Tag = -1;
    ds.ReadOnly = true;
}

// One row of a grid's field table. An empty label leaves the field's own label untouched; size 0
// is given for the types here that need no length and for unbounded text.
struct Column { const char *name; FieldType type; int size; const char *label; };
// The fields a grid shows, in this order, with their labels (none: a key the grid hides).
void Labelled(TClientDataSet &ds, std::initializer_list<Column> columns)
{
    for (const Column &c : columns) {
        TField *f = ds.AddField(QLatin1String(c.name), c.type, c.size);
        if (*c.label)
            f->SetDisplayLabel(QString::fromUtf8(c.label));
    }
}

// Lets the arithmetic below treat an empty amount as zero. Where null must differ from zero, the
// caller tests IsNull itself.
Decimal Dec(const TField *f) { return f->IsNull() ? Decimal() : f->AsDecimal(); }
// Amounts are stored with four decimals, the same scale RecalcTotal gives its sum before
// comparing.
void SetDec(TField *f, const Decimal &d) { f->SetValue(QVariant::fromValue(d.withScale(4))); }

// The comparison is exact, so the caller must pass the code trimmed and in upper case. Lines in
// these categories get no VAT, and their category is not replaced when the rate changes.
bool IsExemptCategory(const QString &cat)
{
    return cat == u"AE" || cat == u"E" || cat == u"K" || cat == u"O";
}

} // namespace

// Held in a variable instead of a plain function, so the way a file is opened can be replaced
// without touching the callers.
std::function<void(const QString &)> TFBOeInvoice::OpenWithDesktop = [](const QString &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

const QStringList TFBOeInvoice::RequiredFields{
    QStringLiteral("NumarFactura"), QStringLiteral("DataFactura"), QStringLiteral("NumeVanzator"),
    QStringLiteral("CodFiscalVanzator"), QStringLiteral("AdresaVanzator"), QStringLiteral("LocalitateVanzator"),
    QStringLiteral("CodJudetVanzator"), QStringLiteral("CodTaraVanzator"), QStringLiteral("NumeCumparator"),
    QStringLiteral("CodFiscalCumparator"), QStringLiteral("AdresaCumparator"), QStringLiteral("LocalitateCumparator"),
    QStringLiteral("CodJudetCumparator"), QStringLiteral("CodTaraCumparator"), QStringLiteral("EmailVanzator"),
    QStringLiteral("ContactVanzator"), QStringLiteral("TelefonVanzator")};

// Only prepares: no dataset is opened here. The order inside matters, since fields must be added
// before FieldByName can find them to set labels, read-only marks and OnChange handlers.
TFBOeInvoice::TFBOeInvoice(Connection *c)
    : TFBOMasterDetail(c),
      Payment(this, QStringLiteral("Payment")),
      qTipFactura(this, QStringLiteral("qTipFactura")),
      qTara(this, QStringLiteral("qTara")),
      qJudet(this, QStringLiteral("qJudet")),
      qValuta(this, QStringLiteral("qValuta")),
      qCoduriNC(this, QStringLiteral("qCoduriNC")),
      qCoduriCPV(this, QStringLiteral("qCoduriCPV")),
      qConfigurari(this, QStringLiteral("qConfigurari")),
      qRequestHistory(this, QStringLiteral("qRequestHistory")),
      qMessages(this, QStringLiteral("qMessages")),
      qRequest(this, QStringLiteral("qRequest")),
      qFacturiPrimite(this, QStringLiteral("qFacturiPrimite")),
      qFacturaInDetaliu(this, QStringLiteral("qFacturaInDetaliu")),
      qFirstInvoice(con(), QStringLiteral("select e.* from _eFact_Invoice e order by DataFactura desc nulls last limit 1")),
      qInvoiceData(con(), QStringLiteral("select IdDocument, Invoice, LastMessage, Response from _eFact_Invoice e "
                                         "where IdDocument = :IdDocument"))
{
    Connection &c0 = con();
    AddComponent(qFirstInvoice, QStringLiteral("qFirstInvoice"));
    AddComponent(qInvoiceData, QStringLiteral("qInvoiceData"));

    // --- Issued invoices: the list never reads the stored XML or answer.
    qMaster.setSql(QStringLiteral(
        "select IdDocument, IdFirmaVanzator, IdFirmaCumparator, NumarFactura, DataFactura, DataScadenta, DataLivrare, "
        "CodFactura, Valuta, AdresaVanzator, LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, NumeVanzator, "
        "EmailVanzator, ContactVanzator, TelefonVanzator, CodFiscalVanzator, AdresaCumparator, LocalitateCumparator, "
        "CodJudetCumparator, CodTaraCumparator, NumeCumparator, EmailCumparator, ContactCumparator, TelefonCumparator, "
        "CodFiscalCumparator, ExecutionStatus, IndexIncarcare, IndexDescarcare, DataResponse, Valoare, Note, "
        "Autofactura, Executare, case when Response is null then 0 else 1 end as HasResponse from _eFact_Invoice e order by DataFactura desc, NumarFactura"));
    // Names and parameters both come from kMasterCols, so a new invoice reaches the server without
    // a value for any state column.
    uMaster.SetSQL(ukInsert, {QStringLiteral("insert into _eFact_Invoice (%1) values (%2)")
                                  .arg(kMasterCols.join(QStringLiteral(", ")), Params(kMasterCols))});
    // A sent invoice is refused by the server, whatever this copy of the list still shows.
    uMaster.SetSQL(ukModify, {QStringLiteral("update _eFact_Invoice set %1, Invoice = null where IdDocument = :OLD_IdDocument")
                                  .arg(Sets(kMasterCols))});
    uMaster.SetSQL(ukDelete, {QStringLiteral("delete from _eFact_Invoice where IdDocument = :OLD_IdDocument")});
    Master.AddField(QStringLiteral("IdDocument"), FieldType::Text, 200);
    Master.AddField(QStringLiteral("NumarFactura"), FieldType::Text, 200)->SetDisplayLabel(QStringLiteral("Numar"));
    Master.AddField(QStringLiteral("DataFactura"), FieldType::DateTime)->SetDisplayLabel(QStringLiteral("Data"));
    Master.AddField(QStringLiteral("NumeCumparator"), FieldType::Text, 200)->SetDisplayLabel(QStringLiteral("Cumparatpr"));
    Master.AddField(QStringLiteral("IndexIncarcare"), FieldType::Text, 100)->SetDisplayLabel(QStringLiteral("Index Incarcare"));
    Master.AddField(QStringLiteral("ExecutionStatus"), FieldType::Text, 100)->SetDisplayLabel(QStringLiteral("Execution Status"));
    Master.AddField(QStringLiteral("IndexDescarcare"), FieldType::Text, 100)->SetDisplayLabel(QStringLiteral("Index Descarcare"));
    Master.AddField(QStringLiteral("HasResponse"), FieldType::Integer)->SetDisplayLabel(QStringLiteral("Are fisier de raspuns"));
    // The value is computed by the select's case expression and has no column in the table, so
    // there is nothing to write it to.
    Master.FieldByName(QStringLiteral("HasResponse"))->SetReadOnly(true);
    Master.AddField(QStringLiteral("Valoare"), FieldType::Decimal)->SetDisplayFormat(QStringLiteral("###,##0.00"));
    // Upload kinds: the buyer's invoice issued by the seller, and an invoice of an enforced debt.
    Master.AddField(QStringLiteral("Autofactura"), FieldType::Boolean)->SetDisplayLabel(QStringLiteral("Autofactura"));
    Master.AddField(QStringLiteral("Executare"), FieldType::Boolean)->SetDisplayLabel(QStringLiteral("Executare silita"));
    // These belong to the exchange with the tax system. The mark also keeps CreateSimilarInvoice
    // from copying them, as it passes over read-only fields.
    for (const char *owned : {"ExecutionStatus", "IndexIncarcare", "IndexDescarcare"})
        Master.FieldByName(QLatin1String(owned))->SetReadOnly(true);
    Master.AddLookupField(QStringLiteral("CodFacturaLK"), FieldType::Text, 50, QStringLiteral("CodFactura"), &qTipFactura,
                          QStringLiteral("Cod"), QStringLiteral("Tip"));
    Master.AddLookupField(QStringLiteral("ValutaLK"), FieldType::Text, 20, QStringLiteral("Valuta"), &qValuta,
                          QStringLiteral("Code"), QStringLiteral("Code"));
    Master.AddLookupField(QStringLiteral("TaraVanzator"), FieldType::Text, 100, QStringLiteral("CodTaraVanzator"), &qTara,
                          QStringLiteral("Code"), QStringLiteral("Name"));
    Master.AddLookupField(QStringLiteral("TaraCumparator"), FieldType::Text, 100, QStringLiteral("CodTaraCumparator"), &qTara,
                          QStringLiteral("Code"), QStringLiteral("Name"));
    // A county typed or copied in the short form ("CJ") is kept as the list's code ("RO-CJ").
    for (const QString &side : {QStringLiteral("Vanzator"), QStringLiteral("Cumparator")}) {
        // Country and county both trigger the check, because the short form is completed only for
        // Romania: choosing the country after the county must still correct the code. The side is
        // captured by value, as the loop variable is gone when the handler runs.
        Master.AddField(QStringLiteral("CodJudet") + side, FieldType::Text, 23)->OnChange = [this, side](TField &) { KeepCountyCode(side); };
        Master.AddField(QStringLiteral("CodTara") + side, FieldType::Text, 2)->OnChange = [this, side](TField &) { KeepCountyCode(side); };
    }
    Master.AddLookupField(QStringLiteral("JudetVanzator"), FieldType::Text, 100, QStringLiteral("CodJudetVanzator"), &qJudet,
                          QStringLiteral("Code"), QStringLiteral("Name"));
    Master.AddLookupField(QStringLiteral("JudetCumparator"), FieldType::Text, 100, QStringLiteral("CodJudetCumparator"), &qJudet,
                          QStringLiteral("Code"), QStringLiteral("Name"));
    Filter.FilterFields.append({QStringLiteral("Data factura"), QStringLiteral("DataFactura"), FieldType::DateTime});
    Filter.FilterFields.append({QStringLiteral("Numar factura"), QStringLiteral("NumarFactura"), FieldType::Text});
    Filter.FilterFields.append({QStringLiteral("Client"), QStringLiteral("NumeCumparator"), FieldType::Text});
    Filter.FilterFields.append({QStringLiteral("Index incarcare"), QStringLiteral("IndexIncarcare"), FieldType::Text});
    Filter.FilterFields.append({QStringLiteral("Index descarcare"), QStringLiteral("IndexDescarcare"), FieldType::Text});
    Filter.FilterFields.append({QStringLiteral("Stare ANAF"), QStringLiteral("ExecutionStatus"), FieldType::Text});
    // The prefix is the alias the master query gives _eFact_Invoice.
    Filter.FilterFields.append({QStringLiteral("IdDocument"), QStringLiteral("e.IdDocument"), FieldType::Text});

    // --- Lines.
    // In the grid's order: what identifies the line, then its amounts, then the codes.
    qDetail.setSql(QStringLiteral("select IdDocument, IdDetail, Produs, Cantitate, CodUM, PretNet, CotaTVA, CatTVA, ValoareNeta, "
                                  "ValoareBruta, CodCPV, CodNC, IdProdus, MotivScutire from _eFact_InvoiceDetail "
                                  "where IdDocument = :IdDocument order by IdDetail"));
    // The first statement empties the invoice's stored XML, the second writes the line. Insert and
    // update name the invoice by the line's current IdDocument.
    uDetail.SetSQL(ukInsert, {kStaleXml, QStringLiteral("insert into _eFact_InvoiceDetail (%1) values (%2)")
                                             .arg(kDetailCols.join(QStringLiteral(", ")), Params(kDetailCols))});
    uDetail.SetSQL(ukModify, {kStaleXml, QStringLiteral("update _eFact_InvoiceDetail set %1 where IdDetail = :OLD_IdDetail")
                                             .arg(Sets(kDetailCols))});
    // A deleted line has only its old values, so the invoice is found through OLD_IdDocument here.
    uDetail.SetSQL(ukDelete, {QStringLiteral("update _eFact_Invoice set Invoice = null where IdDocument = :OLD_IdDocument\n!"),
                              QStringLiteral("delete from _eFact_InvoiceDetail where IdDetail = :OLD_IdDetail")});
    // Labels, not column names; the name narrow enough that quantity, price and VAT show beside it.
    Labelled(Detail, {{"IdDocument", FieldType::Text, 200, ""}, {"IdDetail", FieldType::Text, 200, ""},
                      {"Produs", FieldType::Text, 1000, "Produs"}, {"Cantitate", FieldType::Decimal, 0, "Cantitate"},
                      {"CodUM", FieldType::Text, 50, "UM"}, {"PretNet", FieldType::Decimal, 0, "Pret net"},
                      {"CotaTVA", FieldType::Integer, 0, "Cota TVA"}, {"CatTVA", FieldType::Text, 10, "Categorie TVA"},
                      {"ValoareNeta", FieldType::Decimal, 0, "Valoare neta"}, {"ValoareBruta", FieldType::Decimal, 0, "Valoare bruta"},
                      {"CodCPV", FieldType::Text, 50, "Cod CPV"}, {"CodNC", FieldType::Text, 50, "Cod NC"}});
    Detail.FieldByName(QStringLiteral("Produs"))->SetDisplayWidth(30);
    // A change in any of these amounts recalculates the others. The handler passes on which field
    // changed, since RecalcLine derives in a different direction for each.
    for (const char *f : {"Cantitate", "PretNet", "CotaTVA", "ValoareNeta", "ValoareBruta"}) {
        const QString name = QLatin1String(f);
        Detail.FieldByName(name)->OnChange = [this, name](TField &) { RecalcLine(name); };
    }

    // --- Payment accounts (no key of their own: the old values name the row).
    Payment.SetConnection(&c0);
    Payment.SetSQL(QStringLiteral("select * from _eFact_Payment where IdDocument = :IdDocument"));
    // "is not distinct from" counts two nulls as equal. With "=" a row whose account or bank is
    // empty would match nothing, and its update or delete would be lost.
    const QString oldKey = QStringLiteral("IdDocument = :OLD_IdDocument and Cont is not distinct from :OLD_Cont "
                                          "and Banca is not distinct from :OLD_Banca");
    Payment.Update().SetSQL(ukInsert, {QStringLiteral("insert into _eFact_Payment (IdDocument, Cont, Banca) values (:IdDocument, :Cont, :Banca)")});
    Payment.Update().SetSQL(ukModify, {QStringLiteral("update _eFact_Payment set Cont = :Cont, Banca = :Banca where ") + oldKey});
    Payment.Update().SetSQL(ukDelete, {QStringLiteral("delete from _eFact_Payment where ") + oldKey});

    // --- Dictionaries and views.
    ReadOnlyList(qTipFactura, c0, QStringLiteral("select '380' as Cod, 'Factura' as Tip union all select '381' as Cod, 'Retur' as Tip"));
    ReadOnlyList(qTara, c0, QStringLiteral("select * from saft.D406_Dic_Country order by Name"));
    ReadOnlyList(qJudet, c0, QStringLiteral("select * from saft.D406_Dic_Regions order by Name"));
    ReadOnlyList(qValuta, c0, QStringLiteral("select * from saft.d406_Dic_Currency order by Code"));
    ReadOnlyList(qCoduriNC, c0, QStringLiteral("select * from CoduriNC"));
    ReadOnlyList(qCoduriCPV, c0, QStringLiteral("select * from CoduriCPV"));
    // The secrets come masked: an empty token stays empty, a set one shows as stars.
    ReadOnlyList(qConfigurari, c0, QStringLiteral("select * from _eFact_ConfView"));
    for (TQirClientDataSet *ds : {&qRequestHistory, &qMessages, &qRequest})
        Labelled(*ds, {{"IdMessage", FieldType::LargeInt, 0, "Nr."}, {"Moment", FieldType::DateTime, 0, "Moment"},
                       {"MessageType", FieldType::Text, 100, "Tip"}, {"TheMessage", FieldType::Text, 0, "Mesaj"},
                       {"Request", FieldType::Text, 200, "Cerere"}});
    ReadOnlyList(qRequestHistory, c0, QStringLiteral("select m.* from _eFact_DocumentXRequest x inner join _eFact_Messages m "
                                                     "on m.Request = x.Request where x.IdDocument = :IdDocument order by Moment desc"));
    ReadOnlyList(qMessages, c0, QStringLiteral("select m.* from _eFact_Messages m order by Moment desc limit 100"));
    ReadOnlyList(qRequest, c0, QStringLiteral("select m.* from _eFact_Messages m where m.Request = :Request order by Moment desc"));
    // The creation date is stored as text, so it is tested for eight leading digits before the
    // conversion: "202401311530" gives 2024-01-31. Any other text gives null, which fails both
    // date limits below and so drops the row instead of raising an error.
    const QString created = QStringLiteral("(case when l.data_creare ~ '^[0-9]{8}' then to_date(substring(l.data_creare, 1, 8), 'YYYYMMDD') end)");
    ReadOnlyList(qFacturiPrimite, c0, QStringLiteral(
        "select cast(extract(year from i.DataFactura) as integer) as Year, cast(extract(month from i.DataFactura) as integer) as Month, "
        "i.Id, i.DataFactura, i.NumarFactura, i.Partener, i.Valoare, i.MomentOperare, i.TipDocument, i.CodFiscal, i.ValTVA, "
        "i.Total, l.id_solicitare, l.detalii, %1 as data_creare, l.IdSocietate "
        "from _eFact_In_Invoice i inner join _eFact_In_List l on l.Id = i.Id "
        "where %1 >= cast(:FromData as date) and %1 <= cast(:ToData as date) order by %1 desc, i.Id").arg(created));
    ReadOnlyList(qFacturaInDetaliu, c0, QStringLiteral("select * from _eFact_In_Invoice i inner join _eFact_In_List l on l.Id = i.Id where i.Id = :Id"));

    // --- Events.
    BOManager.OnInitializeDictionary = [this] {
        for (TQirClientDataSet *ds : {&qConfigurari, &qTipFactura, &qCoduriNC, &qCoduriCPV, &qTara, &qJudet, &qValuta}) {
            // Closing first makes Open read the dictionary again, so this handler serves both the
            // first load and a refresh.
            ds->Close();
            ds->Open();
        }
    };
    BOManager.M_OnPutMasterId = [this] {
        // Run again for each new invoice, so the defaults come from the invoice that is latest
        // now. A null default is passed over and leaves the field as it was.
        qFirstInvoice.close();
        qFirstInvoice.open();
        if (!qFirstInvoice.eof())
            for (const QString &f : kSellerDefaults)
                if (!qFirstInvoice.value(f).isNull())
                    Master.FieldByName(f)->SetValue(qFirstInvoice.value(f));
    };
    // Brings everything that hangs on the master to its current invoice: the base rule for the
    // lines first, then the request history, the accounts and the remembered XML. With an empty
    // master the id is an invalid value.
    BOManager.MD_OnSyncMasterDetail = [this] {
        BOManager_MD_OnSyncMasterDetail();
        const QVariant id = MasterValue(QStringLiteral("IdDocument"));
        qRequestHistory.Close();
        qRequestHistory.SetParamValue(QStringLiteral("IdDocument"), id);
        qRequestHistory.Open();
        // The history is reloaded each time, but the accounts only when the invoice has changed; a
        // second sync on the same invoice leaves the rows in memory, edited ones included, in
        // place.
        if (!Payment.Active() || Payment.Params().ParamByName(QStringLiteral("IdDocument")).Value != id) {
            Payment.Close();
            Payment.SetParamValue(QStringLiteral("IdDocument"), id);
            Payment.Open();
        }
        // The remembered XML belongs to the invoice shown before.
        LastXml.clear();
    };
    BOManager.MD_OnGoToDetail = [this] { SyncMasterDetail(); };
    BOManager.AfterUpdates = [this] { Notify(); };
    BOManager.AfterCancelUpdates = [this] { Notify(); };
    // The key is set before DoPutMasterId adds the defaults. The two upload kinds start as false,
    // not null, so the new invoice is an ordinary one until the user says otherwise.
    Master.AfterInsert = [this](TClientDataSet &) {
        Master.FieldByName(QStringLiteral("IdDocument"))->SetValue(NewGuid());
        Master.FieldByName(QStringLiteral("Autofactura"))->SetValue(false);
        Master.FieldByName(QStringLiteral("Executare"))->SetValue(false);
        DoPutMasterId();
        Notify();
    };
    // The master has no such check before an insert: a new invoice may be started while the
    // current one is already sent. Lines and accounts check inserts too, because theirs would
    // change the sent invoice.
    Master.BeforeEdit = [this](TClientDataSet &ds) { CheckEditable(ds); };
    Master.BeforeDelete = [this](TClientDataSet &ds) { CheckEditable(ds); };
    Master.AfterEdit = [this](TClientDataSet &) { Notify(); };
    Master.AfterPost = [this](TClientDataSet &) { Notify(); };
    Master.AfterCancel = [this](TClientDataSet &) { Notify(); };
    Master.BeforeScroll = [this](TClientDataSet &) { MasterBeforeScroll(); };
    Master.AfterScroll = [this](TClientDataSet &) { MasterAfterScroll(); };
    for (TClientDataSet *ds : {static_cast<TClientDataSet *>(&Detail), static_cast<TClientDataSet *>(&Payment)}) {
        ds->BeforeInsert = [this](TClientDataSet &d) { CheckEditable(d); };
        ds->BeforeEdit = [this](TClientDataSet &d) { CheckEditable(d); };
        ds->BeforeDelete = [this](TClientDataSet &d) { CheckEditable(d); };
    }
    Detail.AfterInsert = [this](TClientDataSet &) {
        // The old value is put back instead of false, so an insert made while a recalculation is
        // under way does not end that guard early.
        const bool was = InRecalc;
        InRecalc = true;
        Detail.FieldByName(QStringLiteral("IdDetail"))->SetValue(NewGuid());
        Detail.FieldByName(QStringLiteral("IdDocument"))->SetValue(MasterValue(QStringLiteral("IdDocument")));
        Detail.FieldByName(QStringLiteral("CodUM"))->SetValue(QStringLiteral("H87"));
        InRecalc = was;
    };
    // Posting and deleting a line both change the invoice's sum, so both lead to RecalcTotal.
    Detail.AfterPost = [this](TClientDataSet &) { DetailAfterPost(); };
    Detail.AfterDelete = [this](TClientDataSet &) { DetailAfterPost(); };
    // Passing this as the context ends the connection together with the object. A renewal without
    // a message is not reported.
    connect(&TokenRenewal, &EFactTokenRenewal::finished, this, [this](bool, const QString &message) {
        if (!message.isEmpty() && OnMessage)
            OnMessage(message);
    });
    Payment.AfterInsert = [this](TClientDataSet &) {
        Payment.FieldByName(QStringLiteral("IdDocument"))->SetValue(MasterValue(QStringLiteral("IdDocument")));
    };
}

void TFBOeInvoice::DataModuleCreate()
{
    // While set, opening the master neither syncs through the scroll handler nor tests for a sent
    // invoice. The guard restores the flag even when a step throws.
    QScopedValueRollback<bool> loading(m_loading, true);
    TFBOMasterDetail::DataModuleCreate();
    InRecalc = false;
    BatchRunning = false;
    ProgramDir = Session::instance().exeDir;
    // The session's directory comes first; Qt's own path is asked only when an application object
    // exists, since it depends on one.
    if (ProgramDir.isEmpty() && QCoreApplication::instance())
        ProgramDir = QCoreApplication::applicationDirPath();
    // The exchange program is built beside the program; the tax tools' layout is the fallback.
    EFacturaExe = ProgramDir + QStringLiteral("/efactura");
    // The test is for an executable file, not mere presence. The fallback path is taken without a
    // test, so EFacturaExe may name a program that is not there.
    if (!QFileInfo(EFacturaExe).isExecutable())
        EFacturaExe = ProgramDir + QStringLiteral("/DUK/eFactura/efactura");
    TokenRenewal.start(con());
    // Both parameters must be set before the list is opened at the end. The query includes both
    // ends, so five days back through today covers six calendar days.
    qFacturiPrimite.SetParamValue(QStringLiteral("FromData"), QDate::currentDate().addDays(-5));
    qFacturiPrimite.SetParamValue(QStringLiteral("ToData"), QDate::currentDate());
    Master.Open();
    // The scroll handler did nothing during the load, so the first invoice's lines are brought in
    // by this explicit call.
    SyncMasterDetail();
    FInDetail = true;
    qMessages.Open();
    qFacturiPrimite.Open();
}

void TFBOeInvoice::InitializeDictionary()
{
    if (BOManager.OnInitializeDictionary)
        BOManager.OnInitializeDictionary();
}

// Answers an invalid value alike for a closed list, an empty one and a null field, so callers can
// ask without testing first. CurrentIsSent relies on this: no invoice reads as an empty status,
// which counts as not sent.
QVariant TFBOeInvoice::MasterValue(const QString &field) const
{
    if (!Master.Active() || Master.IsEmpty())
        return {};
    const TField *f = Master.FieldByName(field);
    return f->IsNull() ? QVariant() : f->Value();
}

bool TFBOeInvoice::IsSentStatus(const QString &s)
{
    // As the server's _eFact_StareTrimisa: a document the system did not take may be sent again.
    const QString t = s.trimmed();
    // Lists the states that leave an invoice open: empty, -1, 1, nok and the text for an XML the
    // system did not take. Anything else, an unknown state included, counts as sent and locks the
    // invoice.
    return !(t.isEmpty() || t == u"-1" || t == u"1" || t.compare(u"nok", Qt::CaseInsensitive) == 0
             || t.compare(u"XML cu erori nepreluat de sistem", Qt::CaseInsensitive) == 0);
}

bool TFBOeInvoice::CurrentIsSent() const { return IsSentStatus(MasterValue(QStringLiteral("ExecutionStatus")).toString()); }

// For Romania, "cj" becomes "CJ", fails to match the listed "RO-CJ" directly but matches with the
// prefix added, and "RO-CJ" is answered. An empty country is treated as Romania. A foreign
// country, an empty code, a closed county list or a code not found gives the text back exactly as
// it came.
QString TFBOeInvoice::CountyCode(const QString &code, const QString &country) const
{
    const QString c = country.trimmed().toUpper();
    const QString k = code.trimmed().toUpper();
    if ((!c.isEmpty() && c != u"RO") || k.isEmpty() || !qJudet.Active())
        return code;
    const int col = qJudet.FieldIndex(QStringLiteral("Code"));
    for (int row = 0; row < qJudet.RecordCount(); ++row) {
        const QString listed = qJudet.RecordValue(row, col).toString();
        if (listed == k || listed == QStringLiteral("RO-") + k)
            return listed;
    }
    return code;
}

// Writes only when the code differs. Setting the value fires OnChange and comes back here once
// more; by then "RO-CJ" matches the list as it stands, nothing differs and the chain ends.
void TFBOeInvoice::KeepCountyCode(const QString &side)
{
    TField *county = Master.FieldByName(QStringLiteral("CodJudet") + side);
    const QString code = CountyCode(county->AsString(), Master.FieldByName(QStringLiteral("CodTara") + side)->AsString());
    if (code != county->AsString())
        county->SetValue(code);
}

// Throwing from the dataset's Before handler stops the edit, insert or delete. Loading and the
// total's own write are let through, as they are the program's steps and not the user's.
void TFBOeInvoice::CheckEditable(TClientDataSet &)
{
    if (!m_loading && !m_updatingTotal && CurrentIsSent())
        throw EQirException(QStringLiteral("Factura a fost trimisa pe ANAF si nu mai poate fi modificata. "
                                           "Creati o factura similara pentru corecturi."));
}

// Keeps the user on an invoice with pending changes. Without the exception for loading, the Append
// in CreateSimilarInvoice could be stopped here.
void TFBOeInvoice::MasterBeforeScroll()
{
    if (!m_loading && !m_updatingTotal && HasChanges())
        Abort();
}

// Writing the total must not sync, or the lines just being summed could be reloaded. The invoice
// data query is closed on any other move, so XML or an answer read for the previous invoice is not
// taken for this one's. Applying, batches and loading skip the sync; DataModuleCreate,
// CreateSimilarInvoice and RefreshCurrentInvoice do it themselves afterwards.
void TFBOeInvoice::MasterAfterScroll()
{
    if (m_updatingTotal)
        return;
    qInvoiceData.close();
    if (!FApplying && !BatchRunning && !m_loading)
        SyncMasterDetail();
}

void TFBOeInvoice::DetailAfterPost()
{
    // During a bulk copy the total comes over with the master, so the lines do not recompute it
    // one by one.
    if (!m_loading)
        RecalcTotal();
}

// ---------------------------------------------------------------------------------------------
Decimal TFBOeInvoice::R2(const Decimal &value)
{
    // With two decimals or fewer nothing is lost, so only the scale is widened.
    if (value.scale() <= 2)
        return value.withScale(2);
    // Rounds halves away from zero in whole numbers. 2.345 has mantissa 2345 and scale 3, so div
    // is 10, q is 234 and r is 5; twice r reaches div and q becomes 235, that is 2.35. For -2.345
    // the step is -1 and the result -2.35.
    Int128 div = 1;
    for (int i = 2; i < value.scale(); ++i)
        div *= 10;
    const Int128 m = value.mantissa();
    Int128 q = m / div;
    const Int128 r = m % div;
    const Int128 twice = (r < 0 ? -r : r) * 2;
    if (twice >= div)
        q += m < 0 ? -1 : 1;
    return Decimal::fromMantissa(q, 2);
}

// Derives a line's other amounts from the one just changed. Quantity, price or rate lead forward
// to net and gross; a typed net gives price and gross; a typed gross gives net and price. The
// typed amount itself is left as entered.
void TFBOeInvoice::RecalcLine(const QString &fieldName)
{
    // Besides loading and re-entry, a line that is not being edited or inserted is left alone,
    // since setting its fields needs one of those states.
    if (InRecalc || m_loading || (Detail.State() != TDataSetState::Edit && Detail.State() != TDataSetState::Insert))
        return;
    // Each SetDec below fires the OnChange of the field it writes, which calls this method again.
    // The flag makes those inner calls return at once; without it the derived fields would
    // overwrite the one the user typed.
    QScopedValueRollback<bool> guard(InRecalc, true);
    TField *qty = Detail.FieldByName(QStringLiteral("Cantitate"));
    TField *price = Detail.FieldByName(QStringLiteral("PretNet"));
    TField *net = Detail.FieldByName(QStringLiteral("ValoareNeta"));
    TField *gross = Detail.FieldByName(QStringLiteral("ValoareBruta"));
    TField *cat = Detail.FieldByName(QStringLiteral("CatTVA"));
    // A line with no rate yet is counted at 0 percent.
    const int cota = Detail.FieldByName(QStringLiteral("CotaTVA"))->IsNull() ? 0 : Detail.FieldByName(QStringLiteral("CotaTVA"))->AsInteger();
    const Decimal hundred(100);
    // An exempt or special category carries no VAT, whatever rate the line keeps.
    const Decimal factorNum(100 + (IsExemptCategory(cat->AsString().trimmed().toUpper()) ? 0 : cota));   // F = factorNum / 100
    // Net 100.50 at 19 percent: 100.50 * 119 / 100 = 119.595, which R2 takes to 119.60. Dividing
    // to eight decimals first keeps the half visible to that rounding.
    auto grossOf = [&](const Decimal &n) { return R2((n * factorNum).dividedBy(hundred, 8)); };
    // A value entered with no quantity is taken as one piece, so the price can be derived.
    auto quantity = [&] {
        // This writes the quantity field as well as reading it: an empty or zero quantity becomes
        // 1, which also keeps the division for the price away from zero.
        if (qty->IsNull() || Dec(qty).isZero())
            SetDec(qty, Decimal(1));
        return Dec(qty);
    };
    // The category follows the rate here: S from 1 percent up, Z below that.
    if (fieldName == u"Cantitate" || fieldName == u"PretNet" || fieldName == u"CotaTVA") {
        // The price is rounded to two decimals before it is multiplied, though the field keeps
        // what was typed: 3 pieces at 1.005 count as 3 * 1.01 = 3.03.
        const Decimal n = (Dec(qty) * R2(Dec(price))).withScale(4);
        SetDec(net, n);
        SetDec(gross, grossOf(n));
        // An exempt or special category stays what the user chose.
        if (!IsExemptCategory(cat->AsString().trimmed().toUpper()))
            cat->SetValue(cota >= 1 ? QStringLiteral("S") : QStringLiteral("Z"));
    } else if (fieldName == u"ValoareNeta") {
        // Net 10 for 3 pieces gives the price 3.3333. The net stays 10, although going forward
        // from that price would give 3 * 3.33 = 9.99.
        const Decimal n = Dec(net);
        SetDec(price, n.dividedBy(quantity(), 4));
        SetDec(gross, grossOf(n));
    } else if (fieldName == u"ValoareBruta") {
        // Takes the VAT back out: gross 100 at 19 percent is 10000 / 119 = 84.0336, so the net is
        // 84.03. The gross field keeps the 100 entered.
        const Decimal n = R2((Dec(gross) * hundred).dividedBy(factorNum, 8));
        SetDec(net, n);
        SetDec(price, n.dividedBy(quantity(), 4));
    }
}

// Adds up the lines and writes the result to the invoice only if it differs. It needs both
// datasets open and a current invoice; otherwise it leaves the total alone.
void TFBOeInvoice::RecalcTotal()
{
    if (m_loading || !Master.Active() || Master.IsEmpty() || !Detail.Active())
        return;
    // As the document counts it: the net of the lines, and the VAT of each category and rate
    // computed once on its summed base (not line by line).
    const int netCol = Detail.FieldIndex(QStringLiteral("ValoareNeta"));
    const int catCol = Detail.FieldIndex(QStringLiteral("CatTVA"));
    const int rateCol = Detail.FieldIndex(QStringLiteral("CotaTVA"));
    // Two lines of 10.03 at 19 percent share one entry, 20.06, with VAT 3.8114, rounded to 3.81,
    // and a total of 23.87. Rounded line by line, the VAT would be 1.91 twice, one cent more.
    QMap<std::pair<QString, int>, Decimal> bases;
    for (int row = 0; row < Detail.RecordCount(); ++row) {
        // The rows are read by index, which leaves the line the user stands on current. A line
        // without a net amount adds nothing.
        const QVariant v = Detail.RecordValue(row, netCol);
        if (v.isNull() || !v.isValid())
            continue;
        const int rate = Detail.RecordValue(row, rateCol).toInt();
        QString cat = Detail.RecordValue(row, catCol).toString().trimmed().toUpper();
        // An empty category follows the same rule as in RecalcLine, so such a line joins the group
        // it would have had there.
        if (cat.isEmpty())
            cat = rate >= 1 ? QStringLiteral("S") : QStringLiteral("Z");
        // The map creates a missing group on first use, and the reference lets the sum be stored
        // back in place. Each net is rounded to two decimals before it is added.
        Decimal &base = bases[{cat, rate}];
        base = base + R2(v.value<Decimal>());
    }
    Decimal sum = Decimal(0).withScale(4);
    for (auto it = bases.cbegin(); it != bases.cend(); ++it) {
        // Every group adds its base, but only S adds VAT; a rate left on a line of another
        // category has no effect on the total.
        sum += it.value();
        if (it.key().first == u"S")
            sum += R2((it.value() * Decimal(it.key().second)).dividedBy(Decimal(100), 8));
    }
    sum = sum.withScale(4);
    TField *total = Master.FieldByName(QStringLiteral("Valoare"));
    // An equal total is not written again. A needless write would mark the invoice as changed, and
    // its update statement also empties the stored XML.
    if (!total->IsNull() && Dec(total) == sum)
        return;
    // The flag lets this write pass the check for sent invoices and keeps the scroll handlers from
    // aborting or reloading the lines.
    QScopedValueRollback<bool> guard(m_updatingTotal, true);
    Master.DisableControls();
    try {
        // The master may already be in edit or insert, and then Edit is not called. The Post below
        // stores whatever else the user has typed there together with the total.
        if (Master.State() == TDataSetState::Browse)
            Master.Edit();
        SetDec(total, sum);
        Master.Post();
    } catch (...) {
        // Each DisableControls needs its EnableControls, so the failing path restores the display
        // before it passes the error on.
        Master.EnableControls();
        throw;
    }
    Master.EnableControls();
}

// Copies the current invoice, its lines and its accounts into a new one and saves it at once. The
// whole source is read into memory first, because the new record makes the lines and accounts on
// screen move to the new key.
void TFBOeInvoice::CreateSimilarInvoice()
{
    if (MasterValue(QStringLiteral("IdDocument")).toString().isEmpty())
        throw EQirException(QStringLiteral("Alegeti o factura"));
    if (MessageDialog(QStringLiteral("Doriti sa creati o factura similara?"), MsgDlgType::Confirmation,
                      MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    // What must not carry over: the key, number and dates, everything the exchange recorded, and
    // the computed HasResponse. The names are in lower case because the field name is lowered
    // before the lookup.
    const QSet<QString> skip{QStringLiteral("iddocument"), QStringLiteral("lastmessage"), QStringLiteral("indexincarcare"),
                             QStringLiteral("dataresponse"), QStringLiteral("executionstatus"), QStringLiteral("indexdescarcare"),
                             QStringLiteral("invoice"), QStringLiteral("numarfactura"), QStringLiteral("datafactura"),
                             QStringLiteral("datascadenta"), QStringLiteral("hasresponse")};
    auto copyRow = [](TClientDataSet &ds) {
        QVariantMap m;
        // Lookup fields are left out: their values follow from the code fields that are copied.
        for (int i = 0; i < ds.FieldCount(); ++i)
            if (ds.Fields(i)->FieldKind() == TFieldKind::Data)
                m.insert(ds.Fields(i)->FieldName(), ds.Fields(i)->Value());
        return m;
    };
    auto copyAll = [&](TClientDataSet &ds) {
        QList<QVariantMap> rows;
        // Reads each row by its index, so neither the cursor nor its scroll handlers are involved.
        for (int row = 0; row < ds.RecordCount(); ++row) {
            QVariantMap m;
            for (int i = 0; i < ds.FieldCount(); ++i)
                if (ds.Fields(i)->FieldKind() == TFieldKind::Data)
                    m.insert(ds.Fields(i)->FieldName(), ds.RecordValue(row, i));
            rows << m;
        }
        return rows;
    };
    const QVariantMap master = copyRow(Master);
    const QList<QVariantMap> lines = copyAll(Detail);
    const QList<QVariantMap> accounts = copyAll(Payment);
    {
        // With loading on, the append is not stopped by pending changes, a sent source does not
        // block the new lines, and copied amounts are taken as they are instead of being derived
        // again.
        QScopedValueRollback<bool> guard(m_loading, true);
        Master.Append();
        // The insert handler has already filled in defaults from the latest invoice; these copied
        // values replace them, so the seller's details come from the chosen invoice. A null in the
        // source clears the default too.
        for (auto it = master.cbegin(); it != master.cend(); ++it) {
            TField *f = Master.FindField(it.key());
            if (f && !f->ReadOnly() && !skip.contains(it.key().toLower()))
                f->SetValue(it.value());
        }
        Master.FieldByName(QStringLiteral("IdDocument"))->SetValue(NewGuid());
        Master.Post();
        // The scroll handler is silent during loading, so this call points lines and accounts at
        // the new key. It must come before the appends, or the rows would go into the old
        // invoice's datasets.
        SyncMasterDetail();
        const QVariant id = MasterValue(QStringLiteral("IdDocument"));
        for (const QVariantMap &line : lines) {
            Detail.Append();
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                if (it.key().compare(u"IdDocument", Qt::CaseInsensitive) != 0 && it.key().compare(u"IdDetail", Qt::CaseInsensitive) != 0)
                    if (TField *f = Detail.FindField(it.key()); f && !f->ReadOnly())
                        f->SetValue(it.value());
            // Each line needs a key of its own: updates and deletes find a line by IdDetail alone.
            Detail.FieldByName(QStringLiteral("IdDetail"))->SetValue(NewGuid());
            Detail.FieldByName(QStringLiteral("IdDocument"))->SetValue(id);
            Detail.Post();
        }
        for (const QVariantMap &acc : accounts) {
            Payment.Append();
            Payment.FieldByName(QStringLiteral("IdDocument"))->SetValue(id);
            // The map's keys keep their case, and PostgreSQL answers unquoted names of a "select
            // *" in lower case. The lower-case name is tried first, with the declared spelling as
            // the second choice.
            Payment.FieldByName(QStringLiteral("Cont"))->SetValue(acc.value(QStringLiteral("cont"), acc.value(QStringLiteral("Cont"))));
            Payment.FieldByName(QStringLiteral("Banca"))->SetValue(acc.value(QStringLiteral("banca"), acc.value(QStringLiteral("Banca"))));
            Payment.Post();
        }
    }
    // Saving comes after the block has ended, with the loading flag back at its earlier value.
    ApplyUpdates();
    Notify();
}

// Reads the master again from the server and returns to the same invoice. Loading mutes the scroll
// handlers while the list closes, opens and searches, so the lines are synced once at the end and
// not at every step.
void TFBOeInvoice::RefreshCurrentInvoice()
{
    const QVariant id = MasterValue(QStringLiteral("IdDocument"));
    {
        QScopedValueRollback<bool> guard(m_loading, true);
        Master.DisableControls();
        Master.Close();
        Master.Open();
        // With no invoice current before the refresh there is nothing to look for, and the cursor
        // stays where Open left it.
        if (id.isValid())
            Master.Locate(QStringLiteral("IdDocument"), {id});
        Master.EnableControls();
    }
    try {
        // By now the master is reloaded, so an error while syncing its lines is swallowed and the
        // refresh still counts as done.
        MasterAfterScroll();
    } catch (...) {
    }
}

// The list is closed first so that Open runs the query with the new limits. Both days belong to
// the range.
void TFBOeInvoice::FilterReceived(const QDate &from, const QDate &to)
{
    qFacturiPrimite.Close();
    qFacturiPrimite.SetParamValue(QStringLiteral("FromData"), from);
    qFacturiPrimite.SetParamValue(QStringLiteral("ToData"), to);
    qFacturiPrimite.Open();
}

// Each kind of batch has outcomes of its own: a send counts invoices received or refused at
// upload, the other kind those accepted, rejected or still in process. Unknown, failed and skipped
// appear in both. Cancelled invoices are not shown here; text adds them.
QString TFBOeInvoice::BatchSummary::counts() const
{
    return kind == BatchKind::Send
        ? QStringLiteral("Primite de ANAF: %1, refuzate la incarcare: %2, cu rezultat necunoscut: %3, esuate: %4, sarite: %5")
              .arg(sent).arg(refused).arg(unknown).arg(failed).arg(skipped)
        : QStringLiteral("Acceptate (ok): %1, respinse: %2, in prelucrare: %3, cu rezultat necunoscut: %4, esuate: %5, sarite: %6")
              .arg(accepted).arg(rejected).arg(processing).arg(unknown).arg(failed).arg(skipped);
}

QString TFBOeInvoice::BatchSummary::text() const
{
    // Starts from the counts, adds a line for invoices left undone by a stop only when there are
    // some, then one line for each failure in the order recorded.
    QString t = counts();
    if (cancelled)
        t += QStringLiteral("\nOprit de utilizator: %1 facturi nu au fost prelucrate").arg(cancelled);
    for (const QString &f : failures)
        t += QLatin1Char('\n') + f;
    return t;
}
