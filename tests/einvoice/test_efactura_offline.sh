#!/usr/bin/env bash
# The whole e-Factura flow offline, against the simulator: generate, upload, status, download of
# the answer, message list, received invoice and its PDF. Runs in the database TEST_DB as the
# program's role (scripts/run-server-test.sh); EFACTURA_BIN, EFACTURA_SIMULATOR, UBL_SCHEMAS and
# EFACT_SAMPLES name the programs and folders.
set -euo pipefail
: "${TEST_DB:?}" "${EFACTURA_BIN:?}" "${EFACTURA_SIMULATOR:?}" "${UBL_SCHEMAS:?}" "${EFACT_SAMPLES:?}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
q() { psql -d "$TEST_DB" -q -X -At -v ON_ERROR_STOP=1 "$@"; }
fail() { echo "ESEC: $*" >&2; exit 1; }

q -f "$root/server/demo/350_efact_demo.sql" >/dev/null

"$EFACTURA_SIMULATOR" --schemas "$UBL_SCHEMAS" --samples "$EFACT_SAMPLES" --polls 1 > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 50); do grep -q '^port ' "$work/sim.out" && break; sleep 0.1; done
port=$(awk '/^port /{print $2}' "$work/sim.out")
[ -n "$port" ] || fail "simulatorul nu a pornit"
api="http://127.0.0.1:$port/prod/FCTEL/rest/"
q -v api="$api" <<'SQL' >/dev/null
select _eFact_SetConf('ApiUrl', :'api'), _eFact_SetConf('PdfUrl', :'api'), _eFact_SetConf('Token', 'demo-token-0001');
SQL

id='{EF000001-0000-4000-8000-000000000001}'
# The connection text travels on standard input only.
conn="\"User ID=$PGUSER;Password=$PGPASSWORD;Initial Catalog=$TEST_DB;Data Source=$PGHOST:$PGPORT\""
exchange() { printf '%s\n' "$conn" | "$EFACTURA_BIN" "$1"; }
sqlid() { q -v id="$id" <<SQL
$1
SQL
}

# Generate and check against the schema.
sqlid "select xml from _eFact_GenereazaXML(:'id');" > "$work/factura.xml"
xmllint --noout --schema "$UBL_SCHEMAS/maindoc/UBL-Invoice-2.1.xsd" "$work/factura.xml" 2>/dev/null || fail "XML invalid"

# Upload, then status until the answer.
exchange "$(sqlid "select Request from _eFact_getInvoiceRequest(:'id');")"
[ "$(sqlid "select ExecutionStatus from _eFact_Invoice where IdDocument = :'id';")" = "0" ] || fail "incarcare"
exchange "$(sqlid "select Request from _eFact_getStatusRequest(:'id');")"
exchange "$(sqlid "select Request from _eFact_getStatusRequest(:'id');")"
[ "$(sqlid "select ExecutionStatus from _eFact_Invoice where IdDocument = :'id';")" = "ok" ] || fail "stare"

# The answer archive: the invoice as sent and the signature.
sqlid "select encode(Response, 'base64') from _eFact_Invoice where IdDocument = :'id';" | base64 -d > "$work/raspuns.zip"
python3 - "$work/raspuns.zip" <<'PY' || fail "arhiva raspunsului"
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
assert len(names) == 2 and any(n.startswith('semnatura_') for n in names), names
PY

# Message list, a received invoice and its PDF.
q -c "call _eFact_getLastMessages_ANAF(60)"
first=$(q -c "select min(Id) from _eFact_In_Invoice where Partener is null and Id like '41%'")
[ -n "$first" ] || fail "lista de mesaje"
q -v id="$first" <<'SQL' >/dev/null
call _eFact_getInvoiceANAF(:'id');
call _eFact_getPDFANAF(:'id');
SQL
[ -n "$(q -v id="$first" <<<"select Partener from _eFact_In_Invoice where Id = :'id';")" ] || fail "descarcare"
q -v id="$first" <<<"select encode(PDFFile, 'base64') from _eFact_In_Invoice where Id = :'id';" | base64 -d > "$work/primita.pdf"
head -c 5 "$work/primita.pdf" | grep -q '%PDF-' || fail "PDF"
echo "Flux e-Factura offline: generare, incarcare, stare, descarcare, lista, PDF - ok"
