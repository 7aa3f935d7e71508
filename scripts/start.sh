#!/usr/bin/env bash
# Builds Hegemark, gives build/program demo data while its data folder is still empty,
# and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the program, its driver, the manual and the data folder; scripts/test.sh builds the tests.
cmake --build build --target hegemark hegemark-run manual datafolder
db=build/program/tables.db
# The build lays out an empty data folder; demo data go only into one without any rows.
if [ ! -f "$db" ] || [ "$(sqlite3 "$db" 'SELECT (SELECT count(*) FROM Flur) + (SELECT count(*) FROM Besitzer) + (SELECT count(*) FROM Jagd)')" = "0" ]; then
  build/hegemark-run mkdata build/program --demo 2000 --force
fi
exec build/program/hegemark "$@"
