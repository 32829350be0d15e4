#!/usr/bin/env bash
# Static analysis of our product, host and picture code; any finding fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# Once for each target's branches: 32-bit x86, x64 (_WIN64) and ARM64.
for target in "-D__i386__" "-D_WIN64 -D__x86_64__" "-D_WIN64 -D__aarch64__"; do
  # shellcheck disable=SC2086
  cppcheck --quiet --error-exitcode=1 --inline-suppr --std=c++17 --language=c++ \
    --enable=warning,style,performance,portability -D_WIN32 $target \
    -I framework -I framework/interface -I kernels -I host -I host/cli -I pictures \
    framework kernels host pictures
done
echo "cppcheck: no findings in framework/, kernels/, host/, pictures/ (x86, x64, ARM64)"
