#!/usr/bin/env bash
# declaratii-admin against the test server: bad calls, a company database created with hostile
# names and passwords (the application role logs in, the administrator's password works and never
# reaches the server log), the company list kept entry by entry, a database built by an older
# version's files and scripts upgraded without losing data, and a failing file that leaves nothing.
# DECLARATII_ADMIN_TOOL picks the tool (the package test passes the installed one, which then
# uses the installed server files); by default the checkout's, over server/.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"
ADMIN="${DECLARATII_ADMIN_TOOL:-$ROOT/admin/declaratii-admin}"
work="$(mktemp -d)"
dbs=()
roles=()
cleanup() {
  for d in "${dbs[@]}"; do
    psql -d postgres -qc "drop database if exists \"$d\" with (force)" >/dev/null 2>&1 || true
    # The company's groups are the server's: they go with it.
    for g in persoane administratori efactura; do psql -d postgres -qc "drop role if exists \"${d}_$g\"" >/dev/null 2>&1 || true; done
  done
  for r in "${roles[@]}"; do psql -d postgres -qc "drop role if exists \"$r\"" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "ESEC: $*" >&2; exit 1; }
# The tool's own user folders stay in the test's folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
tag="$$"
# The server files the tool uses: the installed ones beside an installed tool, else server/.
sql_src="$(dirname "$(readlink -f "$ADMIN")")/../share/declaratii/sql"
[ -d "$sql_src" ] || sql_src="$ROOT/server"

echo "== bad calls"
expect_status() {
  local want="$1"; shift
  local got=0
  "$ADMIN" "$@" </dev/null >"$work/out" 2>&1 || got=$?
  [ "$got" = "$want" ] || fail "declaratii-admin $* a iesit cu $got, nu $want: $(cat "$work/out")"
}
expect_status 2
expect_status 2 create
expect_status 2 sterge t21x
expect_status 2 create 'Firma;Rea'
expect_status 2 create Mare
expect_status 2 create t21x --password=secret
expect_status 2 upgrade t21x --demo
expect_status 3 upgrade "t21_lipsa_$tag"
expect_status 0 --help
grep -q "Stari de iesire" "$work/out" || fail "--help nu arata starile de iesire"

echo "== create, with hostile names and passwords"
db="t21_firma_$tag"; dbs+=("$db")
company="Firma & <Fiii> \"Ștefan\" 'ț' \\n 漢字 😀"
admin_password="P@r0la & <ș> 'x' \"y\" \\ ;:"
cfg="$work/config dir"
# Its own administrator's role: the server's "administrator" is the other companies'.
adm="adm ț'& $tag"; roles+=("$adm")
expect_status 2 create --administrator "pg_rau" "t21x"
printf '%s\n' "$admin_password" | "$ADMIN" create --config "$cfg" --firma "$company" --administrator "$adm" "$db" > "$work/out" 2>&1 \
  || fail "create: $(cat "$work/out")"
xmllint --noout "$cfg/Databases.xml" || fail "Databases.xml nu este XML valid"
[ "$(xmllint --xpath 'string(/databases/firma[@con="'"$db"'.udl"]/@name)' "$cfg/Databases.xml")" = "$company" ] \
  || fail "numele firmei nu s-a pastrat in Databases.xml: $(cat "$cfg/Databases.xml")"
udl="$(iconv -f UTF-16 -t UTF-8 "$cfg/$db.udl")"
grep -q "Initial Catalog=$db" <<<"$udl" || fail "fisierul de conexiune nu numeste baza: $udl"
grep -q "User ID=$APP_USER" <<<"$udl" || fail "fisierul de conexiune nu foloseste rolul aplicatiei: $udl"
if grep -qi "password" <<<"$udl"; then fail "fisierul de conexiune contine o parola"; fi
grep -qF "$PGHOST:$PGPORT:*:$APP_USER:" "$HOME/.pgpass" || fail "~/.pgpass nu are rolul aplicatiei"
[ "$(stat -c %a "$HOME/.pgpass")" = 600 ] || fail "~/.pgpass poate fi citit de altii"

# The program's way in: the connection file's role with the password from ~/.pgpass, then the
# person's own role, whose password the server checks.
as_app() { env -u PGPASSWORD PGUSER="$APP_USER" PGPASSFILE="$HOME/.pgpass" psql -X -q -w -v ON_ERROR_STOP=1 -d "$db" "$@"; }
as_person() { local u="$1" p="$2"; shift 2; PGUSER="$u" PGPASSWORD="$p" psql -X -q -w -v ON_ERROR_STOP=1 -d "$db" "$@"; }
[ "$(as_person "$adm" "$admin_password" -tAc "select fnSessionPerson()")" = 1 ] || fail "administratorul nu se poate loga cu parola data"
if as_person "$adm" "${admin_password}x" -tAc "select 1" >/dev/null 2>&1; then fail "o parola gresita a fost primita"; fi
[ "$(as_app -tAc "select current_user")" = "$APP_USER" ] || fail "conectarea nu s-a facut ca rolul aplicatiei"
if as_app -c "select count(*) from _Persoana" 2>/dev/null; then fail "rolul fisierului de conexiune citeste datele firmei"; fi
if as_person "$adm" "$admin_password" -c "delete from _FisiereServer" 2>/dev/null; then fail "administratorul poate sterge inregistrarea fisierelor"; fi
files_on_disk=$(ls "$sql_src"/[0-9]*.sql | wc -l)
[ "$(as_person "$adm" "$admin_password" -tAc "select count(*) from _FisiereServer where Sha256 ~ '^[0-9a-f]{64}$'")" = "$files_on_disk" ] \
  || fail "nu toate fisierele serverului sunt inregistrate cu suma lor"
if grep -aqF "P@r0la" "$PG_LOG"; then fail "parola administratorului a ajuns in jurnalul serverului"; fi

echo "== the company list keeps every company"
expect_status 3 create --config "$cfg" "$db"
db2="t21_alta_$tag"; dbs+=("$db2")
adm2="adm2_$tag"; roles+=("$adm2")
"$ADMIN" create --config "$cfg" --firma "A doua" --administrator "$adm2" "$db2" </dev/null >"$work/out" 2>&1 || fail "a doua firma nu s-a creat"
# Without a password the administrator gets a new one, shown once, and chooses his own at the login.
new_password="$(sed -n "s/^Utilizatorul $adm2 are parola noua: \([^ ]*\) .*/\1/p" "$work/out")"
[ -n "$new_password" ] || fail "parola noua a administratorului nu a fost aratata: $(cat "$work/out")"
db_saved="$db"; db="$db2"
[ "$(as_person "$adm2" "$new_password" -tAc "select SchimbaParola from _Utilizator where IdPersoana = 1")" = 1 ] \
  || fail "administratorul cu parola noua nu e rugat sa si-o aleaga"
db="$db_saved"
printf '\n' | "$ADMIN" create --replace --config "$cfg" --firma "Refacuta" --administrator "$adm" "$db" >/dev/null 2>&1 || fail "--replace nu a refacut baza"
[ "$(xmllint --xpath 'count(/databases/firma)' "$cfg/Databases.xml")" = 2 ] || fail "lista firmelor: $(cat "$cfg/Databases.xml")"
[ "$(xmllint --xpath 'string(/databases/firma[@con="'"$db"'.udl"]/@name)' "$cfg/Databases.xml")" = Refacuta ] \
  || fail "intrarea refacuta nu a inlocuit-o pe cea veche"
# The administrator's role existed: it keeps its password, nobody is asked to change it.
[ "$(as_person "$adm" "$admin_password" -tAc "select SchimbaParola from _Utilizator where IdPersoana = 1")" = 0 ] \
  || fail "rolul existent al administratorului nu si-a pastrat parola"

echo "== upgrade of databases built by older versions"
# Each old version builds its database with its own scripts and files; data is typed in; the
# upgrade keeps it and leaves every routine exactly as a new database has it.
routines="select p.oid::regprocedure::text || ' ' || md5(pg_get_functiondef(p.oid)) from pg_proc p
          where p.prokind in ('f', 'p') and p.pronamespace::regnamespace::text in ('public', 'saft', 'erp', 'roluri', 'dbo', 'rapoarte')
            and not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')
          order by 1"
psql -d "$db" -tAc "$routines" > "$work/routines.new"
grep -qi "^saft.fnd406_lock(" "$work/routines.new" || fail "lista rutinelor unei baze noi nu are blocarea declaratiei"
# The fill of a new database takes the per-declaration lock; an upgraded one must have that fill.
grep -qi "^saft.spd406_filldata_mappings(" "$work/routines.new" || fail "lista rutinelor unei baze noi nu are umplerea"
first_added() { git -C "$ROOT" log --diff-filter=A --format=%H -- "$1" | tail -1; }
versions=(
  "inainte de e-Factura|$(first_added server/350_efact_schema.sql)"
  "inainte de randurile de lucru pastrate|$(first_added server/225_saft_locks.sql)"
  "inainte de rolurile persoanelor|$(first_added server/800_person_roles.sql)"
)
counts="select (select count(*) from erp.document), (select count(*) from erp.document_linie), (select count(*) from _Utilizator),
               (select count(*) from saft.dictionary), (select count(*) from _GrupXUtilizator), (select count(*) from _GrupXActiuneXDrept),
               (select count(*) from ShortCut), (select count(*) from _PersonalParam),
               (select string_agg(NumeUtilizator, ',' order by IdPersoana) from _Utilizator)"
n=0
for v in "${versions[@]}"; do
  label="${v%%|*}"; commit="${v#*|}"; n=$((n + 1))
  [ -n "$commit" ] || fail "istoria depozitului nu are versiunea $label (clona completa?)"
  echo "-- $label (${commit:0:8}^)"
  old="$work/old$n"; mkdir -p "$old"
  parts=(server scripts)
  git -C "$ROOT" cat-file -e "$commit^:admin" 2>/dev/null && parts+=(admin)
  git -C "$ROOT" archive "$commit^" "${parts[@]}" | tar -x -C "$old"
  olddb="t21_veche${n}_$tag"; dbs+=("$olddb")
  bash "$old/scripts/create-db.sh" "$olddb" --demo --replace </dev/null >/dev/null
  psql -d "$olddb" -qc "update _Persoana set Nume = 'Păstrat & <sigur> ș ț ş ţ 漢字 😀' where IdPersoana = 1"
  # A user the server has no role for yet: the upgrade makes it, with a new password shown once.
  old_user="veche${n}_$tag"; roles+=("$old_user")
  psql -d "$olddb" -qc "insert into _Persoana (IdPersoana, Nume) values (77, 'Veche'); insert into _Utilizator (IdPersoana, NumeUtilizator) values (77, '$old_user')"
  before="$(psql -d "$olddb" -tAc "$counts")"
  "$ADMIN" upgrade "$olddb" > "$work/out" 2>&1 || fail "upgrade ($label): $(cat "$work/out")"
  [ "$(psql -d "$olddb" -tAc "$counts")" = "$before" ] || fail "datele s-au schimbat la upgrade ($label)"
  [ "$(psql -d "$olddb" -tAc "select Nume from _Persoana where IdPersoana = 1")" = "Păstrat & <sigur> ș ț ş ţ 漢字 😀" ] \
    || fail "o modificare a utilizatorului s-a pierdut ($label)"
  psql -d "$olddb" -tAc "$routines" > "$work/routines.old"
  missing="$(comm -23 "$work/routines.new" "$work/routines.old")"
  [ -z "$missing" ] || fail "dupa upgrade ($label) lipsesc sau difera rutinele: $missing"
  [ "$(psql -d "$olddb" -tAc "select count(*) from _FisiereServer where Sha256 is null")" = 0 ] \
    || fail "fisiere inregistrate fara a fi aplicate ($label)"
  db="$olddb"
  old_password="$(sed -n "s/^Utilizatorul $old_user are parola noua: \([^ ]*\) .*/\1/p" "$work/out")"
  [ -n "$old_password" ] || fail "utilizatorul vechi nu a primit o parola noua ($label): $(cat "$work/out")"
  [ "$(as_person "$old_user" "$old_password" -tAc "select fnSessionPerson() || ':' || SchimbaParola from _Utilizator where NumeUtilizator = session_user")" = "77:1" ] \
    || fail "utilizatorul vechi nu se logheaza cu parola noua ($label)"
  [ "$(psql -d "$olddb" -tAc "select count(*) from information_schema.columns where table_name = '_utilizator' and column_name = 'parola'")" = 0 ] \
    || fail "hash-urile vechi ale parolelor au ramas ($label)"
  [ "$(as_person "$old_user" "$old_password" -tAc "select count(*) >= 0 from _eFact_Invoice")" = t ] || fail "persoanele nu citesc tabelele noi ($label)"
  "$ADMIN" upgrade "$olddb" > "$work/out" 2>&1 || fail "al doilea upgrade ($label): $(cat "$work/out")"
  grep -q "este la zi" "$work/out" || fail "al doilea upgrade a mai aplicat ceva ($label): $(cat "$work/out")"
done

echo "== a failing file stops the upgrade with its name; a changed file is applied again"
sql="$work/sql"; mkdir -p "$sql/demo"
cp "$sql_src"/*.sql "$sql"/; cp "$sql_src"/demo/*.sql "$sql"/demo/
printf 'create table t21_partial (a int);\nselect 1 / 0;\n' > "$sql/400_broken.sql"
status=0; "$ADMIN" upgrade --sql "$sql" "$olddb" > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "un fisier gresit nu a dat starea 1 ($status): $(cat "$work/out")"
grep -q "Fisierul 400_broken.sql nu a putut fi aplicat" "$work/out" || fail "mesajul nu numeste fisierul gresit: $(cat "$work/out")"
if grep -q "adusa la zi\|este la zi" "$work/out"; then fail "un upgrade esuat a spus ca a reusit"; fi
[ "$(psql -d "$olddb" -tAc "select to_regclass('t21_partial') is null and not exists (select 1 from _FisiereServer where Fisier = '400_broken.sql')")" = t ] \
  || fail "fisierul gresit a lasat urme"
rm "$sql/400_broken.sql"
printf '\ncreate or replace function t21_schimbat() returns int language sql as $$ select 1 $$;\n' >> "$sql/300_reports.sql"
"$ADMIN" upgrade --sql "$sql" "$olddb" > "$work/out" 2>&1 || fail "upgrade dupa un fisier gresit: $(cat "$work/out")"
grep -q "Aplic 300_reports.sql" "$work/out" || fail "un fisier schimbat nu a fost aplicat din nou: $(cat "$work/out")"
grep -q "Aplic 820_report_rights.sql" "$work/out" || fail "fisierele de dupa cel schimbat nu au fost aplicate din nou: $(cat "$work/out")"
[ "$(psql -d "$olddb" -tAc "select t21_schimbat()")" = 1 ] || fail "schimbarea fisierului nu a ajuns in baza"
# A changed file that cannot run twice is refused before anything is applied.
sed -i '/^-- Applied again whenever it changes/d' "$sql/320_report_views.sql"
echo "-- o schimbare" >> "$sql/320_report_views.sql"
status=0; "$ADMIN" upgrade --sql "$sql" "$olddb" > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q "320_report_views.sql" "$work/out" || fail "un fisier schimbat care nu se poate reaplica nu a oprit upgrade-ul ($status): $(cat "$work/out")"
if grep -q "^Aplic" "$work/out"; then fail "s-a aplicat ceva inainte de refuz: $(cat "$work/out")"; fi

echo "== the run script upgrades an existing database in place, never drops it"
psql -d "$olddb" -qc "update _Persoana set Nume = 'Tastat de utilizator' where IdPersoana = 77"
bash "$ROOT/scripts/create-db.sh" "$olddb" --demo --refresh > "$work/out" 2>&1 || fail "create-db.sh --refresh: $(cat "$work/out")"
[ "$(psql -d "$olddb" -tAc "select Nume from _Persoana where IdPersoana = 77")" = "Tastat de utilizator" ] \
  || fail "create-db.sh --refresh a refacut o baza cu date"

echo "== a server without plpython3u: the e-Factura exchange is left out, then added"
nopy="t21_farapy_$tag"; dbs+=("$nopy")
"$ADMIN" create --fara-config --fara-extensie plpython3u --administrator "$adm2" "$nopy" </dev/null > "$work/out" 2>&1 \
  || fail "create fara plpython3u: $(cat "$work/out")"
q() { psql -d "$nopy" -tAc "$1"; }
[ "$(q "select count(*) from pg_extension where extname = 'plpython3u'")" = 0 ] || fail "plpython3u a fost creata desi lipsea"
[ "$(q "select to_regprocedure('_eFact_getInvoiceANAF(character varying)') is null")" = t ] || fail "procedurile schimbului exista fara plpython3u"
[ "$(q "select Lipseste from _FisiereServer where Fisier = '370_efact_anaf.sql'")" = plpython3u ] || fail "lipsa schimbului nu e inregistrata"
[ "$(q "select _eFact_SchimbLipsa()")" = "Schimbul e-Factura nu este instalat in aceasta baza de date (lipseste plpython3u)" ] \
  || fail "motivul lipsei schimbului: $(q "select _eFact_SchimbLipsa()")"
[ "$(q "select count(*) from _eFact_ConfView where Conf = 'ApiUrl'")" = 1 ] || fail "restul e-Factura lipseste"
"$ADMIN" upgrade --fara-extensie plpython3u "$nopy" > "$work/out" 2>&1 || fail "upgrade fara plpython3u: $(cat "$work/out")"
grep -q "este la zi" "$work/out" || fail "upgrade-ul fara limbaj a aplicat ceva: $(cat "$work/out")"
"$ADMIN" upgrade "$nopy" > "$work/out" 2>&1 || fail "upgrade cu plpython3u: $(cat "$work/out")"
grep -q "Aplic 370_efact_anaf.sql" "$work/out" || fail "schimbul nu a fost adaugat: $(cat "$work/out")"
[ "$(q "select to_regprocedure('_eFact_getInvoiceANAF(character varying)') is not null and _eFact_SchimbLipsa() is null and
           not exists (select 1 from _FisiereServer where Lipseste is not null or Sha256 is null)")" = t ] || fail "schimbul adaugat nu e complet"
# The renewed token is written by the exchange's own routine, which a sender may not call directly.
# (read whole: grep -q would close the pipe early and fail psql on a long body under pipefail)
[[ "$(q "select pg_get_functiondef('_eFact_PyLib()'::regprocedure)")" == *_eFact_StoreConf* ]] || fail "schimbul adaugat scrie tokenul prin _eFact_SetConf"
echo "OK"
