#!/usr/bin/env bash
# Builds the library and groups the bundled example assessments: the fixed-width
# records, then the XML documents.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target group_records group_xml > /dev/null
"$build_dir/examples/group_records" examples/assessments.txt
echo
"$build_dir/examples/group_xml" examples/assessment.xml examples/assessment_pair.xml
