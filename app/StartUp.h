#pragma once

class TApplication;
class TFBCommon;
class TFBODictionary;
class TFFSplash;
class TMainForm;

// The program from its entry to the running main window: splash, main window, company choice and
// connection, login and session, menus for the user; then the event loop. Answers the exit code.
int RunDeclaratii(TApplication &app);

// Ends the program with the code: leaves the event loop when it runs, else exits at once.
void EndProgram(int code);

// The common module's creation: the company and its connection (shown in the status bar), the
// branding, then the key codes and the process formats. A failure is shown and skips the steps
// after it; without a connection nobody can log in, otherwise the start-up goes on to the login.
enum class CommonStart { Ready, Cancelled, NoConnection };
CommonStart StartCommon(TFBCommon &common, TMainForm &mainForm);

// After the login, with the splash shown again: the menus for the user, the database lock and
// version, then the splash closes. A failure is shown and skips the rest of the set-up (the update
// check too); a locked database ends the program.
enum class SessionStart { Ready, Incomplete, Locked };
SessionStart StartSession(TFBODictionary &dictionary, TMainForm &mainForm, TFFSplash &splash);
