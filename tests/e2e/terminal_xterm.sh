#!/usr/bin/env bash
# dyrload in a real xterm -ti vt340 (sixels) under Xvfb: the picture is on the screen.
exec python3 -B "$(dirname "$0")/terminal_xterm.py" "$1"
