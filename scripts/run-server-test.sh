#!/usr/bin/env bash
# run-server-test.sh FILE: runs one server-side test (.sql through psql, or .sh with TEST_DB set)
# in a database of its own, cloned from the template that the test run built, then drops it.
# The clone is made by the administrator; the test itself runs as the demo's administrator person
# (server/demo/010_demo_users.sql), as the program does after its login.
set -euo pipefail
source "$(dirname "$0")/env.sh"
file="$1"
template="${DECLARATII_TEMPLATE_DB:-declaratii_template}"
db="t_$(basename "$file" | tr -c 'a-zA-Z0-9\n' '_' | tr 'A-Z' 'a-z')_$$"
psql -d postgres -qc "create database \"$db\" template \"$template\" owner $OWNER_ROLE"
trap 'psql -d postgres -qc "drop database if exists \"$db\" with (force)" >/dev/null 2>&1' EXIT
# A copy starts with the server's default database rights: the company's own again.
psql -d "$db" -qX -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
do $$ begin
    execute format('revoke all on database %I from public', current_database());
    execute format('grant connect on database %I to declaratii_app', current_database());
    execute format('grant connect, temporary on database %I to %I', current_database(), fnRol('persoane'));
end $$;
SQL
# The objects a test reads (fixture_<name>.sql beside test_<name>.sql) are made by the owner role,
# as the server files make theirs; the application role could not create them.
fixture="$(dirname "$file")/fixture_$(basename "${file%.*}" | sed 's/^test_//').sql"
if [ -f "$fixture" ]; then
  psql -d "$db" -q -X -v ON_ERROR_STOP=1 -c "set role $OWNER_ROLE" -f "$fixture" >/dev/null
fi
case "$file" in
  *.sql) PGUSER=administrator PGPASSWORD=admin psql -d "$db" -q -X -v ON_ERROR_STOP=1 -f "$file" ;;
  *.sh)  PGUSER=administrator PGPASSWORD=admin TEST_DB="$db" bash "$file" ;;
  *) echo "Tip de test necunoscut: $file" >&2; exit 2 ;;
esac
