#!/usr/bin/env bash
# Static analysis of our product and host code; any finding fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cppcheck --quiet --error-exitcode=1 --inline-suppr --std=c++17 --language=c++ \
  --enable=warning,style,performance,portability -D_WIN32 -D__i386__ \
  -I framework -I kernels -I host -I host/cli \
  framework kernels host
echo "cppcheck: no findings in framework/, kernels/, host/"
