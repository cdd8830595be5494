#pragma once

#include <QString>
#include <memory>

class Connection;
class TestDatabase;

namespace ReportFixtures {
// Applies the demo report catalogue (server/demo/300_reports_demo.sql) to the test's database,
// as the owner role, as a server file is applied.
void loadDemoReports(const TestDatabase &db);
// A few partners (one named like an injection, one with diacritics, CJK and an emoji), their
// invoices, lines and payments, then the demo view-report configuration
// (server/demo/320_report_views_demo.sql), as the owner role.
void loadViewReports(const TestDatabase &db);
// Registers the connection as a program session of the person, as the login does: it is reopened
// as the person's own role (1 the demo administrator, 2 ion).
void registerSession(Connection &con, int idPersoana);
// A connection of the demo person's own role: 1 administrator, 2 ion, 3 maria (by identity).
std::unique_ptr<Connection> personConnection(const QString &database, int idPersoana);
} // namespace ReportFixtures
