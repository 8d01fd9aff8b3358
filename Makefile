# The front door. `make demo` and `make test` do all their own set-up.
SHELL := /bin/bash
.DEFAULT_GOAL := build

.PHONY: deps configure build test test-host test-windows test-demo demo bench clean

deps:
	@scripts/deps

configure: deps
	@mkdir -p build && cmake --preset cross >build/configure-cross.log 2>&1 || { cat build/configure-cross.log; exit 1; }

# The DLL, the tool, the tests, and the installed tree under dist/.
build: configure
	cmake --build --preset cross
	cmake --install build/cross --prefix dist >/dev/null

test-host: deps
	@cmake --preset host >/dev/null
	cmake --build --preset host
	ctest --preset host

test-windows: build
	scripts/with-wine ctest --preset cross

# The demo, once, as a user runs it; its exit status counts.
test-demo: build
	@$(MAKE) --no-print-directory demo >build/demo.log 2>&1 || { cat build/demo.log; echo "make demo failed"; exit 1; }
	@echo "make demo: ok (output in build/demo.log)"

test: test-host test-windows test-demo

demo: build
	scripts/with-wine scripts/demo

bench: build
	scripts/with-wine scripts/wine-run build/cross/bin/plugreg_bench.exe

clean:
	rm -rf build dist
