# The setup of the Ninja test's project, shipped in the archive the test serves, built as a
# port's setup builds: CMake generates for Ninja, then builds. Every compile goes through
# tools/gate-cc.sh, which waits for the test's word; one job at a time, so that the status
# line after each compile carries that compile's step.
set -e
c="$E2E_CONTROL"
# The terminal the setup was given.
printf '%s|%s|%s\n' "${TERM-unset}" "${COLUMNS-unset}" "${LINES-unset}" > "$c/terminal"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER_LAUNCHER="$PWD/tools/gate-cc.sh"
cmake --build build --parallel 1
printf 'exec "$(dirname "$0")/build/demo"\n' > "Demo (recomp).sh"
