/*
 * Defines a master-detail data object and the form that edits it. The data object carries the SQL
 * for reading and saving both levels, and hooks that give a new group its key, check its name and
 * link new lines to it. The form asks for that data object by its class name, given as text, so
 * the class must be registered under that name before the form is created. The editors are built
 * in the constructor and bound to the dataset later, in FormCreate.
 */
#pragma once

// A small document with lines over the demo data: groups of users and their members.

#include "BOMasterDetail.h"
#include "DBControls.h"
#include "FMasterDetail.h"
#include "QirException.h"

#include <QFormLayout>

class TFBOGrup : public TFBOMasterDetail
{
    Q_OBJECT
public:
    explicit TFBOGrup(Connection *con = nullptr) : TFBOMasterDetail(con)
    {
        qMaster.setSql(QStringLiteral("select IdGrup, Nume from _Grup order by IdGrup"));
        // The :IdGrup parameter has the name of the master's key, which ties the lines to the
        // current group. Persoana comes from the join and is for display: no statement below
        // writes it.
        qDetail.setSql(QStringLiteral("select gu.IdGrup, gu.IdPersoana, p.Nume as Persoana, gu.AlegereLocatie\n"
                                      "from _GrupXUtilizator gu join _Persoana p on p.IdPersoana = gu.IdPersoana\n"
                                      "where gu.IdGrup = :IdGrup order by p.Nume"));
        Master.AddField(QStringLiteral("IdGrup"), FieldType::Integer)->SetDisplayLabel(QStringLiteral("Cod"));
        Master.AddField(QStringLiteral("Nume"), FieldType::Text, 40)->SetDisplayLabel(QStringLiteral("Grup"));
        // Hidden from the user, but still needed: the insert takes the line's group from it, and
        // the update and delete find the row by its old value.
        Detail.AddField(QStringLiteral("IdGrup"), FieldType::Integer)->SetVisible(false);
        Detail.AddField(QStringLiteral("IdPersoana"), FieldType::Integer)->SetDisplayLabel(QStringLiteral("Cod persoana"));
        Detail.AddField(QStringLiteral("Persoana"), FieldType::Text, 40);
        Detail.AddField(QStringLiteral("AlegereLocatie"), FieldType::Integer)->SetDisplayLabel(QStringLiteral("Alege locatia"));
        uMaster.SetSQL(ukInsert, {QStringLiteral("insert into _Grup (IdGrup, Nume) values (:IdGrup, :Nume)")});
        // The OLD_ parameters carry the values from before the edit, so the row is found by the
        // key it has in the database.
        uMaster.SetSQL(ukModify, {QStringLiteral("update _Grup set Nume = :Nume where IdGrup = :OLD_IdGrup")});
        uMaster.SetSQL(ukDelete, {QStringLiteral("delete from _Grup where IdGrup = :OLD_IdGrup")});
        uDetail.SetSQL(ukInsert, {QStringLiteral("insert into _GrupXUtilizator (IdGrup, IdPersoana, AlegereLocatie) "
                                                 "values (:IdGrup, :IdPersoana, :AlegereLocatie)")});
        uDetail.SetSQL(ukModify, {QStringLiteral("update _GrupXUtilizator set AlegereLocatie = :AlegereLocatie "
                                                 "where IdGrup = :OLD_IdGrup and IdPersoana = :OLD_IdPersoana")});
        uDetail.SetSQL(ukDelete, {QStringLiteral("delete from _GrupXUtilizator "
                                                 "where IdGrup = :OLD_IdGrup and IdPersoana = :OLD_IdPersoana")});
        // Numbers new groups from the object's own counter: the first gets 100, the next 101.
        BOManager.M_OnPutMasterId = [this] { Master.FieldByName(QStringLiteral("IdGrup"))->SetValue(nextId++); };
        BOManager.M_OnCheckMaster = [this] {
            // The name is trimmed first, so one made only of spaces is refused like an empty one.
            if (Master.FieldByName(QStringLiteral("Nume"))->AsString().trimmed().isEmpty())
                RaiseError(QStringLiteral("Introduceti denumirea!"));
        };
        BOManager.MD_OnAddDetail = [this] {
            Detail.Append();
            // The new line takes the key of the group it is added to, so the group must already
            // have its key at this point.
            Detail.FieldByName(QStringLiteral("IdGrup"))->SetValue(Master.FieldByName(QStringLiteral("IdGrup"))->Value());
        };
    }
    void DataModuleCreate() override
    {
        TFBOMasterDetail::DataModuleCreate();
        // Set before Master.Open(), so that the opening already runs with it.
        Filter.SetNoRecords(false);
        Master.Open();
    }
    int nextId = 100;
};

class TFFGrup : public TFFMasterDetail
{
    Q_OBJECT
public:
    TFFGrup(QObject *owner, QWidget *parent, const TBOControl &control) : TFFMasterDetail(owner, parent)
    {
        setObjectName(QStringLiteral("FFGrup"));
        setWindowTitle(QStringLiteral("Grupuri utilizatori"));
        BOControl = control;
        // Set after the copy, so the caller's other settings are kept while the class name is
        // always this one.
        BOControl.BOClass = QStringLiteral("TFBOGrup");
        auto *header = new QFormLayout(pnlDetaliuMaster);
        edCod = new TDBEdit(pnlDetaliuMaster, QStringLiteral("edCod"));
        edCod->setProperty("Tag", 1);   // the key is never typed
        edCod->setReadOnly(true);
        edNume = new TDBEdit(pnlDetaliuMaster, QStringLiteral("edNume"));
        header->addRow(QStringLiteral("Cod"), edCod);
        header->addRow(QStringLiteral("Denumire"), edNume);
    }
    void FormCreate() override
    {
        // The base class goes first, because the bindings below use FMD and its Master dataset.
        TFFMasterDetail::FormCreate();
        edCod->setField(&FMD->Master, QStringLiteral("IdGrup"));
        edNume->setField(&FMD->Master, QStringLiteral("Nume"));
    }
    TDBEdit *edCod, *edNume;
};
