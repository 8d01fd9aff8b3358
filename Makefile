# The front door. `make demo` and `make test` do all their own set-up.
SHELL := /bin/bash
.DEFAULT_GOAL := build

.PHONY: deps configure build test test-host test-fuzz test-windows test-demo test-package package demo bench screenshots clean

deps:
	@scripts/deps

configure: deps
	@mkdir -p build && cmake --preset cross >build/configure-cross.log 2>&1 || { cat build/configure-cross.log; exit 1; }
	@cmake --preset cross-x64 >build/configure-cross-x64.log 2>&1 || { cat build/configure-cross-x64.log; exit 1; }

# The DLL, the tool and the tests for x86 and for x64, and the installed trees:
# dist/ for x86 with the x64 tree in dist/x64/.
build: configure
	cmake --build --preset cross
	cmake --build --preset cross-x64
	cmake --install build/cross --prefix dist >/dev/null
	cmake --install build/cross-x64 --prefix dist/x64 >/dev/null

test-host: deps
	@cmake --preset host >/dev/null
	cmake --build --preset host
	ctest --preset host

# The fuzz targets for a bounded time each, from the committed seeds; any finding fails.
FUZZ_SECONDS ?= 60
PE_FUZZ_SECONDS ?= 30
test-fuzz: test-host
	@if [ -x build/host/bin/order_rules_fuzzer ]; then \
	    rm -rf build/fuzz-work && mkdir -p build/fuzz-work build/fuzz-artifacts && cp fuzz/corpus/* build/fuzz-work/ && \
	    build/host/bin/order_rules_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	        -artifact_prefix=build/fuzz-artifacts/ build/fuzz-work >build/fuzz.log 2>&1 \
	        || { tail -40 build/fuzz.log; echo "fuzzing found a fault: see build/fuzz-artifacts"; exit 1; }; \
	    grep -E 'stat::number_of_executed_units' build/fuzz.log | sed 's/^/fuzz: /'; \
	    rm -rf build/fuzz-pe-work && mkdir -p build/fuzz-pe-work && cp fuzz/pe-corpus/* build/fuzz-pe-work/ && \
	    build/host/bin/pe_image_fuzzer -max_total_time=$(PE_FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 \
	        -artifact_prefix=build/fuzz-artifacts/ build/fuzz-pe-work >build/fuzz-pe.log 2>&1 \
	        || { tail -40 build/fuzz-pe.log; echo "fuzzing the image reader found a fault: see build/fuzz-artifacts"; exit 1; }; \
	    grep -E 'stat::number_of_executed_units' build/fuzz-pe.log | sed 's/^/fuzz (images): /'; \
	else echo "fuzz: libFuzzer not available; the corpus replays ran as tests"; fi

# The Windows suite of the x86 build in a 64-bit prefix (WoW64: two registry
# views, as on most users' machines), where a dropped view flag shows, and in a
# 32-bit one (one view), where the same tests show that the library needs no
# redirection; and the suite of the x64 build in a 64-bit prefix of its own.
# The three runs share no prefix, so they go at once (scripts/test-windows).
test-windows: build
	scripts/test-windows

# The demo, once, as a user runs it; its exit status counts.
test-demo: build
	@$(MAKE) --no-print-directory demo >build/demo.log 2>&1 || { cat build/demo.log; echo "make demo failed"; exit 1; }
	@echo "make demo: ok (output in build/demo.log)"

# The release archives, then checked as a user unpacks them.
package: build
	scripts/package

test-package: package
	scripts/with-wine scripts/check-package >build/check-package.log 2>&1 || { cat build/check-package.log; echo "the release archive failed its check"; exit 1; }
	@echo "release archive: checked (output in build/check-package.log)"

test: test-host test-fuzz test-windows test-demo test-package

demo: build
	scripts/with-wine scripts/demo

# PluginManager.exe on planted lists, as PNGs under docs/screenshots/ (Xvfb and Wine).
screenshots: build
	scripts/with-wine scripts/screenshots

# Both builds, one after the other, in the same prefix; then the window's
# start-up in each build.
bench: build
	scripts/with-wine bash -c 'for build in cross cross-x64; do echo "== $$build"; scripts/wine-run build/$$build/bin/plugreg_bench.exe || exit; done && for build in cross cross-x64; do echo "== $$build (PluginManager)"; scripts/wine-run build/$$build/bin/manager_bench.exe || exit; done'

clean:
	rm -rf build dist
