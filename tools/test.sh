#!/bin/bash
# Builds pylix and runs its whole test suite under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
pylix_setup
trap pylix_wine_down EXIT
ctest --test-dir "$PYLIX_BUILD" --output-on-failure --parallel "$(nproc)" "$@"
