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

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

run: build
	@$(BUILD)/bin/kelvra

bench: build
	@set -e; for b in $(BUILD)/bench/*; do [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; "$$b" $(BENCH_ARGS); done

clean:
	@rm -rf build build-asan build-tsan
