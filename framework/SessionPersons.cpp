/*
 * Keeps one client dataset of persons, fed by a query through a provider and opened on demand.
 */
#include "SessionPersons.h"

#include "ClientDataSet.h"
#include "DataSetProvider.h"
#include "Query.h"
#include "Session.h"

#include <memory>

namespace {
struct Persons
{
    Connection *con;
    // Destruction runs in reverse order, so the dataset goes before the provider and query it
    // depends on.
    Query q;
    TDataSetProvider p;
    TClientDataSet ds;
    explicit Persons(Connection &c) : con(&c), q(c, QStringLiteral("select IdPersoana, Nume from _Persoana order by Nume"))
    {
        p.SetDataSet(&q);
        ds.SetProvider(&p);
    }
};

std::unique_ptr<Persons> &persons()
{
    static std::unique_ptr<Persons> list;
    Connection &con = Session::instance().con();
    // Replacing the list destroys the old dataset; references returned earlier must not be used
    // afterwards.
    if (!list || list->con != &con)
        list = std::make_unique<Persons>(con);
    return list;
}
} // namespace

TClientDataSet &SessionPersons()
{
    TClientDataSet &ds = persons()->ds;
    if (!ds.Active())
        ds.Open();
    return ds;
}

void ReopenSessionPersons()
{
    TClientDataSet &ds = persons()->ds;
    ds.Close();
    ds.Open();
}
