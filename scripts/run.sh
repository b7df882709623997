#!/usr/bin/env bash
# Starts what the project has built so far from a build folder.
set -euo pipefail
dir=$1
echo "Built into $dir. Programs so far:"
ls "$dir"/tools/zorvex-tool 2>/dev/null || true
echo "The gateway, the host and the client are started here once they exist."
