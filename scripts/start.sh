#!/usr/bin/env bash
# Builds Hegemark, gives build/program a demo data folder on first use, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
if [ ! -f build/program/tables.db ]; then
  build/hegemark-run mkdata build/program --demo 2000
fi
exec build/program/hegemark "$@"
