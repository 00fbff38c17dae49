#!/usr/bin/env bash
# dyrload's early messages on a terminal: each on its own line, no raw file bytes.
exec python3 -B "$(dirname "$0")/messages_pty.py" "$1"
