# Kelvra: `make test` and `make run` do all set-up on a fresh machine.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)

ifeq ($(SAN),1)
BUILD ?= build-asan
CMAKE_FLAGS += -DKELVRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else ifeq ($(TSAN),1)
BUILD ?= build-tsan
CMAKE_FLAGS += -DKELVRA_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
BUILD ?= build
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif

# WERROR=1 makes every warning an error in this build folder (as CI builds),
# WERROR=0 lifts it; without either the folder keeps what it had.
ifeq ($(WERROR),1)
CMAKE_FLAGS += -DKELVRA_WERROR=ON
else ifeq ($(WERROR),0)
CMAKE_FLAGS += -DKELVRA_WERROR=OFF
endif

# `make fuzz`: the fuzz harnesses, built by clang with libFuzzer, ASan and
# UBSan in build-fuzz/, each run for FUZZ_SECONDS; FUZZ=regex picks some,
# FUZZ_PARALLEL runs that many at once.
FUZZ_SECONDS  ?= 60
FUZZ_PARALLEL ?= 1
FUZZ          ?=

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS) || { $(CURDIR)/scripts/failed-tests-summary .; exit 8; }

run: build
	@$(BUILD)/bin/kelvra

bench: build
	@set -e; for b in $(BUILD)/bench/*; do [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; "$$b" $(BENCH_ARGS); done

fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DKELVRA_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target kelvra_fuzzers
	@scripts/run-fuzzers build-fuzz --seconds $(FUZZ_SECONDS) --parallel $(FUZZ_PARALLEL) --only '$(FUZZ)'

clean:
	@rm -rf build build-asan build-fuzz build-tsan
