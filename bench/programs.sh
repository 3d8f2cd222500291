# Sourced by the benchmark scripts that time rastelo-convert as a whole
# program: builds it and rastelo-gen into $build (BUILD=dir, default build/)
# when they are missing, makes sure /usr/bin/time is there for peak memory,
# and sets $gen and $convert to the two programs.
build=${BUILD:-build}
if [[ ! -x "$build/tools/rastelo-gen" || ! -x "$build/app/rastelo-convert" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target rastelo-gen rastelo-convert >/dev/null
fi
if [[ ! -x /usr/bin/time ]]; then
  bash scripts/deps.sh time >/dev/null
fi
gen="$build/tools/rastelo-gen"
convert="$build/app/rastelo-convert"
