#!/usr/bin/env bash
# Ctrl-Z and fg on a terminal (a shell in tmux): once the player goes on in
# the foreground its keys are raw again, so q quits at once, unechoed,
# without Enter.
set -u
build=$(cd "$1" && pwd)
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
[ -f "$build/demo/DEMO.DYR" ] || { echo "FAIL: the demo was not built"; exit 1; }

tmp=$(mktemp -d)
socket="dyr-stop-$$-$RANDOM"
tm() { tmux -L "$socket" "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $1"; fail=1; }
# Waits up to 10 s for TEXT on the screen (with -x: a line that is TEXT
# exactly).
wait_for() {  # [-x] TEXT
  local how=-qF
  if [ "$1" = -x ]; then how=-qxF; shift; fi
  for _ in $(seq 200); do
    tm capture-pane -p -t t | grep "$how" -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

cp "$build/demo/DEMO.DYR" "$tmp/DEMO.DYR"
tm -f /dev/null new-session -d -s t -x 100 -y 30 "env -i PATH=$PATH TERM=xterm HOME=$tmp bash --norc --noprofile -i"
tm send-keys -t t "cd $tmp && PS1='ready> '" Enter
wait_for "ready>" || bad "no shell prompt"
# Started alone, so that the shell waits for the player itself to stop
# before it reports the job stopped.
tm send-keys -t t "$build/dyrload --display=none --console=terminal DEMO /R" Enter
wait_for "Over the hills" || bad "the player shows no text"
tm send-keys -t t C-z
wait_for "Stopped" || bad "Ctrl-Z did not stop the player"
tm send-keys -t t "fg" Enter
# Raw mode (no canonical input, no echo) is back on the pane's terminal.
pane_tty=$(tm display-message -p -t t '#{pane_tty}')
raw=no
for _ in $(seq 200); do
  stty -F "$pane_tty" -a 2>/dev/null | grep -q -- "-icanon.*-echo \|-echo .*-icanon" && { raw=yes; break; }
  sleep 0.05
done
[ $raw = yes ] || bad "after fg the terminal is not in raw mode again"
tm send-keys -t t q
# The shell's prompt comes back only once the player has ended; fg gives
# the player's status.
for _ in $(seq 200); do
  [ "$(tm capture-pane -p -t t | grep -c '^ready>')" -ge 3 ] && break
  sleep 0.05
done
tm send-keys -t t 'echo "status=$?"' Enter
wait_for -x "status=1" || bad "q did not quit at once after fg (the terminal was not taken again)"
tm capture-pane -p -t t | grep -q "^q" && bad "q was echoed after fg"
tm capture-pane -p -t t > "$tmp/screen"; [ $fail = 0 ] && echo "ok: after Ctrl-Z and fg, q quits at once without Enter"
[ $fail = 0 ] || cat "$tmp/screen"
exit $fail
