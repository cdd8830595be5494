#include "BOUtilizator.h"

#include "Connection.h"
#include "QirException.h"
#include "Session.h"
#include "SessionPersons.h"

TFBOUtilizator::TFBOUtilizator(Connection *con) : TFBOMaster(con)
{
    // Parola is read as null: it carries only what is typed until the save.
    qMaster.setSql(QStringLiteral("select U.IdPersoana, U.NumeUtilizator, cast(null as varchar(300)) as Parola,\n"
                                  "  U.Limba, U.WindowsUsers\n"
                                  "from _Utilizator U\n"
                                  "inner join _persoana P on P.idPersoana = U.Idpersoana\n"
                                  "order by NumeUtilizator"));
    Master.Tag = 1;
    Master.AddField(QStringLiteral("IdPersoana"), FieldType::Integer)->SetVisible(false);
    Master.AddField(QStringLiteral("NumeUtilizator"), FieldType::Text, 40)->SetDisplayLabel(QStringLiteral("Nume utilizator"));
    TField *parola = Master.AddField(QStringLiteral("Parola"), FieldType::Text, 300);
    parola->OnGetText = [](const TField &, bool) { return MaskedPassword; };
    parola->OnSetText = [](TField &f, const QString &text) {
        // Empty (or the mask itself, typed back unchanged): the password stays. What is typed
        // becomes its SCRAM verifier at once: the password itself is kept nowhere, not even here.
        f.SetValue(text.isEmpty() || text == MaskedPassword ? QVariant()
                                                            : QVariant(Session::instance().con().passwordVerifier(text)));
    };
    Master.AddField(QStringLiteral("Limba"), FieldType::Text, 100);
    Master.AddField(QStringLiteral("WindowsUsers"), FieldType::Text, 300);
    // The row the server wrote hands back an empty Parola, so a typed password leaves memory.
    uMaster.SetSQL(ukInsert, {QStringLiteral("select cast(null as varchar) as Parola"),
                              QStringLiteral("from fnUserInsert(:IdPersoana, :NumeUtilizator, :Parola, :Limba, :WindowsUsers)")});
    uMaster.SetSQL(ukModify, {QStringLiteral("select cast(null as varchar) as Parola"),
                              QStringLiteral("from fnUserUpdate(:OLD_IdPersoana, :IdPersoana, :NumeUtilizator, :Parola, :Limba,"),
                              QStringLiteral("  :WindowsUsers)")});
    uMaster.SetSQL(ukDelete, {QStringLiteral("select fnUserDelete(:OLD_IdPersoana)")});
    Filter.FilterFields.append({QStringLiteral("Nume utilizator"), QStringLiteral("U.NumeUtilizator"), FieldType::Text});
    Filter.FilterFields.append({QStringLiteral("Persoana"), QStringLiteral("P.Nume"), FieldType::Text});
    BOManager.OnInitializeDictionary = [] { ReopenSessionPersons(); };
}

void TFBOUtilizator::DataModuleCreate()
{
    // The server refuses the others too; this only says it before the window opens.
    if (Session::instance().idPersoana != 1)
        RaiseError(QStringLiteral("Doar administratorul poate administra utilizatorii!"));
    Master.AddLookupField(QStringLiteral("Persoana"), FieldType::Text, 100, QStringLiteral("IdPersoana"), &SessionPersons(),
                          QStringLiteral("IdPersoana"), QStringLiteral("Nume"));
    TFBOMaster::DataModuleCreate();
}
