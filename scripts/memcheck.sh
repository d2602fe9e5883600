#!/usr/bin/env bash
# Runs the example programs and the command on the bundled examples under
# valgrind's memcheck; fails on any memory error or leak.
#
#   scripts/memcheck.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
scripts/deps.sh test

memcheck() {
  valgrind --quiet --error-exitcode=1 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
    "$@" > /dev/null
}

memcheck "$build_dir/examples/group_records" examples/assessments.txt
memcheck "$build_dir/examples/group_xml" examples/assessment.xml examples/assessment_pair.xml
# A document that does not parse takes the parser's error road.
broken="$(mktemp --suffix=.xml)"
trap 'rm -f "$broken"' EXIT
printf '<ASSESSMENT><R6>1950</ASSESSMENT>' > "$broken"
memcheck "$build_dir/cli/rehabcmg" group -q -j 2 examples/assessments.txt examples/assessment.xml \
  examples/assessment_pair.xml "$broken"
memcheck "$build_dir/cli/rehabcmg" group -q --format jsonl --explain examples/assessments.txt
echo "memcheck: no errors, no leaks"
