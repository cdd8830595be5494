#!/usr/bin/env bash
# Sets up, builds, creates the demo company databases when missing, writes the company list and
# the connection files beside the executable, and opens the program.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh"
bash "$ROOT/scripts/pg-start.sh"
# The demo databases follow the checkout's server files: an existing one is upgraded in place
# (what a user typed in it stays), a missing one created.
bash "$ROOT/scripts/create-db.sh" declaratii_demo --demo --refresh
# The empty company has only the administrator: the server's role of the demo's, same password.
bash "$ROOT/scripts/create-db.sh" declaratii_gol --refresh </dev/null

# The demo user "maria" logs in by the system identity of whoever runs the demo: the program
# offers her name, the server proves it over its local socket (pg-start.sh maps the user to her).
identity="${USERDOMAIN:-}\\$(id -un)"
# psql binds the value only in statements read from its input, never in -c.
psql -d declaratii_demo -q -v ON_ERROR_STOP=1 -v id="$identity" <<'SQL'
update _Utilizator set WindowsUsers = :'id' where NumeUtilizator = 'maria';
SQL

# Before the login the program connects as the connection file's role, which may only ask who a
# system identity is; each person then logs in as his own role. The files beside the executable
# hold no password: libpq reads the connection file role's from the user's ~/.pgpass.
pgpass="$HOME/.pgpass"
entry="$PGHOST:$PGPORT:*:$APP_USER:$DECLARATII_APP_PASSWORD"
touch "$pgpass"; chmod 600 "$pgpass"
if ! grep -qxF "$entry" "$pgpass"; then
  # An older entry for the same server and role would win; replaced through a temporary file.
  tmp="$(mktemp "$pgpass.XXXXXX")"
  { grep -vF "$PGHOST:$PGPORT:*:$APP_USER:" "$pgpass" || true; echo "$entry"; } > "$tmp"
  chmod 600 "$tmp"; mv "$tmp" "$pgpass"
fi

exe_dir="$BUILD_DIR/app"
conn="Provider=PostgreSQL;Data Source=$PGHOST:$PGPORT;User ID=$APP_USER;Local Socket=$PG_DATA"
printf '\xff\xfe' > "$exe_dir/Conn.udl"
printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n%s;Initial Catalog=declaratii_demo\r\n' "$conn" \
  | iconv -f UTF-8 -t UTF-16LE >> "$exe_dir/Conn.udl"
cp "$exe_dir/Conn.udl" "$exe_dir/demo.udl"
# An encoded connection file: Base64 with "*" as the fill character.
printf '%s;Initial Catalog=declaratii_gol' "$conn" | base64 -w0 | tr '=' '*' > "$exe_dir/gol.con"
cat > "$exe_dir/Databases.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<databases>
  <firma name="Firma Demo SRL" con="demo.udl"/>
  <firma name="Firma Noua SRL (goala)" con="gol.con"/>
</databases>
XML

# The demo company talks to the local simulator of the e-Factura service while the program runs.
shared="$ROOT/../shared"
sim_args=()
[ -d "$shared/schemas/ubl/xsd" ] && sim_args+=(--schemas "$shared/schemas/ubl/xsd")
[ -d "$shared/efactura/samples" ] && sim_args+=(--samples "$shared/efactura/samples")
sim_out="$(mktemp)"
"$BUILD_DIR/einvoice/simulator/efactura-simulator" "${sim_args[@]}" > "$sim_out" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; rm -f "$sim_out"' EXIT
for _ in $(seq 50); do grep -q '^port ' "$sim_out" && break; sleep 0.1; done
sim_port=$(awk '/^port /{print $2}' "$sim_out")
psql -d declaratii_demo -q -v ON_ERROR_STOP=1 -v api="http://127.0.0.1:$sim_port/prod/FCTEL/rest/" \
     -v token="http://127.0.0.1:$sim_port/anaf-oauth2/v1/token" >/dev/null <<'SQL'
select _eFact_SetConf('ApiUrl', :'api'), _eFact_SetConf('PdfUrl', :'api'), _eFact_SetConf('TokenUrl', :'token');
SQL
echo "Simulatorul e-Factura ruleaza pe portul $sim_port."

cd "$exe_dir"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Nu exista un ecran (DISPLAY); programul porneste sub Xvfb."
  xvfb-run -a ./declaratii "$@"
else
  ./declaratii "$@"
fi
