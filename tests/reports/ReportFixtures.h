#pragma once

#include <QString>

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
// Registers the connection as a program session of the person, as the login does.
void registerSession(Connection &con, int idPersoana);
} // namespace ReportFixtures
