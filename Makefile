# Two entry points: `make run` builds the game and its demo content and starts it;
# `make test` builds everything twice (the Debug build with the sanitizers, and the
# optimized build that `make run` ships) and runs every test in both. Every test has a
# time limit of its own; --timeout is the limit of any test registered without one.
JOBS ?= $(shell nproc)

.PHONY: run build test test-debug test-release bench clean

build:
	scripts/deps.sh run
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGUNSHIP_TESTS=OFF
	cmake --build build -j $(JOBS)
	cmake --build build --target data

run: build
	@scripts/have-display.sh
	cd build/data && ../bin/gunship

test: test-debug test-release

test-debug:
	scripts/deps.sh test
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DGUNSHIP_TESTS=ON -DGUNSHIP_SANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure --timeout 600 -j $(JOBS)

# The fuzz targets ran in the sanitizer build; once is enough.
test-release:
	scripts/deps.sh test
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGUNSHIP_TESTS=ON -DGUNSHIP_FUZZ=OFF
	cmake --build build-release -j $(JOBS)
	cd build-release && ctest --output-on-failure --timeout 600 -j $(JOBS)

bench:
	scripts/deps.sh test
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGUNSHIP_TESTS=OFF -DGUNSHIP_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	cd build-bench && for b in bin/bench_*; do SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy $$b || exit 1; done

clean:
	rm -rf build build-test build-release build-bench
