# The two commands a newcomer needs:
#   make run    installs what is missing, builds and starts Vidolan
#   make test   installs what is missing, builds and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench screenshot clean

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vidolan

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	bash bench/compare.sh $(BUILD)

screenshot: build
	bash scripts/screenshot $(BUILD)

clean:
	rm -rf $(BUILD)
