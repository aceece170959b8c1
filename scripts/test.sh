#!/usr/bin/env bash
# Installs what the build needs when it is missing, then configures, builds
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
usage: scripts/test.sh [--sanitize LIST] [--filter REGEX]
  (no options)          plain build in build/, every test
  --sanitize LIST       build with these sanitizers, e.g. address,undefined
                        or thread, in build-LIST/ (commas become dashes)
  --filter REGEX        run only the tests whose names match REGEX
  --help                this text
USAGE
}

# The value of an option; an option at the end, or followed by another
# option, has none.
value_of() {
  if [ $# -lt 2 ] || [ -z "$2" ] || [ "${2#--}" != "$2" ]; then
    echo "scripts/test.sh: $1 needs a value" >&2
    usage >&2
    exit 2
  fi
}

sanitize=""
filter=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) value_of "$@"; sanitize="$2"; shift 2 ;;
    --filter) value_of "$@"; filter="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "scripts/test.sh: unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh

build_dir=build
[ -n "$sanitize" ] && build_dir="build-${sanitize//,/-}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSELVANE_WERROR=ON -DSELVANE_SANITIZE="$sanitize"
cmake --build "$build_dir" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
args=(--test-dir "$build_dir" --output-on-failure -j "$(nproc)")
[ -n "$filter" ] && args+=(-R "$filter")
ctest "${args[@]}"
