#!/usr/bin/env bash
# dyrload in a tmux pane: SIGTERM, and Ctrl-Z with fg, leave the terminal as it was.
exec python3 -B "$(dirname "$0")/terminal_tmux.py" "$1" jobs
