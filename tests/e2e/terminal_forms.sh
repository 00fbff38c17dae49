#!/usr/bin/env bash
# dyrload on a pseudo-terminal: the form chosen for each kind of terminal, and the console text
# line by line when nothing is shown.
exec python3 -B "$(dirname "$0")/terminal_pty.py" "$1" forms
