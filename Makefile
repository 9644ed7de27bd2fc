# The two commands a newcomer needs:
#   make run    installs what building and running need, builds and starts Vidolan
#   make test   installs that and what the tests need, builds and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test test-sanitize test-package build build-tests deps deb-deps test-deps deb bench screenshot clean

deps:
	@bash scripts/install-deps

deb-deps:
	@bash scripts/install-deps --deb

test-deps:
	@bash scripts/install-deps --test

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Configures again with the tests on: a build directory made by `make run` had no test packages yet.
build-tests: test-deps $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DVIDOLAN_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vidolan

test: build-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in its own directory
# (all but the device VM, which make test runs and which emulation under the sanitizers would make too slow).
SANITIZE_BUILD ?= build-sanitize
$(SANITIZE_BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIDOLAN_SANITIZE=ON -DVIDOLAN_TESTS=ON

test-sanitize: test-deps $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -E devices_in_vm

# The tests whose code runs on several threads (the compressors' strip and slice threads, the capture window's
# preview converter, the stream writers), built with ThreadSanitizer: a report fails the test. tests/tsan.supp
# names the libraries we do not build whose own threads the sanitizer cannot follow.
THREAD_BUILD ?= build-tsan
THREAD_TESTS := codec_tests capture_tests capwin_tests stream_tests
$(THREAD_BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(THREAD_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDOLAN_SANITIZE_THREAD=ON -DVIDOLAN_TESTS=ON

test-thread: test-deps $(THREAD_BUILD)/build.ninja
	cmake --build $(THREAD_BUILD) -j $(JOBS) --target $(THREAD_TESTS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest --test-dir $(THREAD_BUILD) --output-on-failure -j $(JOBS) -R '^($(subst $() ,|,$(THREAD_TESTS)))$$'

# The Debian package, built by dpkg-buildpackage from a copy of the sources, into $(DEB_DIR)/.
DEB_DIR ?= build-deb
deb: deb-deps
	DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" bash scripts/build-deb $(DEB_DIR)

# The package as a user meets it: built, checked by lintian, installed with apt into a fresh Debian 12 root,
# recording there, then purged.
test-package: test-deps deb
	bash tests/package/check-control
	bash tests/package/install-in-root $(DEB_DIR)

bench: build-tests
	bash bench/compare.sh $(BUILD)

screenshot: build-tests
	bash scripts/screenshot $(BUILD)

clean:
	rm -rf $(BUILD)
