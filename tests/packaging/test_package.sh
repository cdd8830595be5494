#!/usr/bin/env bash
# test_package.sh <declaratii_*.deb>: the package unpacked into a clean root (dpkg -x) works from
# the installed paths: its files and declared dependencies, every tool's Romanian --help and
# manual page, a company database made by the installed declaratii-admin from the installed SQL,
# whose demo declaration the installed d406export writes and the installed saftcheck accepts
# against the installed schema, efactcheck on an installed sample, then the administration tool's
# own test run with the installed tool. Needs the private server (scripts/pg-start.sh).
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"
deb="${1:?Utilizare: test_package.sh <pachet.deb>}"
work="$(mktemp -d)"
db="t21_pachet_$$"
cleanup() {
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
for tool in d406export saftcheck efactcheck efactura efactura-simulator raport declaratii-admin; do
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
# The demo company's January 2024 and its declaration, as the test fixtures make it.
psql -d "$db" -q -X -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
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

echo "== the administration tool's test with the installed tool"
DECLARATII_ADMIN_TOOL="$bin/declaratii-admin" bash "$ROOT/tests/admin/test_admin.sh" || fail "testul uneltei declaratii-admin instalate"
echo "OK"
