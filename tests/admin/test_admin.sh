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

echo "== upgrade of a database built by an older version"
# The version before the e-Factura server files, with its own scripts and files.
first_efact="$(git -C "$ROOT" log --diff-filter=A --format=%H -- server/350_efact_schema.sql | tail -1)"
[ -n "$first_efact" ] || fail "istoria depozitului nu are fisierele e-Factura (clona completa?)"
old="$work/old"; mkdir -p "$old"
git -C "$ROOT" archive "$first_efact^" server scripts | tar -x -C "$old"
[ ! -e "$old/server/350_efact_schema.sql" ] || fail "versiunea veche are deja fisierele e-Factura"
olddb="t21_veche_$tag"; dbs+=("$olddb")
bash "$old/scripts/create-db.sh" "$olddb" --demo --replace </dev/null >/dev/null
counts="select (select count(*) from erp.document), (select count(*) from erp.document_linie), (select count(*) from _Utilizator),
               (select count(*) from saft.dictionary), (select string_agg(NumeUtilizator, ',' order by IdPersoana) from _Utilizator)"
before="$(psql -d "$olddb" -tAc "$counts")"
psql -d "$olddb" -qc "update _Persoana set Nume = 'Păstrat & <sigur>' where IdPersoana = 1"
# A user the server has no role for yet: the upgrade makes it, with a new password shown once.
old_user="veche_$tag"; roles+=("$old_user")
psql -d "$olddb" -qc "insert into _Persoana (IdPersoana, Nume) values (77, 'Veche'); insert into _Utilizator (IdPersoana, NumeUtilizator) values (77, '$old_user')"
before="$(psql -d "$olddb" -tAc "$counts")"
"$ADMIN" upgrade "$olddb" > "$work/out" 2>&1 || fail "upgrade: $(cat "$work/out")"
grep -q "Aplic 350_efact_schema.sql" "$work/out" || fail "fisierele e-Factura nu au fost aplicate: $(cat "$work/out")"
if grep -q "Aplic 010_security.sql" "$work/out"; then fail "un fisier pe care baza il avea a fost aplicat din nou"; fi
# The D406 files that can run twice are applied again: their newer tables and routines arrive.
grep -q "Aplic 250_saft_glxml.sql" "$work/out" || fail "un fisier schimbat care se poate reaplica nu a fost aplicat: $(cat "$work/out")"
[ "$(psql -d "$olddb" -tAc "select relpersistence from pg_class where oid = 'saft.d406GL_XMLTaxTotals'::regclass")" = u ] \
  || fail "tabela noua a fisierului reaplicat lipseste"
[ "$(psql -d "$olddb" -tAc "$counts")" = "$before" ] || fail "datele s-au schimbat la upgrade"
[ "$(psql -d "$olddb" -tAc "select Nume from _Persoana where IdPersoana = 1")" = "Păstrat & <sigur>" ] || fail "o modificare a utilizatorului s-a pierdut"
db="$olddb"
old_password="$(sed -n "s/^Utilizatorul $old_user are parola noua: \([^ ]*\) .*/\1/p" "$work/out")"
[ -n "$old_password" ] || fail "utilizatorul vechi nu a primit o parola noua: $(cat "$work/out")"
[ "$(as_person "$old_user" "$old_password" -tAc "select fnSessionPerson() || ':' || SchimbaParola from _Utilizator where NumeUtilizator = session_user")" = "77:1" ] \
  || fail "utilizatorul vechi nu se logheaza cu parola noua"
[ "$(psql -d "$olddb" -tAc "select count(*) from information_schema.columns where table_name = '_utilizator' and column_name = 'parola'")" = 0 ] \
  || fail "hash-urile vechi ale parolelor au ramas"
[ "$(as_person "$old_user" "$old_password" -tAc "select count(*) from _eFact_Invoice")" = 0 ] || fail "persoanele nu citesc tabelele noi"
as_person "$old_user" "$old_password" -tAc "select count(*) from QIR_REP_REPORTCATEGORY" >/dev/null || fail "persoanele nu citesc rapoartele"
"$ADMIN" upgrade "$olddb" > "$work/out" 2>&1 || fail "al doilea upgrade: $(cat "$work/out")"
grep -q "este la zi" "$work/out" || fail "al doilea upgrade a mai aplicat ceva: $(cat "$work/out")"

echo "== a failing file leaves nothing; a changed file is reported"
sql="$work/sql"; mkdir -p "$sql"
cp "$sql_src"/*.sql "$sql"/
printf 'create table t21_partial (a int);\nselect 1 / 0;\n' > "$sql/400_broken.sql"
status=0; "$ADMIN" upgrade --sql "$sql" "$olddb" > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "un fisier gresit nu a dat starea 1 ($status): $(cat "$work/out")"
[ "$(psql -d "$olddb" -tAc "select to_regclass('t21_partial') is null and not exists (select 1 from _FisiereServer where Fisier = '400_broken.sql')")" = t ] \
  || fail "fisierul gresit a lasat urme"
rm "$sql/400_broken.sql"
echo "-- o schimbare" >> "$sql/300_reports.sql"
"$ADMIN" upgrade --sql "$sql" "$olddb" > "$work/out" 2>&1 || fail "upgrade dupa un fisier gresit: $(cat "$work/out")"
grep -q "300_reports.sql s-a schimbat" "$work/out" || fail "schimbarea unui fisier aplicat nu a fost semnalata: $(cat "$work/out")"
echo "OK"
