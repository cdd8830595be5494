/*
 * Edits the elements of one dictionary as a plain list on top of TFBOMaster. The constructor
 * supplies the SQL, the fields and the handlers; DataModuleCreate then passes FIdDic to the query
 * and opens the list. A new row gets its defaults and key on insertion, its name is checked before
 * posting, and uMaster writes it at the next ApplyUpdates.
 */
#include "BODictionar.h"

#include "QirException.h"
#include "Util.h"

TFBODictionar::TFBODictionar(Connection *con) : TFBOMaster(con)
{
    qMaster.setSql(QStringLiteral("select * from _ElemDictionar\nwhere IdDic = :IdDictionar\norder by Nume"));
    qMaster.setParamValue(QStringLiteral("IdDictionar"), 0);
    Master.AddField(QStringLiteral("IdElemDic"), FieldType::Integer)->SetVisible(false);
    Master.AddField(QStringLiteral("Nume"), FieldType::Text, 45)->SetDisplayLabel(QStringLiteral("Denumire"));
    Master.AddField(QStringLiteral("IdDic"), FieldType::Integer)->SetVisible(false);
    TField *activ = Master.AddField(QStringLiteral("IsActiv"), FieldType::Integer);
    activ->SetDisplayLabel(QStringLiteral("Activ"));
    activ->SetDisplayWidth(2);
    activ->OnGetText = [](const TField &f, bool) { return IsActivGetText(f.Value()); };
    activ->OnSetText = [](TField &f, const QString &text) { f.SetValue(IsActivSetText(text)); };
    Master.AddField(QStringLiteral("Cod"), FieldType::Text, 300)->SetDisplayWidth(30);
    uMaster.SetSQL(ukInsert, {QStringLiteral("insert into _ElemDictionar"), QStringLiteral("  (IdElemDic, Nume, IdDic, IsActiv, Cod)"),
                              QStringLiteral("values"), QStringLiteral("  (:IdElemDic, :Nume, :IdDic, :IsActiv, :Cod)")});
    // IdElemDic is both assigned and searched by its OLD_ value, so a key changed from 7 to 9
    // still finds row 7.
    uMaster.SetSQL(ukModify, {QStringLiteral("update _ElemDictionar set"),
                              QStringLiteral("  IdElemDic = :IdElemDic, Nume = :Nume, IdDic = :IdDic, IsActiv = :IsActiv, Cod = :Cod"),
                              QStringLiteral("where"), QStringLiteral("  IdElemDic = :OLD_IdElemDic")});
    uMaster.SetSQL(ukDelete, {QStringLiteral("delete from _ElemDictionar"), QStringLiteral("where"),
                              QStringLiteral("  IdElemDic = :OLD_IdElemDic")});
    Filter.FilterFields.append({QStringLiteral("Denumire"), QStringLiteral("Nume"), FieldType::Text});
    Filter.WarnIfNotFiltered = false;
    Filter.Active = true;
    BOManager.M_OnCheckMaster = [this] {
        // Trimming makes a name of blanks count as empty; the exception leaves the row unposted.
        if (Master.FieldByName(QStringLiteral("Nume"))->AsString().trimmed().isEmpty())
            RaiseError(QStringLiteral("Introduceti denumirea!"));
    };
    BOManager.M_OnPutMasterId = [this] {
        Master.FieldByName(QStringLiteral("IsActiv"))->SetValue(1);
        Master.FieldByName(QStringLiteral("IdDic"))->SetValue(FIdDic);
        Master.FieldByName(QStringLiteral("IdElemDic"))->SetValue(NewId(this->con(), QStringLiteral("ElemDic")));
    };
}

void TFBODictionar::DataModuleCreate()
{
    TFBOMaster::DataModuleCreate();
    Filter.SetNoRecords(false);
    // The list's parameter takes FIdDic only here, while each insertion reads it anew: after a
    // later change of FIdDic, set the parameter again and reopen Master.
    Master.SetParamValue(QStringLiteral("IdDictionar"), FIdDic);
    Master.Open();
}

QString TFBODictionar::IsActivGetText(const QVariant &value)
{
    return !value.isNull() && value.toInt() == 1 ? QStringLiteral("DA") : QStringLiteral("nu");
}

// The comparison is exact: DA stores 1, while da or Da stores 0.
int TFBODictionar::IsActivSetText(const QString &text) { return text == QLatin1String("DA") ? 1 : 0; }
