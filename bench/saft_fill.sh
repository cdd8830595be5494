#!/usr/bin/env bash
# bench/saft_fill.sh [LINES]: generates, in a database of its own, a company with about LINES
# ledger lines (default 1,000,000) in one month, times saft.spD406_FillData for that month, the
# refill of the same month and the export's chunk preparation, then drops the database.
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
lines="${1:-1000000}"
db="bench_saft_fill_$$"
# Nothing asked on a terminal: the database gets the demo's persons.
bash "$ROOT/scripts/create-db.sh" "$db" --demo-users --replace </dev/null
trap 'psql -d postgres -qc "drop database if exists \"$db\" with (force)" >/dev/null 2>&1
      for g in persoane administratori efactura; do psql -d postgres -qc "drop role if exists \"${db}_$g\"" >/dev/null 2>&1; done' EXIT
q() { psql -d "$db" -X -q -tA -v ON_ERROR_STOP=1 -c "$1"; }
now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

t0=$(now)
q "call erp.spGenerateCompany(Seed => 1, StartDate => date '2024-03-01', Months => 1, LinesPerMonth => $lines)"
t1=$(now)
q "insert into saft.d406 (Id406, DataStart, DataEnd, State) values (1, '2024-03-01', '2024-03-31', 0)"
q "call saft.spD406_FillData_Header(1)"
q "call saft.spD406_FillData_Mappings(Id406 => 1, StartDate => '2024-03-01', EndDate => '2024-03-31', IdPersoana => 1)"
t2=$(now)
q "call saft.spD406_FillData(Id406 => 1, StartDate => '2024-03-01', EndDate => '2024-03-31', IdPersoana => 1, LogId => '{BENCH}')"
t3=$(now)
q "call saft.spD406_FillData(Id406 => 1, StartDate => '2024-03-01', EndDate => '2024-03-31', IdPersoana => 1, LogId => '{BENCH2}')"
t4=$(now)
chunks=$(q "select ChunkNr from saft.fnD406_GLXMLPrepare(1)")
t5=$(now)
q "select * from saft.d406GL_XML where Chunk = $((chunks / 2)) order by IdJournalTransaction, IdJournalTransactionLine" >/dev/null
t6=$(now)
q "call saft.spD406_Validation(1)"
t7=$(now)

echo "ledger lines:          $(q "select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 1")"
echo "transactions:          $(q "select count(*) from saft.d406GL_JournalTransaction where Id406 = 1")"
echo "sale / purchase lines: $(q "select count(*) from saft.d406_SaleInvoiceDetail where Id406 = 1") / $(q "select count(*) from saft.d406_PurchaseInvoiceDetail where Id406 = 1")"
echo "payments:              $(q "select count(*) from saft.d406_PaymentDetail where Id406 = 1")"
echo "generate company:      $(secs "$t0" "$t1") s"
echo "spD406_FillData:       $(secs "$t2" "$t3") s (target < 60 s)"
echo "refill same month:     $(secs "$t3" "$t4") s"
echo "XML chunk preparation: $(secs "$t4" "$t5") s ($chunks chunks)"
echo "read one chunk:        $(secs "$t5" "$t6") s"
echo "validation:            $(secs "$t6" "$t7") s"
echo "fill log:"
q "select to_char(Moment, 'HH24:MI:SS.MS') || '  ' || LogText from saft.d406_Log where LogId = '{BENCH}' order by id"
