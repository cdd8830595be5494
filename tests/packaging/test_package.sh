#!/usr/bin/env bash
# test_package.sh <declaratii_*.deb>: the package unpacked into a clean root (dpkg -x) works from
# the installed paths: its files and declared dependencies, every tool's Romanian --help and
# manual page, a company database made by the installed declaratii-admin from the installed SQL,
# whose demo declaration the installed d406export writes and the installed saftcheck accepts
# against the installed schema, efactcheck on an installed sample, the installed administration tool
# against the checkout's and its upgrade from the installed files. Needs the private server (scripts/pg-start.sh).
# Then lintian (no error, no warning), and, as root, the package installed for real with apt-get
# against a cluster of Debian's own PostgreSQL: the company made by declaratii-admin as an
# administrator would (peer login of postgres, passwords typed), the program and d406export run
# by an ordinary user; package, cluster and configuration removed at the end.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"
deb="${1:?Utilizare: test_package.sh <pachet.deb>}"
work="$(mktemp -d)"
db="t21_pachet_$$"
installed=0 cluster="" etc_before=""
cleanup() {
  if [ "$installed" = 1 ]; then dpkg --purge declaratii >/dev/null 2>&1 || true; fi
  if [ -n "$cluster" ]; then pg_dropcluster --stop 15 "$cluster" >/dev/null 2>&1 || true; fi
  # /etc/declaratii as it was before the test's company was added.
  if [ "$etc_before" = none ]; then rm -rf /etc/declaratii
  elif [ -n "$etc_before" ]; then rm -rf /etc/declaratii && cp -a "$etc_before" /etc/declaratii; fi
  psql -d postgres -qc "drop database if exists \"$db\" with (force)" >/dev/null 2>&1 || true
  for g in persoane administratori efactura; do psql -d postgres -qc "drop role if exists \"${db}_$g\"" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "ESEC: $*" >&2; exit 1; }
root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin" share="$root/usr/share/declaratii"

echo "== files and dependencies"
for f in "$bin/declaratii" "$bin/d406export" "$bin/saftcheck" "$bin/efactcheck" "$bin/efactura" \
         "$bin/efactura-simulator" "$bin/raport" "$bin/declaratii-admin" "$share/sql/990_grants.sql" "$share/sql/demo/010_demo_users.sql" \
         "$share/Rapoarte" "$share/schemas" "$share/ubl/xsd" "$share/ubl/schematron" \
         "$root/usr/share/applications/declaratii.desktop" "$root/usr/share/icons/hicolor/scalable/apps/declaratii.svg"; do
  [ -e "$f" ] || fail "lipseste din pachet: ${f#$root}"
done
ls "$share"/schemas/*.xsd >/dev/null || fail "schema SAF-T lipseste"
xmllint --noout "$root/usr/share/icons/hicolor/scalable/apps/declaratii.svg" || fail "iconita nu e SVG valid"
grep -q '^Exec=declaratii' "$root/usr/share/applications/declaratii.desktop" || fail "intrarea de meniu nu porneste programul"
depends="$(dpkg-deb -f "$deb" Depends)"
for p in postgresql-client default-jre-headless libsaxonhe-java libpq5 libqt6core6 libxml2 libcurl; do
  grep -q "$p" <<<"$depends" || fail "dependenta $p lipseste: $depends"
done

echo "== --help and manual pages"
for tool in declaratii d406export saftcheck efactcheck efactura efactura-simulator raport declaratii-admin; do
  out="$(QT_QPA_PLATFORM=offscreen "$bin/$tool" --help)" || fail "$tool --help a esuat"
  grep -qi "Stari de iesire" <<<"$out" || fail "$tool --help nu arata starile de iesire"
  page="$root/usr/share/man/man1/$tool.1.gz"
  [ -s "$page" ] || fail "lipseste pagina de manual $tool(1)"
  zcat "$page" | grep -q "Stari de iesire" || fail "pagina de manual $tool(1) nu are starile de iesire"
done

echo "== a company database from the installed files"
cfg="$work/config"
mkdir -p "$work/home"
HOME="$work/home" "$bin/declaratii-admin" create --config "$cfg" --firma "Firma Pachet" "$db" </dev/null >/dev/null \
  || fail "declaratii-admin create a esuat"
[ "$(psql -d "$db" -tAc "select count(*) from _FisiereServer")" = "$(ls "$share"/sql/[0-9]*.sql | wc -l)" ] \
  || fail "baza nu a fost facuta din fisierele instalate"
# The demo company's January 2024 and its declaration, as the test fixtures make it:
# fill_january <psql command...>
fill_january() {
"$@" -q -X -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
set role declaratii_owner;
call erp.spGenerateCompany(1, date '2024-01-01', 1, 200);
insert into saft.d406 (Id406, IdLocatie, IdOperator, DataStart, DataEnd, State) values (1, 1, 1, '2024-01-01', '2024-01-31', 0);
insert into saft.d406_Header (Id406, AuditFileVersion, AuditFileCountry, AuditFileRegion, AuditFileDateCreated,
  SoftwareCompanyName, SoftwareID, SoftwareVersion, DefaultCurrencyCode, TaxReportingJurisdiction, CompanyEntity,
  SelectionStartDate, SelectionEndDate, PeriodStart, PeriodStartYear, PeriodEnd, PeriodEndYear, TaxAccountingBasis,
  TaxEntity, SegmentIndex, TotalSegmentsInSequence, HeaderComment, OtherCriteria)
values (1, '1.0', 'RO', 'RO-B', '2024-02-10', 'SC VANTORA SOFT SRL', 'QIRCONT RAPORTARE', '1.0', 'RON',
  'Romania', '', '2024-01-01', '2024-01-31', 1, 2024, 1, 2024, 'A', 'Company', '1', '1', 'L', '');
call saft.spD406_FillData_Header(1);
call saft.spD406_FillData_Mappings(1, '2024-01-01', '2024-01-31', 1);
call saft.spD406_FillData(1, '2024-01-01', '2024-01-31', 1, 'test');
SQL
}
fill_january psql -d "$db"
out="$work/D406 ianuarie.xml"
# As a person: the connection file names the server, the person logs in as himself; his password,
# with no ~/.pgpass entry of his, is one line of standard input.
(cd "$work" && env -u PGPASSWORD -u PGUSER HOME="$work/home" "$bin/d406export" --udl "$cfg/$db.udl" --utilizator administrator \
   --id406 1 --fisier "$out" <<<"admin") > "$work/export.log" 2>&1 || fail "d406export instalat: $(tail -5 "$work/export.log")"
rm -f "$out.err.txt"
"$bin/saftcheck" -v D406 "$out" || fail "saftcheck instalat respinge declaratia: $(head -5 "$out.err.txt")"
[ "$(head -n1 "$out.err.txt" | tr -d '\r')" = ok ] || fail "verdictul saftcheck: $(head -3 "$out.err.txt")"
# A broken file is refused by the same installed schema.
sed '0,/AuditFileCountry>RO</s//AuditFileCountry>ROMANIA</' "$out" > "$work/rau.xml"
cmp -s "$out" "$work/rau.xml" && fail "declaratia nu are tara firmei de stricat"
status=0; "$bin/saftcheck" -v D406 "$work/rau.xml" || status=$?
[ "$status" = 1 ] || fail "saftcheck a primit o declaratie stricata ($status)"

echo "== efactcheck on an installed sample"
sample="$share/efactura-exemple/ubl_b2g_example1.xml"
if [ -f "$sample" ]; then
  cp "$sample" "$work/factura.xml"
  "$bin/efactcheck" -v FACT1 "$work/factura.xml" || fail "efactcheck instalat: $(head -3 "$work/factura.xml.err.txt")"
  [ "$(head -n1 "$work/factura.xml.err.txt" | tr -d '\r')" = ok ] || fail "verdictul efactcheck: $(head -3 "$work/factura.xml.err.txt")"
fi

echo "== the installed administration tool"
# It is the checkout's script with its version filled in, so the tool's own test (admin.tool) covers
# its every flow; here what depends on where it is installed: the upgrade from the installed files.
diff <(sed '/^VERSION=/d' "$ROOT/admin/declaratii-admin") <(sed '/^VERSION=/d' "$bin/declaratii-admin") >&2 \
  || fail "declaratii-admin instalat difera de cel din depozit si in afara versiunii"
grep -qx "VERSION=\"$(dpkg-deb -f "$deb" Version)\"" "$bin/declaratii-admin" || fail "declaratii-admin instalat nu are versiunea pachetului"
HOME="$work/home" "$bin/declaratii-admin" upgrade "$db" </dev/null > "$work/upgrade.log" 2>&1 \
  || fail "declaratii-admin upgrade a esuat: $(tail -5 "$work/upgrade.log")"
grep -q "este la zi" "$work/upgrade.log" || fail "upgrade-ul unei baze facute din fisierele instalate a mai aplicat ceva: $(cat "$work/upgrade.log")"
echo "== the guide and the updater's key"
[ -s "$share/ghid/ghid.md" ] || fail "ghidul utilizatorului lipseste din pachet"
if [ -s "$share/ghid/ghid.html" ]; then
  # Every picture the page shows is in the package.
  for img in $(grep -o 'src="[^"]*"' "$share/ghid/ghid.html" | sed 's/^src="//; s/"$//'); do
    [ -s "$share/ghid/$img" ] || fail "ghidul arata o imagine care lipseste: $img"
  done
fi
openssl pkey -pubin -in "$share/updater-key.pem" -noout || fail "cheia programului de actualizare nu e o cheie publica"
"$bin/declaratii" --version | grep -qx "declaratii (Declaratii) $(dpkg-deb -f "$deb" Version)" || fail "declaratii --version"

echo "== lintian"
command -v lintian >/dev/null || fail "lipseste lintian (scripts/install-deps.sh il instaleaza)"
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 || status=$?
grep -E '^[EW]: ' "$work/lintian.txt" >&2 && fail "lintian are erori sau avertismente"
[ "$status" = 0 ] || fail "lintian a esuat ($status): $(tail -5 "$work/lintian.txt")"

if [ "$(id -u)" -ne 0 ]; then
  echo "(fara root: instalarea cu apt-get pe serverul Debian nu se incearca)"
  echo "OK"; exit 0
fi
echo "== apt-get install and a company on Debian's own PostgreSQL"
command -v pg_createcluster >/dev/null || fail "lipseste postgresql-common (pg_createcluster)"
# One such run at a time on a machine: the package and /etc/declaratii are the machine's.
exec 9>/var/lock/declaratii-package-test.lock
flock -w 1200 9 || fail "alt test al pachetului tine masina ocupata"
dpkg-query -W -f='${Status}' declaratii 2>/dev/null | grep -q "install ok installed" \
  && fail "declaratii este deja instalat; testul nu il inlocuieste (dpkg --purge declaratii)"
if [ -d /etc/declaratii ]; then etc_before="$work/etc-declaratii"; cp -a /etc/declaratii "$etc_before"; else etc_before=none; fi
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$deb" \
  > "$work/apt.log" 2>&1 || fail "apt-get install: $(tail -5 "$work/apt.log")"
[ "$(command -v declaratii)" = /usr/bin/declaratii ] || fail "programul nu este in /usr/bin"
man -w declaratii >/dev/null 2>&1 || [ -s /usr/share/man/man1/declaratii.1.gz ] || fail "lipseste pagina de manual declaratii(1)"
port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cluster="declaratii_pachet_$$"
pg_createcluster 15 "$cluster" -p "$port" >/dev/null || fail "pg_createcluster"
pg_ctlcluster 15 "$cluster" start || fail "pg_ctlcluster start"
company="deb_firma_$$"
# As the administrator: root, no host (the local socket, postgres by peer); his company
# administrator's password typed; the program role needs none, since every user of the machine comes in as it by peer.
(cd / && env -u PGHOST -u PGUSER -u PGPASSWORD -u DECLARATII_APP_PASSWORD -u DECLARATII_ADMIN_PASSWORD \
   declaratii-admin create -p "$port" --firma "Firma Ș&<Debian>" "$company" <<<'Adm1n ș') \
   > "$work/create.log" 2>&1 || fail "declaratii-admin create pe serverul Debian: $(tail -5 "$work/create.log")"
grep -q "Firma Ș&amp;&lt;Debian&gt;" /etc/declaratii/Databases.xml || fail "firma nu este in /etc/declaratii/Databases.xml"
iconv -f UTF-16LE -t UTF-8 "/etc/declaratii/$company.udl" | grep -q "Data Source=localhost:$port;" \
  || fail "fisierul de conexiune nu numeste serverul prin TCP"
(cd / && env -u PGHOST -u PGUSER -u PGPASSWORD declaratii-admin upgrade -p "$port" "$company") > "$work/upgrade.log" 2>&1 \
  || fail "declaratii-admin upgrade: $(tail -5 "$work/upgrade.log")"
grep -q "este la zi" "$work/upgrade.log" || fail "upgrade pe o baza noua: $(tail -3 "$work/upgrade.log")"
fill_january runuser -u postgres -- env -u PGUSER -u PGPASSWORD psql -h /var/run/postgresql -p "$port" -d "$company"
# An ordinary user of the machine, with a folder of his own and no ~/.pgpass.
home="$work/utilizator"
mkdir -p "$home" && chown nobody: "$home" && chmod 711 "$work"
as_user() { (cd "$home" && runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"); }
as_user declaratii --version | grep -q "^declaratii (Declaratii) " || fail "declaratii --version ca utilizator obisnuit"
# The program's first connection, as the gate: by peer over the socket, no password anywhere.
[ "$(as_user psql -X -w -h /var/run/postgresql -p "$port" -U declaratii_app -d "$company" -tAc "select session_user")" = declaratii_app ] \
  || fail "un utilizator obisnuit nu intra ca declaratii_app prin socketul local"
as_user psql -X -w -h localhost -p "$port" -U declaratii_app -d "$company" -tAc "select 1" >/dev/null 2>&1 \
  && fail "declaratii_app intra prin TCP fara parola"
as_user d406export --udl "/etc/declaratii/$company.udl" --utilizator administrator --id406 1 \
  --fisier "$home/D406.xml" <<<"Adm1n ș" > "$work/export-user.log" 2>&1 \
  || fail "d406export ca utilizator obisnuit: $(tail -5 "$work/export-user.log")"
[ "$(head -n1 "$home/D406.xml.err.txt" | tr -d '\r')" = ok ] || fail "verdictul declaratiei: $(head -3 "$home/D406.xml.err.txt")"
echo "OK"
