#pragma once

#include <QString>

class Connection;
class TestDatabase;

namespace ReportFixtures {
// Applies the demo report catalogue (server/demo/300_reports_demo.sql) to the test's database,
// as the owner role, as a server file is applied.
void loadDemoReports(const TestDatabase &db);
// Registers the connection as a program session of the person, as the login does.
void registerSession(Connection &con, int idPersoana);
} // namespace ReportFixtures
