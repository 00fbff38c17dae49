#!/usr/bin/env bash
# dyrload on a pseudo-terminal ended by every signal that ends a process: the terminal is given back.
exec python3 -B "$(dirname "$0")/terminal_signals.py" "$1"
