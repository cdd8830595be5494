/*
 * A left join lists each shared parameter beside the person's own value, and hand-written
 * statements take an edited row back to the two tables it came from. The constructor sets up
 * query, fields and statements before the person is known; DataModuleCreate then puts in the
 * session's person and opens the list. The same number reaches edited rows through AfterEdit, so
 * it has to be set before the first edit.
 */
#include "BOParameters.h"

#include "Session.h"

TFBOParameters::TFBOParameters(Connection *con) : TFBOMaster(con)
{
    // The person is tested in the join, not in a where clause, which would drop the parameters
    // that have no value for this person. In those rows IdPersoana and Valoare come back null.
    qMaster.setSql(QStringLiteral("select p.IdParam, p.Name, p.Automatic, p.tip, p.DefaultValue, p.Descriere, p.Grup,\n"
                                  "  px.IdPersoana, px.Valoare\n"
                                  "from _PersonalParam p\n"
                                  "left join _PersoanaXParam px on px.IdParam = p.IdParam and px.IdPersoana = :IdPersoana\n"
                                  "order by grup, p.name"));
    // Only a starting value: DataModuleCreate sets the session's person on Master before the list
    // is opened.
    qMaster.setParamValue(QStringLiteral("IdPersoana"), 0);
    Master.AddField(QStringLiteral("IdParam"), FieldType::Integer)->SetVisible(false);
    Master.AddField(QStringLiteral("Name"), FieldType::Text, 100)->SetDisplayLabel(QStringLiteral("Parametru"));
    Master.AddField(QStringLiteral("Automatic"), FieldType::Integer)->SetVisible(false);
    Master.AddField(QStringLiteral("tip"), FieldType::Text, 30)->SetVisible(false);
    Master.AddField(QStringLiteral("DefaultValue"), FieldType::Text, 1000)->SetDisplayLabel(QStringLiteral("Valoare implicita"));
    Master.AddField(QStringLiteral("Descriere"), FieldType::Text, 2000)->SetDisplayWidth(40);
    Master.AddField(QStringLiteral("Grup"), FieldType::Text, 500)->SetDisplayWidth(20);
    Master.AddField(QStringLiteral("IdPersoana"), FieldType::Integer)->SetVisible(false);
    Master.AddField(QStringLiteral("Valoare"), FieldType::Text, 1000)->SetDisplayWidth(30);
    uMaster.SetSQL(ukInsert, {QStringLiteral("insert into _PersonalParam"),
                              QStringLiteral("  (IdParam, Name, Automatic, tip, DefaultValue, Descriere, Grup)"),
                              QStringLiteral("values"),
                              QStringLiteral("  (:IdParam, :Name, :Automatic, :tip, :DefaultValue, :Descriere, :Grup)")});
    // The person's value: updated, or inserted when the person has none yet, in one statement.
    uMaster.SetSQL(ukModify, {QStringLiteral("insert into _PersoanaXParam"),
                              QStringLiteral("  (IdParam, IdPersoana, Valoare)"),
                              QStringLiteral("values"),
                              QStringLiteral("  (:IdParam, :IdPersoana, :Valoare)"),
                              QStringLiteral("on conflict (IdParam, IdPersoana) do update set Valoare = excluded.Valoare"),
                              QStringLiteral("!"),
                              QStringLiteral("update _PersonalParam"),
                              QStringLiteral("set"),
                              QStringLiteral("  Descriere = :Descriere,"),
                              QStringLiteral("  Grup = :Grup"),
                              QStringLiteral("where"),
                              QStringLiteral("  IdParam = :OLD_IdParam")});
    // Both keys must match. In a row without a personal value OLD_IdPersoana is null, the
    // comparison is not true and nothing is deleted.
    uMaster.SetSQL(ukDelete, {QStringLiteral("delete from _PersoanaXParam"),
                              QStringLiteral("where"),
                              QStringLiteral("  IdParam = :OLD_IdParam and"),
                              QStringLiteral("  IdPersoana = :OLD_IdPersoana")});
    // A row without a personal value has no person either, yet the modify statement inserts
    // :IdPersoana as part of the key. For person 7 the first edit turns the null into 7, and the
    // save creates the value under that key.
    Master.AfterEdit = [this](TClientDataSet &) {
        TField *person = Master.FieldByName(QStringLiteral("IdPersoana"));
        if (person->IsNull())
            person->SetValue(FIdPersoana);
    };
}

void TFBOParameters::DataModuleCreate()
{
    TFBOMaster::DataModuleCreate();
    FIdPersoana = Session::instance().idPersoana;
    Master.SetParamValue(QStringLiteral("IdPersoana"), FIdPersoana);
    // Ends the filter's "no records" state, which would add the condition 1 = 0, before the list
    // is read.
    Filter.SetNoRecords(false);
    Master.Open();
}
