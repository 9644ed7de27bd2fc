# The two commands a newcomer needs:
#   make run    installs what building and running need, builds and starts Vidolan
#   make test   installs that and what the tests need, builds and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build build-tests deps test-deps bench screenshot clean

deps:
	@bash scripts/install-deps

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

bench: build-tests
	bash bench/compare.sh $(BUILD)

screenshot: build-tests
	bash scripts/screenshot $(BUILD)

clean:
	rm -rf $(BUILD)
