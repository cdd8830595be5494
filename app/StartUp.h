#pragma once

class TApplication;

// The program from its entry to the running main window: splash, main window, company choice and
// connection, login and session, menus for the user; then the event loop. Answers the exit code.
int RunDeclaratii(TApplication &app);

// Ends the program with the code: leaves the event loop when it runs, else exits at once.
void EndProgram(int code);
