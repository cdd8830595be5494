#!/usr/bin/env bash
# Progress rows of a running fill must be readable by another session before the fill ends.
# A third session holds a lock that the payments step needs, so the fill stops there, after
# the ledger and invoice steps have committed their rows; nothing depends on timing.
set -euo pipefail
q() { psql -d "$TEST_DB" -X -q -tA -v ON_ERROR_STOP=1 -c "$1"; }

q "call erp.spGenerateCompany(Seed => 3, StartDate => date '2024-01-01', Months => 1, LinesPerMonth => 1500)"
q "insert into saft.d406 (Id406, DataStart, DataEnd, State) values (5, '2024-01-01', '2024-01-31', 0)"

PGAPPNAME=d406_locker psql -d "$TEST_DB" -X -q -c "begin; lock table saft.d406_PaymentDetail in access exclusive mode; select pg_sleep(120); commit" >/dev/null 2>&1 &
locker=$!
for _ in $(seq 1 600); do
  [ "$(q "select count(*) from pg_locks l join pg_class c on c.oid = l.relation where c.relname = 'd406_paymentdetail' and l.granted and l.mode = 'AccessExclusiveLock'")" = 1 ] && break
  sleep 0.1
done

PGAPPNAME=d406_fill psql -d "$TEST_DB" -X -q -v ON_ERROR_STOP=1 \
  -c "call saft.spD406_FillData(Id406 => 5, StartDate => '2024-01-01', EndDate => '2024-01-31', IdPersoana => 1, LogId => '{LIVE}')" &
fill=$!

seen=""
for _ in $(seq 1 900); do
  waiting=$(q "select count(*) from pg_stat_activity where application_name = 'd406_fill' and wait_event_type = 'Lock'")
  if [ "$waiting" = 1 ]; then
    seen=$(q "select string_agg(LogText, '|' order by id) from saft.d406_Log where LogId = '{LIVE}'")
    break
  fi
  sleep 0.1
done
q "select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'd406_locker'" >/dev/null
wait "$fill"
wait "$locker" || true

case "$seen" in
  *"Final GL"*"Final facturi"*) ;;
  *) echo "log rows seen while the fill was running: '$seen'" >&2; exit 1 ;;
esac
case "$seen" in
  *"Final plati"*) echo "the fill was not caught before its end" >&2; exit 1 ;;
esac
[ "$(q "select count(*) from saft.d406_Log where LogId = '{LIVE}' and LogText = 'Final: toate datele'")" = 1 ] \
  || { echo "the fill did not finish after the lock was released" >&2; exit 1; }
