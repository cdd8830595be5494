#pragma once

#include "ViewReportBuilder.h"

class Connection;
class TClientDataSet;

// The role the view-based reports run as: it may read the report views and nothing else. The
// program's role is a member and takes it for the run of one statement only.
inline constexpr const char *ReportReaderRole = "declaratii_rapoarte";
// How long one report statement may run on the server.
inline constexpr int ViewReportTimeoutSeconds = 120;

// The objects as the report role sees them, read from the server's catalogue. A configured name
// is "object" (found through the search path) or "schema.object", letter case ignored.
class TViewCatalogReader
{
public:
    explicit TViewCatalogReader(Connection &con) : m_con(con) {}
    std::optional<TViewObject> Find(const QString &dbName) const;
    TViewCatalog Catalog() const { return [this](const QString &name) { return Find(name); }; }

private:
    Connection &m_con;
};

// Runs the statement in a read-only transaction with a time limit, as the report role, and puts
// its rows into the dataset (opened anew with the statement's columns). The transaction is
// rolled back afterwards: the run leaves nothing behind.
void RunViewReportStatement(Connection &con, const TViewReportStatement &statement, TClientDataSet &result,
                            int timeoutSeconds = ViewReportTimeoutSeconds);
