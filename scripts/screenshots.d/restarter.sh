# Bootwarden as Teamlink starts it: its window during the wait before the restart, then the
# program it restarts started and Bootwarden ended; without parameters (the box, then the
# window waiting for Exit); and with a command that cannot be started.
set -euo pipefail

prog="$WORK/MAVO Program Files/Crewlink Upload Handler"
mkdir -p "$prog"
cp "$BUILD/restarter/Bootwarden" "$prog/Bootwarden"
# The program restarted: it only leaves a mark that it ran.
printf '#!/bin/sh\ntouch "$(dirname "$0")/restarted"\n' > "$prog/Teamlink"
chmod +x "$prog/Teamlink"

# Teamlink passes its own command line, which begins with its path: the path comes twice.
"$prog/Bootwarden" "\"$prog/Teamlink\" \"$prog/Teamlink\"" "MAVO - Crewlink" "Clean up and renew process" &
restarter=$!
# The restart follows 1500 ms after the window shows: the program is held still while its
# window is saved, so the picture is never a race with the restart.
id=$(wait_window "^KAJ Program Restarter $")
sleep 0.4
kill -STOP "$restarter"
import -window "$id" "$SHOTS/restarter-waiting.png"
echo "$SHOTS/restarter-waiting.png"
kill -CONT "$restarter"
wait "$restarter" || { echo "Bootwarden ended unsuccessfully" >&2; exit 1; }
for _ in $(seq 100); do [ -e "$prog/restarted" ] && break; sleep 0.1; done
[ -e "$prog/restarted" ] || { echo "Bootwarden did not start the program" >&2; exit 1; }

# Without parameters: the box, answered with a real key press, then the window with Exit.
"$prog/Bootwarden" &
restarter=$!
box=$(wait_window "^KAJ Program Restarter$")
shot "^KAJ Program Restarter$" restarter-no-parameters-box
xdotool windowfocus --sync "$box" key Return
shot "^KAJ Program Restarter $" restarter-no-parameters
id=$(wait_window "^KAJ Program Restarter $")
eval "$(xdotool getwindowgeometry --shell "$id")"
xdotool mousemove --window "$id" $((WIDTH - 50)) $((HEIGHT - 24)) click 1
wait "$restarter" || { echo "Bootwarden did not end with Exit" >&2; exit 1; }

# A command that cannot be started: the error box; the program ends by itself 3 s later.
"$prog/Bootwarden" "\"$prog/gone/Teamlink\"" "MAVO - Crewlink" "Clean up and renew process" &
restarter=$!
shot "^KAJ Program Restarter$" restarter-launch-failed
status=0
wait "$restarter" || status=$?
[ "$status" -eq 1 ] || { echo "Bootwarden ended with $status after a failed start" >&2; exit 1; }
