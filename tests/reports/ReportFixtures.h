#pragma once

#include <QString>

class Connection;

namespace ReportFixtures {
// Applies the demo report catalogue (server/demo/300_reports_demo.sql) to the test's database.
void loadDemoReports(Connection &con);
// Registers the connection as a program session of the person, as the login does.
void registerSession(Connection &con, int idPersoana);
} // namespace ReportFixtures
