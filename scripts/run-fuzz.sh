#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs each fuzz target for a bounded time, starting from the seed corpus in
# tests/fuzz/corpus/<target>; new inputs and findings stay in the build dir.
# Usage: run-fuzz.sh <fuzz build dir> <seconds per target>
set -euo pipefail

BUILD_DIR=${1:-build-fuzz}
SECONDS_PER_TARGET=${2:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)

status=0
for target in fuzz_native_reader fuzz_csv_reader fuzz_vtp_reader fuzz_msh_reader; do
    work="$BUILD_DIR/fuzz-corpus/$target"
    artifacts="$BUILD_DIR/fuzz-artifacts/$target/"
    mkdir -p "$work" "$artifacts"
    echo "== $target for ${SECONDS_PER_TARGET}s"
    if ! "$BUILD_DIR/tests/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$work" "$ROOT/tests/fuzz/corpus/$target"; then
        echo "!! $target found a failure: see $artifacts"
        status=1
    fi
done
exit $status
