# Front door of the project: every target installs what is missing first.
#   make run    build (Release) and start the local gateway, host and client
#               (HOST_DISPLAY=:0: the host shares that display, else a private Xvfb one)
#   make test   build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   make bench  build (Release) and run the benchmarks (installs TigerVNC's packages,
#               scripts/bench-packages.txt, for the side-by-side comparison bench/vnc)
#   make fuzz   build the fuzz targets with clang and run each for FUZZ_SECONDS (60)
#   make package          Debian packages of a Release build, in build/package/debs
#   make package-check    the packages, checked with lintian and run from an unpacked tree
#   make translations     refresh translations/*.ts from the code's texts (lupdate)

JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE       := cmake -G Ninja -Wno-dev
# What make run starts: the client, the local gateway and the host (zorvex-tool reads the
# settings). HOST_DISPLAY=:0 makes the host share that display instead of a private one.
RUN_PROGRAMS := zorvex zorvex-gateway zorvex-tool zorvex-host

.PHONY: all deps test run bench fuzz release configure-release debug clean format package package-check translations

all: release

deps:
	@bash scripts/deps.sh

debug: deps
	@$(CMAKE) -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DZORVEX_SANITIZE=ON >/dev/null
	@cmake --build build/debug -j $(JOBS)

test: debug
	@cd build/debug && ctest --output-on-failure -j $(JOBS) --timeout 600

configure-release: deps
	@$(CMAKE) -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null

release: configure-release
	@cmake --build build/release -j $(JOBS)

# Builds only the programs it runs, not the tests.
run: configure-release
	@cmake --build build/release -j $(JOBS) --target $(RUN_PROGRAMS)
	@HOST_DISPLAY=$(HOST_DISPLAY) bash scripts/run.sh build/release

package: deps
	@bash scripts/package.sh build/package $(JOBS)

package-check: package
	@bash scripts/package-check.sh build/package

bench: deps
	@bash scripts/deps.sh scripts/bench-packages.txt || echo "(TigerVNC's packages are not installed: bench/vnc will be skipped)"
	@$(CMAKE) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DZORVEX_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target benchmarks
	@bash scripts/bench.sh build/bench

fuzz: deps
	@CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEX_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

translations: deps
	@bash scripts/update-translations.sh

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
