# Makefile — the two entry points: `make test` and `make demo`.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo pictures bench fuzz fuzz-long ios repo clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demonstration, with a screenshot of each step in $(BUILD)/demo-screenshots.
demo: build
	$(BUILD)/device/fernloop-device demo --screenshots $(BUILD)/demo-screenshots

# The README's pictures, from the demonstration's screenshots at one pixel a point.
pictures: build
	rm -rf $(BUILD)/pictures
	$(BUILD)/device/fernloop-device demo --screenshots $(BUILD)/pictures --scale 1 >/dev/null
	cp $(BUILD)/pictures/*-long-press-the-settings-icon-*.png docs/pictures/menu.png
	cp $(BUILD)/pictures/*-keyboard-opens-*.png docs/pictures/settings-page.png
	cp $(BUILD)/pictures/*-path-finder-*.png docs/pictures/path-finder.png
	cp $(BUILD)/pictures/*-add-to-fernloop-writes-*.png docs/pictures/add-to-fernloop.png

bench: build
	$(BUILD)/fernloop-bench

# FernLoop for iPhones alone: $(BUILD)/ios/{rootful,rootless}/FernLoop.dylib and the two .deb
# packages beside them (darwin/CMakeLists.txt). `make build` makes them too.
ios: configure
	cmake --build $(BUILD) -j $(JOBS) --target fernloop-ios

# A flat APT repository of both packages, with their depictions: $(BUILD)/repo/ (README).
repo: configure
	cmake --build $(BUILD) -j $(JOBS) --target fernloop-repo

# The fuzz targets, in a clang build of their own, FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: deps
	@[ -f build-fuzz/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFERNLOOP_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_domain fuzz_strings fuzz_plist
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The long run: half an hour a target, on as many processes as the machine has.
fuzz-long: deps
	@[ -f build-fuzz/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFERNLOOP_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_domain fuzz_strings fuzz_plist
	FUZZ_FORK=$(JOBS) fuzz/run.sh build-fuzz 1800

clean:
	rm -rf $(BUILD) build-ci build-ci-asan build-fuzz build-asan
