/*
 * Runs the program from the splash to the end of the event loop, one stage after another.
 * StartCommon opens the company's database, the dictionary then logs the person in, and
 * StartSession prepares the menus and checks the database; each stage answers an enum that
 * RunDeclaratii turns into going on or an exit code. The windows and modules are locals of
 * RunDeclaratii, so its callbacks hold references that are good only while it runs. Messages go
 * through the handler installed first, which StartSession wraps for as long as the splash is back.
 */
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
#include "MessageDialog.h"
#include "Session.h"
#include "UpdateCheck.h"

#include <QDir>
#include <QScreen>
#include <cstdlib>

namespace {
// True only while app.exec() runs; EndProgram chooses its way out by it.
bool eventLoopRunning = false;
enum Exit { ExitOk = 0, ExitFailed = 1 };
} // namespace

// QCoreApplication::exit does nothing before the loop has started, hence the other branch.
// std::exit does not return and does not destroy the locals of RunDeclaratii, whereas leaving the
// loop lets them go in order.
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
    // The first argument is the program itself.
    arguments.removeFirst();

    TFBCommon common(QDir::cleanPath(QCoreApplication::applicationDirPath()), arguments,
                     [&splash](const QList<TCompanyList::Entry> &companies, int &chosen) {
                         // The splash would cover the chooser.
                         splash.hide();
                         TFFAlegereSocietate chooser;
                         chooser.setCompanies(companies);
                         if (chooser.exec() != QDialog::Accepted)
                             return false;
                         chosen = chooser.chosen();
                         // An accepted dialog without a chosen row also counts as no choice.
                         return chosen >= 0;
                     });
    // An installed program keeps its connection files in the configuration folder, and relative
    // connection files resolve against the current folder.
    if (common.configDir() != common.exeDir())
        QDir::setCurrent(common.configDir());
    switch (StartCommon(common, mainForm)) {
    case CommonStart::Cancelled: return ExitOk;
    case CommonStart::NoConnection: return ExitFailed;
    case CommonStart::Ready: break;
    }

    TFBODictionary dictionary(common);
    // Both signals are connected before Login, so that what is emitted during it already reaches
    // the status bar.
    QObject::connect(&dictionary, &TFBODictionary::userNameChanged, &mainForm,
                     [&mainForm](const QString &name) { mainForm.setPanelText(TMainForm::PanelPerson, name); });
    QObject::connect(&dictionary, &TFBODictionary::sessionRegistered, &mainForm, &TMainForm::appendSpid);
    ErrorHandler::instance().setReconnect([&dictionary] {
        if (!dictionary.Reconnect())
            EndProgram(ExitFailed);
    });
    dictionary.ReadMarkers();
    if (Session::instance().superMode)
        mainForm.setSuperMode();
    // Out of the way of the login window.
    splash.hide();
    try {
        switch (dictionary.Login(loginForm)) {
        case TFBODictionary::LoginResult::Cancelled: return ExitOk;
        case TFBODictionary::LoginResult::Refused: return ExitFailed;
        case TFBODictionary::LoginResult::LoggedIn: break;
        }
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        return ExitFailed;
    }
    mainForm.setDictionary(&dictionary);
    const SessionStart session = StartSession(dictionary, mainForm, splash);
    if (session == SessionStart::Locked)
        return ExitFailed;
    // StartSession closes it only when everything succeeded; after Incomplete it is merely hidden.
    splash.close();
    // Keeps the updater current meanwhile; waited for (and cut short) when the program ends.
    TUpdateCheckThread updateCheck(TUpdatePlaces::ForConfiguration(common.configDir()));
    // After an incomplete session the thread is never started, and its destructor then has nothing
    // to wait for.
    if (session == SessionStart::Ready)
        updateCheck.start(QThread::LowPriority);

    // Filled even where no window manager maximises it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        mainForm.setGeometry(screen->availableGeometry());
    mainForm.showMaximized();
    eventLoopRunning = true;
    const int code = app.exec();
    eventLoopRunning = false;
    // The callback refers to the local dictionary, so it is taken away before that object is
    // destroyed.
    ErrorHandler::instance().setReconnect(nullptr);
    return code;
}

CommonStart StartCommon(TFBCommon &common, TMainForm &mainForm)
{
    try {
        if (common.OpenDatabase() == TFBCommon::OpenResult::Cancelled)
            return CommonStart::Cancelled;
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        // Tells the two kinds of failure apart: without an open connection the start-up ends, with
        // one it goes on to the login.
        if (!common.con().isOpen())
            return CommonStart::NoConnection;
        // A bad Config.xml: the connection is open, the rest of the module's creation is skipped.
        mainForm.setPanelText(TMainForm::PanelConnection, common.connectionCaption());
        return CommonStart::Ready;
    }
    mainForm.setPanelText(TMainForm::PanelConnection, common.connectionCaption());
    mainForm.applyBranding(common.branding());
    // A failure here leaves the process formats unset, but still answers Ready.
    try {
        common.LoadShortCuts();
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        return CommonStart::Ready;
    }
    Formats::SetProcessFormats();
    return CommonStart::Ready;
}

SessionStart StartSession(TFBODictionary &dictionary, TMainForm &mainForm, TFFSplash &splash)
{
    splash.showNow();
    // The splash stays on top: a warning or an error would open behind it.
    struct SplashGivesWay
    {
        MessageDialogHandler previous;
        explicit SplashGivesWay(TFFSplash &splash)
        {
            // previous is filled by this very assignment and read only when a message arrives. The
            // lambda keeps this, so the object must stay where it was made.
            previous = SetMessageDialogHandler([this, &splash](const QString &m, MsgDlgType t, int b, int h) {
                splash.hide();
                return previous(m, t, b, h);
            });
        }
        // Puts the earlier handler back on every way out, the Locked return and the exceptions
        // included; the wrapper would otherwise outlive the object it points to.
        ~SplashGivesWay() { SetMessageDialogHandler(std::move(previous)); }
    } giveWay(splash);
    try {
        mainForm.SetupMenusForUser();
        mainForm.LoadLatestMenus();
        mainForm.InstallActionHook();
        // The version is not checked in a locked database.
        if (dictionary.CheckDatabaseLock())
            return SessionStart::Locked;
        dictionary.CheckDatabaseVersion();
    } catch (...) {
        splash.hide();   // the error window is not hidden behind it
        ErrorHandler::instance().HandleCurrentException();
        return SessionStart::Incomplete;
    }
    splash.close();
    return SessionStart::Ready;
}
