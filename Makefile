# Quorvane: the two commands a new user runs are `make demo` and `make test`.
# Both set the machine up first (idempotent) and build what they need.
SHELL := /bin/bash
JOBS ?= 2

.PHONY: all deps configure build build-native build-win32 test test-unit test-e2e demo wizard-shots bench bench-native fuzz clean

all: build

deps:
	bash scripts/setup.sh

build-native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

build-win32: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

build: build-native build-win32

test: build
	ctest --preset native

test-unit: build-native
	ctest --preset native -L unit

test-e2e: build
	ctest --preset native -L e2e

demo: build
	bash scripts/demo.sh

# Walks the example product's wizard under Wine on a private Xvfb display and saves a
# picture of every page (96 and 144 dots per inch), of a progress page in the middle of a
# copy and of the frames of a slide between two pages in build/native/e2e/wizard-shots/.
wizard-shots: build
	cd build/native && bin/zev_e2e --gtest_filter='Wizard.*'
	@echo "Pictures of the wizard's pages: $(CURDIR)/build/native/e2e/wizard-shots/"

bench: deps
	cmake --preset native-release >/dev/null
	cmake --build --preset native-release -j $(JOBS)
	bash scripts/bench.sh

# The native engine under Wine only: 2,000 files of 4 KB and one of 100 MB installed and
# uninstalled, against a bare CopyFileExW / DeleteFileW loop in the same prefix.
bench-native: deps
	cmake --preset native-release >/dev/null
	cmake --build --preset native-release -j $(JOBS) --target zevc
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target zevstub zev_archive_dll copyloop desktop_keeper copy_compare
	bash bench/wine_native_install.sh

# Each fuzz target for FUZZ_SECONDS (default 60); FUZZ_TARGETS picks some of them.
# Findings are copied into tests/fuzz/corpus/<target>/ to be committed with their fix.
fuzz: deps
	bash scripts/fuzz.sh

clean:
	rm -rf build
