#pragma once

#include <QString>

class Connection;
class TestDatabase;

namespace ReportFixtures {
// Applies the demo report catalogue (server/demo/300_reports_demo.sql) to the test's database.
void loadDemoReports(Connection &con);
// The same, as the owner role (a server file's way), for databases the application role cannot build in.
void loadDemoReports(const TestDatabase &db);
// Registers the connection as a program session of the person, as the login does.
void registerSession(Connection &con, int idPersoana);
} // namespace ReportFixtures
