#!/usr/bin/env bash
# Builds the library (which the README's Python example loads) and the rehabcmg
# command, and groups the bundled example assessments: the fixed-width records,
# then the XML documents, then the same ten assessments as the records held as
# a CSV table, with their stay numbers.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what building and running the command needs: no R, PostgreSQL or
# packaging tools (scripts/test.sh installs those).
scripts/deps.sh build
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target rehabcmg_cli rehabcmg > /dev/null
"$build_dir/cli/rehabcmg" group -q examples/assessments.txt examples/assessment.xml \
  examples/assessment_pair.xml | column -s, -t -o ' | '
echo
"$build_dir/cli/rehabcmg" group -q --keep stay_id examples/assessments.csv | column -s, -t -o ' | '
