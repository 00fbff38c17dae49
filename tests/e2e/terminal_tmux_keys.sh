#!/usr/bin/env bash
# dyrload in a tmux pane: the picture against the dump, the quit keys, a resize.
exec python3 -B "$(dirname "$0")/terminal_tmux.py" "$1" keys
