/*
 * Describes the main window's actions and menu tree as plain data and works out what a given
 * person may see in them. Menu entries refer to actions by name, so the two lists filled in the
 * constructor belong together: an entry with an action takes its visibility from it.
 * SetupMenusForUser first settles the flags of the developer entries and of the actions, then lets
 * prune carry them up through the submenus; the reverse order would prune by stale flags. Whether
 * an action can run in the connected database is kept apart from its visibility.
 */
#include "MainMenu.h"

#include "Query.h"

namespace {

// The values follow the field order of TMenuDef, so a field added or moved there must be matched
// here. The entry starts visible and without children.
TMenuDef item(const QString &name, const QString &caption, const QString &action = {}, const QString &windowClass = {})
{
    return TMenuDef{name, caption, action, windowClass, true, {}};
}
TMenuDef separator(const QString &name) { return item(name, QStringLiteral("-")); }
// The list is taken by value so that it can be moved into the entry; the entry itself has neither
// action nor window class.
TMenuDef submenu(const QString &name, const QString &caption, QList<TMenuDef> children)
{
    TMenuDef m = item(name, caption);
    m.children = std::move(children);
    return m;
}

// Depth first, a parent before its children, and the first match wins, so entry names have to be
// unique in the whole tree. The pointer leads into the list itself: changes through it are kept,
// but it goes stale once that list is changed in size.
TMenuDef *find(QList<TMenuDef> &list, const QString &name)
{
    for (TMenuDef &m : list) {
        if (m.name == name)
            return &m;
        if (TMenuDef *inner = find(m.children, name))
            return inner;
    }
    return nullptr;
}

} // namespace

TMainMenu::TMainMenu()
{
    const QString file = QStringLiteral("File"), window = QStringLiteral("Window"), help = QStringLiteral("Help");
    // Values in the field order of TActionDef: name, caption, tag, category, window class,
    // shortcut, visible; the ones left out keep their defaults. Tag -1 or one of the three
    // categories exempts an action from the right check. Actions may share a tag and are then
    // shown or hidden together, as acParametrii and acConfigurareAplicatie with -9850.
    actions = {
        {QStringLiteral("FileExit1"), QStringLiteral("E&xit"), 0, file},
        {QStringLiteral("acUtilizator"), QStringLiteral("Utilizatori"), -9857},
        {QStringLiteral("acGrup"), QStringLiteral("Grupuri utilizatori"), -9856},
        {QStringLiteral("acActiuni"), QStringLiteral("Actiuni"), -9855},
        {QStringLiteral("acGrupxActiune"), QStringLiteral("Grup x Actiune"), -9854},
        {QStringLiteral("acGrupxUtilizator"), QStringLiteral("Grup x Utilizator"), -9853},
        {QStringLiteral("acReportSecurity"), QStringLiteral("Securitate rapoarte"), -4354},
        {QStringLiteral("acFirmeRaportoare"), QStringLiteral("Firme raportoare"), -1},
        {QStringLiteral("acParametrii"), QStringLiteral("Parametrii configurare"), -9850},
        {QStringLiteral("acVizualizariLogare"), QStringLiteral("Vizualizari logari"), 0, window},
        {QStringLiteral("acSQLManagement"), QStringLiteral("SQL Management Studio"), 0, window},
        {QStringLiteral("acD406"), QStringLiteral("D406 (Saft-T)"), -1, {}, QStringLiteral("TFFRaportD406")},
        {QStringLiteral("aeFactura"), QStringLiteral("e-Factura"), -1, {}, QStringLiteral("TFFeInvoice")},
        {QStringLiteral("WindowCascade1"), QStringLiteral("&Cascade"), 0, window},
        {QStringLiteral("WindowTileHorizontal1"), QStringLiteral("Tile &Horizontally"), 0, window},
        {QStringLiteral("WindowTileVertical1"), QStringLiteral("Tile &Vertically"), 0, window},
        {QStringLiteral("WindowMinimizeAll1"), QStringLiteral("&Minimize All"), 0, window},
        {QStringLiteral("WindowArrangeAll1"), QStringLiteral("&Arrange All"), 0, window},
        {QStringLiteral("HelpAbout1"), QStringLiteral("&About..."), 0, help},
        {QStringLiteral("HelpGhid"), QStringLiteral("&Ghidul utilizatorului"), 0, help},
        // Actions that no menu entry shows.
        {QStringLiteral("acLogin"), QStringLiteral("Login"), 0, file},
        {QStringLiteral("acToolBarrs"), QStringLiteral("Configurari toolbar"), 0, window},
        {QStringLiteral("acRapoarteFixe"), QStringLiteral("Rapoarte fixe"), -1, {}, {}, {}, false},
        {QStringLiteral("acRaport"), QStringLiteral("Raportare"), -1},
        {QStringLiteral("acQuick"), QStringLiteral("acQuick"), 0, file, {}, QStringLiteral("Ctrl+1")},
        {QStringLiteral("acAnulareReturClient"), QStringLiteral("Anulare retur factura client"), -9960},
        {QStringLiteral("acNavigate"), QStringLiteral("Harta documente"), -1},
        {QStringLiteral("acConfigurareAplicatie"), QStringLiteral("acConfigurareAplicatie"), -9850},
        {QStringLiteral("acRaportMacheta"), QStringLiteral("Machete rapoarte"), -10060},
        {QStringLiteral("acBugetMacheta"), QStringLiteral("Buget machete"), -10060},
        {QStringLiteral("acAtasamente"), QStringLiteral("Atasamente"), -1},
        {QStringLiteral("acValidari"), QStringLiteral("Validari generale"), -2026711},
        {QStringLiteral("acImportCSV"), QStringLiteral("Import CSV"), -1},
    };

    // Built apart because item() gives a visible entry. It has no action and no children, so prune
    // leaves the flag set here alone.
    TMenuDef actiuniHelp = item(QStringLiteral("mnActiuniHelp"), QStringLiteral("Actiuni"));
    actiuniHelp.visible = false;
    // Entries with an action leave their caption empty, since the action's caption is shown. An
    // action name must match one in the list above exactly, otherwise prune finds nothing and the
    // entry keeps its own flag.
    menu = {
        submenu(QStringLiteral("mnFile"), QStringLiteral("&File"), {
            item(QStringLiteral("mnChangePassword"), QStringLiteral("Change password"), {}, QStringLiteral("TFFChangePassword")),
            item(QStringLiteral("mnExit"), {}, QStringLiteral("FileExit1")),
            separator(QStringLiteral("mnLatestSeparator")),
        }),
        submenu(QStringLiteral("mnDictionare"), QStringLiteral("Dictionare"), {
            submenu(QStringLiteral("mnSecuritate"), QStringLiteral("Securitate"), {
                item(QStringLiteral("mnUtilizatori"), {}, QStringLiteral("acUtilizator")),
                item(QStringLiteral("mnGrupuri"), {}, QStringLiteral("acGrup")),
                separator(QStringLiteral("mnSecuritateSep1")),
                item(QStringLiteral("mnActiuni"), {}, QStringLiteral("acActiuni")),
                item(QStringLiteral("mnGrupxActiune"), {}, QStringLiteral("acGrupxActiune")),
                item(QStringLiteral("mnGrupxUtilizator"), {}, QStringLiteral("acGrupxUtilizator")),
                separator(QStringLiteral("mnSecuritateSep2")),
                item(QStringLiteral("mnSecuritateRapoarte"), {}, QStringLiteral("acReportSecurity")),
            }),
            item(QStringLiteral("mnFirmeRaportoare"), {}, QStringLiteral("acFirmeRaportoare")),
        }),
        submenu(QStringLiteral("mnConfigurari"), QStringLiteral("Configurari"), {
            item(QStringLiteral("mnInitializari"), QStringLiteral("Initializari firma gazda")),
            item(QStringLiteral("mnParametrii"), {}, QStringLiteral("acParametrii")),
            separator(QStringLiteral("mnConfigurariSep1")),
            item(QStringLiteral("mnVizualizariLogari"), {}, QStringLiteral("acVizualizariLogare")),
            separator(QStringLiteral("mnConfigurariSep2")),
            item(SqlMonitor, QStringLiteral("SQL Monitor")),
            item(SqlRun, QStringLiteral("SQL Run"), {}, QStringLiteral("TFFSQLRun")),
            item(QStringLiteral("mnSQLManagement"), {}, QStringLiteral("acSQLManagement")),
        }),
        submenu(QStringLiteral("mnRaportare"), QStringLiteral("Raportare"), {
            item(QStringLiteral("mnD406"), {}, QStringLiteral("acD406")),
            item(QStringLiteral("mneFactura"), {}, QStringLiteral("aeFactura")),
        }),
        item(QStringLiteral("mnRapoarte"), QStringLiteral("Rapoarte"), {}, QStringLiteral("TFFAlegereRaport")),
        submenu(QStringLiteral("mnWindow"), QStringLiteral("&Window"), {
            item(QStringLiteral("mnCascade"), {}, QStringLiteral("WindowCascade1")),
            item(QStringLiteral("mnTileHorizontal"), {}, QStringLiteral("WindowTileHorizontal1")),
            item(QStringLiteral("mnTileVertical"), {}, QStringLiteral("WindowTileVertical1")),
            item(QStringLiteral("mnMinimizeAll"), {}, QStringLiteral("WindowMinimizeAll1")),
            item(QStringLiteral("mnArrangeAll"), {}, QStringLiteral("WindowArrangeAll1")),
        }),
        submenu(QStringLiteral("mnHelp"), QStringLiteral("&Help"), {
            item(QStringLiteral("mnGhid"), {}, QStringLiteral("HelpGhid")),
            item(QStringLiteral("mnAbout"), {}, QStringLiteral("HelpAbout1")),
            actiuniHelp,
            item(QStringLiteral("mnStiri"), QStringLiteral("Stiri")),
        }),
    };
}

// Linear search by exact name, nullptr when unknown. The pointer leads into the list, so it must
// not be kept across a change of the list.
TActionDef *TMainMenu::action(const QString &name)
{
    for (TActionDef &a : actions)
        if (a.name == name)
            return &a;
    return nullptr;
}

TMenuDef *TMainMenu::entry(const QString &name) { return find(menu, name); }

// The tag is ignored. 2 lies in the range 0 to 2 that SetupMenusForUser takes as visible, so with
// this function as its actionRight every action it checks is shown.
int TMainMenu::GetActionRight(int) { return 2; }

// An unknown name is ignored. Only the reason is stored: visible stays as it is, so prune still
// counts the entry.
void TMainMenu::SetUnavailable(const QString &actionName, const QString &reason)
{
    if (TActionDef *a = action(actionName))
        a->unavailable = reason;
}

// Asks in two steps, because a select that names a missing function fails as a whole.
// to_regprocedure gives null for an unknown function instead of an error, so the first query can
// be run on either kind of database.
QString TMainMenu::EFacturaUnavailable(Connection &con)
{
    // A database built before the exchange could be left out always has it.
    Query check(con, QStringLiteral("select to_regprocedure('public._eFact_SchimbLipsa()') is not null as Are"));
    check.open();
    if (!check.value(QStringLiteral("Are")).toBool())
        return {};
    Query q(con, QStringLiteral("select public._eFact_SchimbLipsa() as Motiv"));
    q.open();
    return q.value(QStringLiteral("Motiv")).toString();
}

void TMainMenu::SetupMenusForUser(int idPersoana, const std::function<int(int tag)> &actionRight)
{
    const bool administrator = idPersoana == 1;
    // Set in both directions, so a call for another person also takes the entries away again.
    for (const QString &name : {SqlMonitor, SqlRun})
        if (TMenuDef *m = entry(name))
            m->visible = administrator;
    developerToolBarVisible = administrator;

    for (TActionDef &a : actions) {
        // Skipped actions keep the flag from the constructor; acRapoarteFixe, with tag -1, thus
        // stays hidden whatever the rights are.
        if (a.category == QLatin1String("Window") || a.category == QLatin1String("Help")
            || a.category == QLatin1String("File") || a.tag == -1)
            continue;
        // Only ranks 0, 1 and 2 show the action: 2 leaves it visible, while -1 or 3 hides it.
        const int rank = actionRight(a.tag);
        a.visible = rank >= 0 && rank <= 2;
    }
    for (TMenuDef &m : menu)
        prune(m);
}

// Settles the children before their parent. With every right refused, mnSecuritate is left with
// just its two separators visible and is hidden; its parent mnDictionare stays, because
// acFirmeRaportoare has tag -1 and is never checked.
void TMainMenu::prune(TMenuDef &m)
{
    if (!m.action.isEmpty())
        if (const TActionDef *a = action(m.action))
            m.visible = a->visible;
    // A hidden entry already hides all that is below it, and an entry without children has nothing
    // more to decide.
    if (!m.visible || m.children.isEmpty())
        return;
    bool any = false;
    // No early end at the first visible child: the others need their own flags settled too, and
    // prune(c) must run before c.visible is read.
    for (TMenuDef &c : m.children) {
        prune(c);
        any = any || (c.visible && !c.isSeparator());
    }
    m.visible = any;
}
