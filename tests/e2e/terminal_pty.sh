#!/usr/bin/env bash
# dyrload in sixels and kitty images on a pseudo-terminal: the decoded images against the dump.
exec python3 -B "$(dirname "$0")/terminal_pty.py" "$1" images
