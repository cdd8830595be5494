#include "StartUp.h"

#include "Application.h"
#include "BCommon.h"
#include "BODictionary.h"
#include "ErrorHandler.h"
#include "FAlegereSocietate.h"
#include "FSplash.h"
#include "Formats.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "MessageBoxHandler.h"
#include "Session.h"
#include "UpdateCheck.h"

#include <QDir>
#include <QScreen>
#include <cstdlib>

namespace {
bool eventLoopRunning = false;
enum Exit { ExitOk = 0, ExitFailed = 1 };
} // namespace

void EndProgram(int code)
{
    if (eventLoopRunning)
        QCoreApplication::exit(code);
    else
        std::exit(code);
}

int RunDeclaratii(TApplication &app)
{
    QApplication::setApplicationDisplayName(QStringLiteral("Pravex"));
    InstallMessageBoxHandler();

    TFFSplash splash;
    splash.showNow();

    TMainForm mainForm;
    TFLoginForm loginForm;
    QStringList arguments = app.arguments();
    arguments.removeFirst();

    TFBCommon common(QDir::cleanPath(QCoreApplication::applicationDirPath()), arguments,
                     [&splash](const QList<TCompanyList::Entry> &companies, int &chosen) {
                         splash.hide();
                         TFFAlegereSocietate chooser;
                         chooser.setCompanies(companies);
                         if (chooser.exec() != QDialog::Accepted)
                             return false;
                         chosen = chooser.chosen();
                         return chosen >= 0;
                     });
    // An installed program keeps its connection files in the configuration folder, and relative
    // connection files resolve against the current folder.
    if (common.configDir() != common.exeDir())
        QDir::setCurrent(common.configDir());
    try {
        if (common.OpenDatabase() == TFBCommon::OpenResult::Cancelled)
            return ExitOk;
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        // Without a connection nobody can log in; a bad Config.xml still lets the work go on.
        if (!common.con().isOpen())
            return ExitFailed;
    }
    mainForm.setPanelText(0, common.connectionCaption());
    mainForm.applyBranding(common.branding());
    try {
        common.LoadShortCuts();
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        return ExitFailed;
    }
    Formats::SetProcessFormats();

    TFBODictionary dictionary(common);
    QObject::connect(&dictionary, &TFBODictionary::userNameChanged, &mainForm,
                     [&mainForm](const QString &name) { mainForm.setPanelText(1, name); });
    QObject::connect(&dictionary, &TFBODictionary::sessionRegistered, &mainForm, &TMainForm::appendSpid);
    ErrorHandler::instance().setReconnect([&dictionary] {
        if (!dictionary.Reconnect())
            EndProgram(ExitFailed);
    });
    dictionary.ReadMarkers();
    if (Session::instance().superMode)
        mainForm.setSuperMode();
    splash.hide();
    try {
        switch (dictionary.Login(loginForm)) {
        case TFBODictionary::LoginResult::Cancelled: return ExitOk;
        case TFBODictionary::LoginResult::Refused: return ExitFailed;
        case TFBODictionary::LoginResult::LoggedIn: break;
        }
        mainForm.setDictionary(&dictionary);
        mainForm.SetupMenusForUser();
        mainForm.LoadLatestMenus();
        mainForm.InstallActionHook();
        if (dictionary.CheckDatabaseLock())
            return ExitFailed;
        dictionary.CheckDatabaseVersion();
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        return ExitFailed;
    }
    splash.close();
    // Keeps the updater current meanwhile; waited for (and cut short) when the program ends.
    TUpdateCheckThread updateCheck(common.exeDir());
    updateCheck.start(QThread::LowPriority);

    // Filled even where no window manager maximises it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        mainForm.setGeometry(screen->availableGeometry());
    mainForm.showMaximized();
    eventLoopRunning = true;
    const int code = app.exec();
    eventLoopRunning = false;
    ErrorHandler::instance().setReconnect(nullptr);
    return code;
}
