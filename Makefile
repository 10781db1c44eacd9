# SPDX-License-Identifier: MIT
# The project's commands. Each target installs what is missing, configures and
# builds before it runs, so they work from a fresh clone.
MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Ninja when it is installed; a build folder keeps the generator it was made
# with, so the choice is only passed to a new one.
GENERATOR ?= $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
generator = $(if $(wildcard $(1)/CMakeCache.txt),,-G "$(GENERATOR)")

.PHONY: all deps configure build test demo bench sanitize tsan ci fuzz format format-check clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(call generator,$(BUILD_DIR)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	@./scripts/run-demo.sh $(BUILD_DIR)

bench: build
	@./scripts/run-benchmarks.sh $(BUILD_DIR)

# The Python modules stay out: the sanitizer runtimes cannot be loaded into
# an interpreter that was not built with them. Benchmarks and examples, which
# the sanitizer build does not run, are not built either.
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) $(call generator,$(SANITIZE_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUARN_BUILD_PYTHON=OFF -DQUARN_SANITIZE=ON -DQUARN_BUILD_BENCHMARKS=OFF \
		-DQUARN_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The test programs that run parallel code, under ThreadSanitizer; of them,
# the tests whose names say they run on several threads.
TSAN_TARGETS ?= quarn_basic_tests quarn_geometry_tests quarn_model_tests quarn_numerics_frame_field_tests \
	quarn_numerics_scalar_function_tests quarn_numerics_surface_tests
TSAN_TESTS ?= SeveralThreads
tsan: deps
	@cmake -S . -B $(TSAN_DIR) $(call generator,$(TSAN_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_PYTHON=OFF \
		-DQUARN_TSAN=ON -DQUARN_BUILD_BENCHMARKS=OFF -DQUARN_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' --no-tests=error

# The file readers under libFuzzer, ASan and UBSan, each for FUZZ_SECONDS.
fuzz:
	@./scripts/install-deps.sh --fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUARN_FUZZ=ON -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF \
		-DQUARN_BUILD_EXAMPLES=OFF $(CMAKE_FLAGS)
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_native_reader fuzz_csv_reader fuzz_vtp_reader fuzz_msh_reader
	@./scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format-14 -i

# Fails on any tracked C++ file that `make format` would change.
format-check:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format-14 --dry-run --Werror

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR)
