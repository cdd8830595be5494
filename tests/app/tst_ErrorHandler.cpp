/*
 * Checks what the user sees, what is logged and when a reconnect starts after an error reaches
 * ErrorHandler. The tests hand it errors directly, through RunHandled or through an event handler
 * that throws, and then look at three places: the scripted message boxes, the texts passed to the
 * error window and the rows of LOG_LOG. The handler is a single shared object, so its two
 * callbacks are set once for the class and taken away at the end. The database connection also
 * stays open from test to test, and the log rows add up.
 */
#include "Abort.h"
#include "Application.h"
#include "BCommon.h"
#include "DbError.h"
#include "ErrorHandler.h"
#include "FEroare.h"
#include "QirException.h"
#include "Query.h"
#include "ScriptedMessages.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A data column's value inside an expression.
#define FETCH(Type, name) [&] { QFETCH(Type, name); return name; }()

namespace {
// Compared character by character with the translated message, so the order of the "\r" and "\n\r"
// breaks matters.
const QString connectionFailureText = QStringLiteral(
    "Eroare de conectare la baza de date!\r"
    "Aplicatia va incerca sa se conecteze de 3 ori si se va inchide daca nu reuseste fara salvarea documentelor incepute!\n\r"
    "Este indicat sa reporniti aplicatia in cazul in care se reconecteaza dar totusi apar erori!");
const QString accountText = QStringLiteral("Ati introdus acelasi simbol pentru doua conturi diferite pe aceiasi perioada!");

// An object whose event handler fails, as a window's slot would.
class Throwing : public QObject
{
public:
    // Only QEvent::User throws; other events go the usual way, so the object can be created and
    // destroyed like any QObject.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw DbError(QStringLiteral("deadlock detected"));
        return QObject::event(e);
    }
};
} // namespace

class tst_ErrorHandler : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_exeDir;
    std::unique_ptr<TFBCommon> m_common;
    QStringList m_windowShown;
    int m_reconnects = 0;

    // Counts the rows whose message equals the text in full. Rows stay from test to test, so a
    // caller either uses a text of its own or compares the count before and after.
    int logRows(const QString &message)
    {
        Query q(m_common->con(), QStringLiteral("select count(*) from LOG_LOG where Message = :M"));
        q.setParamValue(QStringLiteral("M"), message);
        q.open();
        return q.value(0).toInt();
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        // No chooser is given, because the connection is opened below with a ready connection
        // string and not through the company list.
        m_common = std::make_unique<TFBCommon>(m_exeDir.path(), QStringList{}, nullptr);
        m_common->con().open(m_db->connectionString());
        // Both callbacks only record, so no real window opens and no reconnect is tried. They
        // capture this test object, so cleanupTestCase() has to remove them before it goes.
        ErrorHandler::instance().setErrorWindow([this](const QString &m) { m_windowShown << m; });
        ErrorHandler::instance().setReconnect([this] { ++m_reconnects; });
    }
    // Runs before each test and each data row, so the checks on the window and on the reconnect
    // count start from nothing.
    void init()
    {
        m_windowShown.clear();
        m_reconnects = 0;
    }
    void cleanupTestCase()
    {
        ErrorHandler::instance().setErrorWindow(nullptr);
        ErrorHandler::instance().setReconnect(nullptr);
        // The connection is closed before the test database it is open on is released.
        m_common.reset();
        m_db.reset();
    }

    void translationRulesApplyInOrder_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("translated");
        QTest::newRow("account symbol") << QStringLiteral("duplicate key value violates unique constraint \"IX_C_Account_UniqueSymbol\"") << accountText;
        QTest::newRow("connection failure") << QStringLiteral("Connection failure") << connectionFailureText;
        // The added full stop is enough to leave the text untranslated. This rule compares the
        // whole message, while the account, date and ticket rules look for a fragment inside it.
        QTest::newRow("only exactly") << QStringLiteral("Connection failure.") << QStringLiteral("Connection failure.");
        QTest::newRow("date") << QStringLiteral("'31/02' is not a valid date and time") << QStringLiteral("Introduceti un format de data corect!");
        QTest::newRow("tickets") << QStringLiteral("violation of PK__HR_TichetMaster_1") << QStringLiteral("Nu se pot introduce de 2 ori tichetele pentru aceeasi luna!");
        // The text holds both the account index name and the date phrase, so only the order of the
        // rules decides which translation comes out.
        QTest::newRow("first rule wins") << QStringLiteral("IX_C_Account_UniqueSymbol: x is not a valid date and time") << accountText;
        QTest::newRow("other") << QStringLiteral("division by zero") << QStringLiteral("division by zero");
    }
    void translationRulesApplyInOrder() { QCOMPARE(TranslateErrors(FETCH(QString, message)), FETCH(QString, translated)); }

    void plainPathsShowWithoutLogging_data()
    {
        QTest::addColumn<bool>("qir");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("reconnects");
        QTest::newRow("own error") << true << QStringLiteral("Parola veche este incorecta !") << QStringLiteral("Parola veche este incorecta !") << 0;
        // Everything up to and including "Eroare:" is dropped, here with the "P0001: " in front.
        // The space that followed the marker is kept, which is why the expected text starts with
        // one.
        QTest::newRow("server Eroare:") << false << QStringLiteral("P0001: Eroare: Documentul este inchis") << QStringLiteral(" Documentul este inchis") << 0;
        QTest::newRow("translated") << false << QStringLiteral("unique IX_C_Account_UniqueSymbol") << accountText << 0;
        QTest::newRow("lost connection") << false << QStringLiteral("Connection failure") << connectionFailureText << 1;
    }
    void plainPathsShowWithoutLogging()
    {
        QFETCH(QString, message);
        // Counted before the error is handled, since the same text may already be in the log. An
        // equal count afterwards shows that nothing was added.
        const int logged = logRows(QStringLiteral("Error: ") + message);
        // One answer is scripted for the one box expected. The object receives the boxes without
        // being passed to the handler, so it must exist before HandleError() is called.
        ScriptedMessages msgs({MrResult::OK});
        if (FETCH(bool, qir))
            ErrorHandler::instance().HandleError(EQirException(message));
        else
            ErrorHandler::instance().HandleError(DbError(message));
        QCOMPARE(msgs.messages(), QStringList{FETCH(QString, shown)});
        QCOMPARE(msgs.shown().first().type, MsgDlgType::Error);
        QVERIFY(m_windowShown.isEmpty());
        QCOMPARE(m_reconnects, FETCH(int, reconnects));
        QCOMPARE(logRows(QStringLiteral("Error: ") + message), logged);
    }

    void serverTextAfterEroareIsCut()
    {
        ScriptedMessages msgs({MrResult::OK});
        // 2500 characters follow the marker and 2000 are left. The marker itself does not count
        // towards the limit.
        ErrorHandler::instance().HandleError(DbError(QStringLiteral("Eroare:") + QString(2500, u'x')));
        QCOMPARE(msgs.messages().first().size(), 2000);
    }

    void unexpectedErrorIsLoggedShownAndSent()
    {
        // Left without answers, because this path uses the error window and no message box.
        ScriptedMessages msgs;
        ErrorHandler::instance().HandleError(DbError(QStringLiteral("division by zero")));
        QVERIFY(msgs.messages().isEmpty());
        QCOMPARE(m_windowShown, QStringList{QStringLiteral("division by zero")});
        const int id = ErrorHandler::instance().lastLogId();
        QVERIFY(id > 0);
        // Exactly one row is expected, so no other test in this class may log this same text.
        QCOMPARE(logRows(QStringLiteral("Error: division by zero")), 1);

        // The error window's send button flags that row for the administrator.
        TFFEroare window;
        QObject::connect(&window, &TFFEroare::send, [] { ErrorHandler::instance().SendToAdministrator(); });
        window.setMessage(QStringLiteral("division by zero"));
        // The click sends the signal, SendToAdministrator() marks the row that lastLogId() names,
        // and the query below reads that row's Flag.
        QTest::mouseClick(window.SpeedButton2, Qt::LeftButton);
        Query flag(m_common->con(), QStringLiteral("select Flag from LOG_LOG where Id = :Id"));
        flag.setParamValue(QStringLiteral("Id"), id);
        flag.open();
        QCOMPARE(flag.value(0).toInt(), 1);
    }

    void silentAbortShowsNothing()
    {
        ScriptedMessages msgs;
        // Abort() ends the work by an exception. RunHandled() has to catch it, or it would escape
        // into the test, and must let it pass without a box, a window or a reconnect.
        RunHandled([] { Abort(); });
        QVERIFY(msgs.messages().isEmpty());
        QVERIFY(m_windowShown.isEmpty());
        QCOMPARE(m_reconnects, 0);
    }

    void longMessagesAreCutForTheLog()
    {
        const QString message = QString(400, u'y');
        ErrorHandler::instance().HandleError(std::runtime_error(message.toStdString()));
        // The limit of 300 includes the "Error: " prefix. Its 7 characters leave room for 293 of
        // the 400 letters in the logged row.
        QCOMPARE(logRows((QStringLiteral("Error: ") + message).left(300)), 1);
        QCOMPARE(m_windowShown, QStringList{message});   // the window shows it whole
    }

    void failingLogStillShowsTheWindow()
    {
        Connection &con = m_common->con();
        // With the connection closed the log row cannot be written, but the error must still reach
        // the window.
        con.close();
        ErrorHandler::instance().HandleError(std::runtime_error("boom"));
        QCOMPARE(m_windowShown, QStringList{QStringLiteral("boom")});
        // The tests before this one left a row number above 0. It has to fall back to 0, or the
        // send below would flag the row of an older error.
        QCOMPARE(ErrorHandler::instance().lastLogId(), 0);
        ErrorHandler::instance().SendToAdministrator();   // nothing to flag, no error
        // Opened again for the tests that follow, which share this connection.
        con.open();
    }

    void errorWindowHidesAndShowsTheMessage()
    {
        TFFEroare window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Eroare netratata"));
        QVERIFY(window.messagePanelShown());
        // The window shrinks from 182 to 97 when the message panel is hidden and must return to
        // exactly 182, and the button's text changes with it.
        QCOMPARE(window.height(), 182);
        QTest::mouseClick(window.SpeedButton1, Qt::LeftButton);
        QVERIFY(!window.messagePanelShown());
        QCOMPARE(window.SpeedButton1->text(), QStringLiteral("Vezi mesaj!"));
        QCOMPARE(window.height(), 97);
        QTest::mouseClick(window.SpeedButton1, Qt::LeftButton);
        QCOMPARE(window.SpeedButton1->text(), QStringLiteral("Ascunde mesaj!"));
        QCOMPARE(window.height(), 182);
    }

    void eventHandlerFailuresReachTheHandler()
    {
        // The exception is caught in TApplication's notify(), so the running application object
        // has to be of that class.
        auto *app = qobject_cast<TApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        Throwing target;
        QEvent e(QEvent::User);
        QCOMPARE(app->notify(&target, &e), false);   // caught, the loop would go on
        QCOMPARE(m_windowShown, QStringList{QStringLiteral("deadlock detected")});
    }
};

// Written out because QTEST_MAIN would create a standard Qt application, whose notify() does not
// pass exceptions to the handler. The application object has to exist before the tests run.
int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    tst_ErrorHandler t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_ErrorHandler.moc"
