# The two set-up commands of the README are `make run` and `make test`; both
# install the Debian packages that are missing first.
BUILD      ?= build
TEST_BUILD ?= build-test
TSAN_BUILD ?= build-tsan
PLAIN_BUILD ?= build-plain
WIN_BUILD  ?= build-windows
PACKAGE_BUILD ?= build-package
WIN_GUI_BUILD ?= build-windows-gui
WIN_PACKAGE_BUILD ?= build-package-windows
JOBS       ?= $(shell nproc)

.PHONY: deps configure build run test test-windows qt-windows bench install package package-windows clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRELVIK_TESTS=OFF

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the program itself: the benchmarks are built by `make bench`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target trelvik
	./$(BUILD)/trelvik

# Last, the scan under a real address-space limit (RLIMIT_AS), which cannot be
# had under the sanitizers (they reserve terabytes of it), and the program at
# rest against a plain window, which a sanitizer's threads would not let
# compare: a build without them.
test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_SANITIZE=ON -DTRELVIK_BENCH=OFF
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_TSAN=ON -DTRELVIK_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(PLAIN_BUILD) -DCMAKE_BUILD_TYPE=Release -DTRELVIK_BENCH=OFF
	cmake --build $(PLAIN_BUILD) -j $(JOBS) --target trelvik_memory_tests trelvik trelvik_plain_window
	cd $(PLAIN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -R '^(MemoryLimit|AllocationFailure|AtRest)\.'

# The window's code compiled for Windows against Debian's Qt headers; the
# layers below the window cross-built for Windows, statically, and tested
# under Wine; then Qt for Windows, built from Debian's source into
# ~/.cache/trelvik the first time and reused after, and the whole program
# against it: built with warnings as errors, its window's tests run under
# Wine, deployed as a folder, and that folder's program driven by keys under
# Wine; the Windows packages installed, used and uninstalled under Wine.
test-windows:
	@scripts/install-deps.sh --windows
	scripts/check-windows-gui.sh $(WIN_BUILD)/gui-check $(JOBS)
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	      -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/tests/windows/run_under_wine.sh -DCMAKE_BUILD_TYPE=Release \
	      -DTRELVIK_GUI=OFF -DTRELVIK_BENCH=OFF
	cmake --build $(WIN_BUILD) -j $(JOBS)
	scripts/test-windows.sh $(WIN_BUILD) $(JOBS)
	scripts/build-qt-windows.sh $(JOBS)
	scripts/test-windows-gui.sh $(WIN_GUI_BUILD) $(JOBS)

# Only Qt for Windows, built once into ~/.cache/trelvik.
qt-windows:
	@scripts/install-deps.sh --windows
	scripts/build-qt-windows.sh $(JOBS)

bench: build
	@scripts/install-deps.sh --bench
	bench/run.sh $(BUILD)

install: build
	cmake --install $(BUILD)

# The Debian package, in $(PACKAGE_BUILD), checked by lintian; then
# scripts/check-package.sh installs it on a fresh Debian 12 root and scans.
package:
	@scripts/install-deps.sh --package
	scripts/build-package.sh $(PACKAGE_BUILD) $(JOBS)

# The Windows packages, in $(WIN_PACKAGE_BUILD): the installer
# (trelvik-VERSION-x64.msi) and the portable zip, from the install rules that
# deploy the folder; Qt for Windows is built the first time, as for
# test-windows, which installs and uninstalls them under Wine.
package-windows:
	@scripts/install-deps.sh --windows
	scripts/build-qt-windows.sh $(JOBS)
	scripts/build-package-windows.sh $(WIN_PACKAGE_BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(PLAIN_BUILD) $(WIN_BUILD) $(WIN_GUI_BUILD) $(PACKAGE_BUILD) $(WIN_PACKAGE_BUILD)
