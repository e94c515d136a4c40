# Teamlink on a small installed suite (its daily restart done for today) with the fake ULEX
# service: its run state, its log tab and its About box, its log in the file viewer; then a
# second install whose company settings are missing; then the demo install with a host folder
# Teamlink may read but not write; then a third that restarts itself through Bootwarden.
set -euo pipefail

# install <folder> <ULEX url> [last restart date]: program folder, local and host folders,
# settings, tables. Without a date of the last daily restart, Teamlink restarts at its first pass.
install() {
  local dir=$1 last=${3:-}
  mkdir -p "$dir/prog/Temp" "$dir/data" "$dir/host" "$dir/logs"
  cp "$BUILD/teamlink/Teamlink" "$dir/prog/Teamlink"
  printf '[DATA]\r\nPath=%s/data/\r\n[Database Setup]\r\nFirstCompanyDBPath=%s/host/\r\n[Global]\r\nLogFilePath=%s/logs/\r\nEmpSyncIdlTime=10\r\n[URL]\r\nIP=%s\r\n[User]\r\nUserName=admin\r\npwd=116.100.100.113.102.115.\r\nTencyName=default\r\n' \
    "$dir" "$dir" "$dir" "$2" > "$dir/prog/MAVO.INI"
  if [ -n "$last" ]; then
    printf '[Setup]\r\nEmpSyncReStartTime=02:00\r\nEmpSyncReStartLastDate=%s\r\n' "$last" >> "$dir/prog/MAVO.INI"
  else
    printf '[Setup]\r\nEmpSyncReStartTime=00:00\r\n' >> "$dir/prog/MAVO.INI"
  fi
  chmod 600 "$dir/prog/MAVO.INI"
  printf '[Version]\r\nVersionNo=2016.003\r\nUpdateNo=12\r\n' > "$dir/prog/Version.INI"
  printf '[Branches]\r\nBrnID=1\r\n' > "$dir/data/MAVOSys.ini"
  printf '[VynlineSystem]\r\nEnabled=1\r\n[SCHEDULE]\r\nStartDayOfWeek=1\r\n' > "$dir/host/nuvsys.ini"
  "$BUILD/tools/tbtool/tbtool" create "$dir/host" VynlineMaster EmployeeMaster CityMaster TimeZoneMaster \
    EmployeeEmail EmployeeTelePhones >/dev/null
  "$BUILD/tools/tbtool/tbtool" create "$dir/data" LocalVYNMaster LocalEmployeeMaster >/dev/null
}

# The id of a window named like <pattern> other than <id> (a box titled like its program).
wait_other() {
  local pattern=$1 known=$2 found
  for _ in $(seq 200); do
    found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | grep -vx "$known" | tail -1 || true)
    if [ -n "$found" ]; then echo "$found"; return 0; fi
    sleep 0.1
  done
  echo "no second window \"$pattern\"" >&2
  return 1
}

coproc FAKE { "$BUILD/tests/bin/fake_ulex_service" --user admin --password secret; }
echo port >&"${FAKE[1]}"
read -r _ port <&"${FAKE[0]}"

today=$(date +%Y.%m.%d)
install "$WORK/run" "http://127.0.0.1:$port" "$today"
"$WORK/run/prog/Teamlink" &
teamlink=$!
id=$(wait_window "^MAVO - Crewlink$")
for _ in $(seq 100); do
  grep -qs "Process ended... waiting for the next Process" "$WORK"/run/logs/*_Normal.Log && break
  sleep 0.1
done
sleep 1.5
xdotool windowmap "$id" windowactivate --sync "$id" 2>/dev/null || true
shot "^MAVO - Crewlink$" teamlink-running
# Real pointer clicks (no window manager here, so no keyboard focus): the "Log" tab ...
xdotool mousemove --window "$id" 187 172 click 1
shot "^MAVO - Crewlink$" teamlink-log-tab
# The log file's name clicked while the run goes on: a box says to stop first.
xdotool mousemove --window "$id" 300 200 click 1
box=$(wait_other "^MAVO - Crewlink$" "$id")
sleep 0.5
import -window "$box" "$SHOTS/teamlink-log-viewer-while-running.png"
echo "$SHOTS/teamlink-log-viewer-while-running.png"
xdotool windowfocus --sync "$box" key Return
# ... and Help > About.
xdotool mousemove --window "$id" 59 9 click 1
sleep 0.5
xdotool mousemove --window "$id" 75 32 click 1
about=$(wait_window "^About$")
shot "^About$" teamlink-about
xdotool mousemove --window "$about" 190 218 click 1
# Cancel, then Exit: the program ends as expected.
xdotool mousemove --window "$id" 134 81 click 1
sleep 0.5
shot "^MAVO - Crewlink$" teamlink-cancelled
# Stopped: the log file's name opens the log in the file viewer; its Close button closes it.
xdotool mousemove --window "$id" 300 200 click 1
viewer=$(wait_window "^File Viewer$")
shot "^File Viewer$" teamlink-log-viewer
xdotool mousemove --window "$viewer" 220 19 click 1
for _ in $(seq 100); do xdotool search --onlyvisible --name "^File Viewer$" >/dev/null 2>&1 || break; sleep 0.1; done
width=$(xdotool getwindowgeometry --shell "$id" | sed -n 's/^WIDTH=//p')
xdotool mousemove --window "$id" $((width - 50)) 81 click 1
wait "$teamlink"
grep -q "Crewlink Ended as Expected" "$WORK"/run/logs/*_Normal.Log || { echo "Teamlink did not end as expected" >&2; exit 1; }

install "$WORK/broken" "http://127.0.0.1:$port" "$today"
rm "$WORK/broken/host/nuvsys.ini"
"$WORK/broken/prog/Teamlink" &
teamlink=$!
sleep 2
shot "^MAVO - Crewlink$" teamlink-critical-error
# Idle after the critical error, so a log-off (SIGTERM) ends it.
kill "$teamlink"; wait "$teamlink" || true

# The demo's install, its host folder read-only (a share on which this account has no write
# rights): the pass sends the employees but cannot store its upload time, stops at that error,
# and its Progress tab says so until the next try. Root writes whatever the folder's mode says,
# so for root the folder is mounted read-only in a mount namespace of Teamlink's own (where the
# system allows one; else the shot is left out).
readonly_host() {
  "$BUILD/tools/demo/make_demo" "$WORK/readonly" "http://127.0.0.1:$port" admin secret >/dev/null
  cp "$BUILD/teamlink/Teamlink" "$WORK/readonly/MAVO/Teamlink"
  local host="$WORK/readonly/NUV Data" id
  chmod a-w "$host"
  if [ "$(id -u)" -eq 0 ]; then
    if ! unshare --map-root-user --mount true 2>/dev/null; then
      echo "teamlink-readonly-host left out: root, and no mount namespace to make the folder read-only" >&2
      return 0
    fi
    unshare --map-root-user --mount sh -c 'mount --bind -o ro "$1" "$1" && exec "$2"' sh "$host" \
      "$WORK/readonly/MAVO/Teamlink" &
  else
    "$WORK/readonly/MAVO/Teamlink" &
  fi
  teamlink=$!
  id=$(wait_window "^MAVO - Crewlink$")
  for _ in $(seq 200); do
    grep -qs "Exception Error in PerformActivitiesOnePass" "$WORK"/readonly/MAVO/Logs/*_Error.Log && break
    sleep 0.1
  done
  grep -qs "nuvsys.ini" "$WORK"/readonly/MAVO/Logs/*_Error.Log || { echo "Teamlink did not stop at the host folder" >&2; return 1; }
  sleep 1.5
  xdotool windowmap "$id" windowactivate --sync "$id" 2>/dev/null || true
  shot "^MAVO - Crewlink$" teamlink-readonly-host
  # A log-off (SIGTERM) ends it at once, in the middle of its wait.
  kill "$teamlink"; wait "$teamlink" || true
  chmod u+w "$host"
}
readonly_host

# The daily restart: Teamlink starts Bootwarden beside it and ends; Bootwarden shows what it
# restarts (held still while its window is saved) and starts Teamlink again.
install "$WORK/restart" "http://127.0.0.1:$port"
cp "$BUILD/restarter/Bootwarden" "$WORK/restart/prog/Bootwarden"
"$WORK/restart/prog/Teamlink" &
teamlink=$!
restarter=$(wait_window "^KAJ Program Restarter $" 30)
pid=$(xdotool getwindowpid "$restarter")
sleep 0.4
kill -STOP "$pid"
import -window "$restarter" "$SHOTS/teamlink-restart-bootwarden.png"
echo "$SHOTS/teamlink-restart-bootwarden.png"
kill -CONT "$pid"
wait "$teamlink" || true
for _ in $(seq 200); do
  [ "$(grep -c "Crewlink Started" "$WORK"/restart/logs/*_Normal.Log 2>/dev/null | awk -F: '{s += $NF} END {print s + 0}')" -ge 2 ] && break
  sleep 0.1
done
id=$(wait_window "^MAVO - Crewlink$" 30)
sleep 1.5
shot "^MAVO - Crewlink$" teamlink-restarted
# The restarted Teamlink runs on (it is no child of this script): Cancel, then Exit.
pid=$(xdotool getwindowpid "$id")
xdotool mousemove --window "$id" 134 81 click 1
sleep 1
width=$(xdotool getwindowgeometry --shell "$id" | sed -n 's/^WIDTH=//p')
xdotool mousemove --window "$id" $((width - 50)) 81 click 1
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "the restarted Teamlink did not end" >&2; kill -9 "$pid"; exit 1; fi
echo quit >&"${FAKE[1]}"
