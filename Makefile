# The three commands of the README, and the benchmarks and fuzzers.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test
#   make demo   build, start the local peers and show them on a live wall
#   make bench  build and run the benchmarks
#   make fuzz   build the fuzzers with clang and run each for FUZZ_SECONDS
#   make package  build the program as one image and make its release tarballs in PACKAGE_OUT
BUILD ?= build
PACKAGE_BUILD ?= build-package
PACKAGE_OUT ?= $(PACKAGE_BUILD)/packages
# A release is built with the feed's address and key: -DZORV_UPDATE_KEY=... (see the README).
PACKAGE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench fuzz clean demo package

all: build

deps:
	@tools/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

# A build folder copied with the tree names the tree it was made in, whose sources CMake would
# build into it with an error: it is configured anew for this tree.
configure: deps $(BUILD)/build.ninja
	@made_in=$$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' $(BUILD)/CMakeCache.txt); \
	if [ "$$(realpath -m "$$made_in")" != "$$(realpath -m $(BUILD))" ]; then \
	  echo "$(BUILD) was made in another copy of the tree: configuring it anew for this one"; \
	  rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles; \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/zorv

demo: build
	tools/demo $(BUILD)/app/zorv

# A test that fails is run once more before the run counts it failed: the tests that face real
# peers over loopback can miss one of their limits when every core is taken for minutes.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2

bench: build
	@set -e; for b in $(BUILD)/bench/bench_*; do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; \
	  head=$$(head -n5 "bench/$$(basename $$b).cpp" 2>/dev/null | grep '^// bench-needs:' || true); needs=; \
	  case "$$head" in *keyring*) needs="$$needs --keyring";; esac; \
	  case "$$head" in *display*) needs="$$needs --display";; esac; \
	  tools/run-test $$needs -- "$$b"; done

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@set -e; for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; name=$$(basename $$f); name=$${name#fuzz_}; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  long=$$(head -n5 "fuzz/fuzz_$$name.cpp" | sed -n 's|^// fuzz-max-len: *\([0-9]*\).*|-max_len=\1|p'); \
	  echo "== $$f for $(FUZZ_SECONDS) s $$long"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) $$long $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name; done

# A release needs none of the tests' peers.
package:
	@tools/install-deps --release
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_SHARED_LAYERS=OFF $(PACKAGE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target zorv zorv-setup
	tools/make-package $(PACKAGE_BUILD) $(PACKAGE_OUT)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
