#!/usr/bin/env bash
# The layers stay in their order: fails on any #include of the product that runs against the table
# of layers (layers.txt), and on a table that names a layer before its line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$root/scripts/check_layers.py" "$root"
