#!/bin/bash
# The Windows programs in a real console: TORVAL.EXE and UPGRADE.EXE run
# under Wine inside a tmux session of 80x25, whose screen (text and colours)
# is read back with capture-pane while keys are typed with send-keys.
#
#   tests/windows/real_console_test.sh BUILD_DIR
#
# BUILD_DIR holds the cross build (TORVAL.EXE, UPGRADE.EXE, make_demo.exe).
# WINEPREFIX must name an initialised prefix. Prints one line per check and
# a closing "real-console: N passed, N failed" line; exits non-zero when a
# check failed.
set -u

build=$(cd "${1:?usage: real_console_test.sh BUILD_DIR}" && pwd)
: "${WINEPREFIX:?WINEPREFIX must name an initialised Wine prefix}"
export WINEDEBUG=-all

work=$(mktemp -d /tmp/gym-wincon-XXXXXX)
socket="gymwin-$$"
passed=0
failed=0

tmux_() { tmux -L "$socket" -f "$work/tmux.conf" "$@"; }
pane_pid=""
# Ends the program of the last session if it still runs (a check timed out):
# its pane's process group, by the pane's process id.
stop_program() {
  if [ -n "$pane_pid" ] && [ "$(tmux_ display -p -t gym '#{pane_dead}' 2>/dev/null)" = 0 ]; then
    kill -KILL -- "-$pane_pid" 2>/dev/null
  fi
  pane_pid=""
}
cleanup() {
  stop_program
  tmux_ kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
printf 'set -g remain-on-exit on\nset -g status off\nset -g history-limit 0\n' >"$work/tmux.conf"

ok() { passed=$((passed + 1)); echo "ok: $1"; }
not_ok() {
  failed=$((failed + 1))
  echo "FAILED: $1"
  echo "----- screen -----"
  tmux_ capture-pane -p -t gym 2>/dev/null
  echo "------------------"
}
check() { if eval "$2"; then ok "$1"; else not_ok "$1"; fi; }

screen() { tmux_ capture-pane -p -t gym; }
screen_colours() { tmux_ capture-pane -p -e -t gym; }
line() { screen | sed -n "${1}p"; }

# Waits (at most seconds) until the screen shows text; false on time-out.
wait_for() {
  local text=$1 seconds=${2:-20} i
  for ((i = 0; i < seconds * 10; i++)); do
    screen 2>/dev/null | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

# Waits until the program has ended and prints its exit code ("none" on
# time-out).
exit_code() {
  local i
  for ((i = 0; i < 200; i++)); do
    if [ -s "$work/exit" ]; then cat "$work/exit"; return; fi
    sleep 0.1
  done
  echo none
}

# Starts program (in the build directory) with dir as its current directory.
start() {
  local dir=$1 program=$2
  stop_program
  rm -f "$work/exit"
  tmux_ kill-server >/dev/null 2>&1
  tmux_ new-session -d -s gym -x 80 -y 25 \
    "cd '$dir' && wine '$build/$program'; echo \$? >'$work/exit'"
  pane_pid=$(tmux_ display -p -t gym '#{pane_pid}')
}

# Little-endian 32-bit number at offset in file.
int32_at() { od -An -t d4 -j "$2" -N 4 "$1" | tr -d ' '; }

# Demo data: a module directory with LORD beside it, and a 1.00 pair.
if ! (cd "$work" && wine "$build/make_demo.exe" demo >/dev/null 2>&1); then
  echo "FAILED: make_demo.exe could not lay out the demo data"
  echo "real-console: 0 passed, 1 failed"
  exit 1
fi
gym="$work/demo/gym"

# The main menu with its colours and marker; Down moves the marker.
start "$gym" TORVAL.EXE
check "TORVAL.EXE shows the main menu" 'wait_for "(Q)uit"'
check "the marker stands on the first row" '[ "$(line 7)" = "    √ (E)dit Players" ]'
colours=$(screen_colours)
check "the marker is magenta" 'grep -qF $'"'"'\e[35m√'"'"' <<<"$colours"'
check "the command letters are magenta in green text" \
  'grep -qF $'"'"'\e[32m(\e[35mE\e[32m)dit Players'"'"' <<<"$colours"'
tmux_ send-keys -t gym Down
check "Down moves the marker to the second row" 'wait_for "    √ (C)onfigure" 10'
check "the first row has lost the marker" '[ "$(line 7)" = "      (E)dit Players" ]'

# Enter opens the configuration editor; a changed value is saved.
if grep -q "Daily uses" "$(dirname "$0")/../../torval/config_editor.cpp"; then
  tmux_ send-keys -t gym Enter
  check "Enter opens the configuration editor" 'wait_for "Daily uses" 10'
  tmux_ send-keys -t gym c
  check "C asks for the new value" 'wait_for "New Value:" 10'
  tmux_ send-keys -t gym 7 Enter
  check "the editor shows the typed value" 'wait_for "Daily uses                  : 7" 10'
  tmux_ send-keys -t gym q
  check "Q leaves the editor for the main menu" 'wait_for "(Q)uit" 10'
else
  echo "skip: the configuration editor is not built yet; no value changed"
fi
tmux_ send-keys -t gym q
check "Q shows the closing screen" 'wait_for "Configuration Saved. Exiting TORVAL" 10'
code=$(exit_code)
check "TORVAL.EXE ends with exit code 0" '[ "$code" = 0 ]'
check "the closing screen stays after the end" 'screen | grep -qF "Configuration Saved. Exiting TORVAL"'
if grep -q "Daily uses" "$(dirname "$0")/../../torval/config_editor.cpp"; then
  check "the changed value is in TORVAL.DAT" '[ "$(int32_at "$gym/TORVAL.DAT" 260)" = 7 ]'
fi

# Ctrl-C reaches a program under Wine as a console control event: the break.
start "$gym" TORVAL.EXE
wait_for "(Q)uit" >/dev/null
tmux_ send-keys -t gym C-c
code=$(exit_code)
check "the break ends TORVAL.EXE with exit code 255" '[ "$code" = 255 ]'
check "the break writes ^C" 'screen | grep -qF "^C"'

# UPGRADE.EXE converts a 1.00 pair; TORVAL.EXE then reads it.
old="$work/demo/gym-100"
members_before=$(stat -c %s "$old/PLAYER.GYM")
start "$old" UPGRADE.EXE
check "UPGRADE.EXE asks its question" 'wait_for "Upgrade Thrag'"'"'s Gym from 1.00 to 1.10? (y/n)"'
tmux_ send-keys -t gym y
code=$(exit_code)
check "UPGRADE.EXE ends with exit code 0" '[ "$code" = 0 ]'
check "TORVAL.DAT is in the 1.10 layout" '[ "$(stat -c %s "$old/TORVAL.DAT")" = 560 ]'
check "PLAYER.GYM holds 1.10 records" \
  '[ "$(stat -c %s "$old/PLAYER.GYM")" = $((members_before / 25 * 26)) ]'
check "no temporary file is left" '! ls "$old" | grep -q "\\$\\$\\$"'
start "$old" TORVAL.EXE
check "TORVAL.EXE reads the converted files" 'wait_for "(Q)uit"'
tmux_ send-keys -t gym q
code=$(exit_code)
check "and ends with exit code 0" '[ "$code" = 0 ]'

# The arguments reach TORVAL.EXE whole, through the UTF-16 command line: a
# character outside ASCII is stored as its code page 437 byte and printed
# back as it was given.
(cd "$gym" && LC_ALL=C.UTF-8 wine "$build/TORVAL.EXE" config champName=é >/dev/null 2>&1)
code=$?
check "TORVAL.EXE config takes an argument outside ASCII" '[ "$code" = 0 ]'
check "it is stored as one code page 437 byte" \
  '[ "$(od -An -tx1 -j264 -N2 "$gym/TORVAL.DAT" | tr -d " ")" = 0182 ]'
printed=$(cd "$gym" && LC_ALL=C.UTF-8 wine "$build/TORVAL.EXE" config champName 2>/dev/null | tr -d '\r')
check "config prints it back as it was given" '[ "$printed" = "é" ]'

echo "real-console: $passed passed, $failed failed"
[ "$failed" = 0 ]
