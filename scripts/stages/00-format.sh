#!/usr/bin/env bash
# The tree stays clang-formatted: fails on any C++ file that clang-format would change.
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every C++ file is clang-formatted"
