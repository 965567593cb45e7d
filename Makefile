# The two commands of a fresh machine: `make play` and `make test`.
# Both install what is missing first (scripts/setup.sh).

JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
CMAKE_GEN := -G Ninja
DATA_DIR  ?=
# The plain tree keeps line tables only (backtraces and sanitizer reports name files and lines):
# full -g costs about a third more compile time. `make DEBUG_INFO=-g` for variables in a debugger.
DEBUG_INFO ?= -g1

.PHONY: play test setup build build-asan test-plain test-asan bench clean

setup:
	@scripts/setup.sh

# The benchmarks are not part of `all`; `make test` builds them after the plain tree's tests.
PLAIN_TARGETS ?= all benchmarks

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINDLE_WERROR=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $(DEBUG_INFO) -DNDEBUG"
	cmake --build $(BUILD) -j $(JOBS) --target $(PLAIN_TARGETS)

build-asan: setup
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZINDLE_WERROR=ON -DZINDLE_SANITIZE=ON -DZINDLE_BENCHMARKS=OFF -DZINDLE_UNTESTED_TOOLS=OFF
	cmake --build $(ASAN) -j $(JOBS)

test-plain: build
	scripts/run-tests.sh $(BUILD)

test-asan: build-asan
	scripts/run-tests.sh $(ASAN)

# Both trees; the sanitizer tree builds at low priority while the plain tree builds and tests
# (scripts/test-both.sh). `make test-plain` or `make test-asan` for one tree.
test: setup
	@BUILD=$(BUILD) ASAN=$(ASAN) JOBS=$(JOBS) MAKE="$(MAKE)" scripts/test-both.sh

play: build
	scripts/play.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN)
