# Two entry points: `make run` builds the game and its demo content and starts it;
# `make test` builds everything with the sanitizers and runs every test.
JOBS ?= $(shell nproc)

.PHONY: run build test bench clean

build:
	scripts/deps.sh run
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGUNSHIP_TESTS=OFF
	cmake --build build -j $(JOBS)
	cmake --build build --target data

run: build
	cd build/data && ../bin/gunship

test:
	scripts/deps.sh test
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DGUNSHIP_TESTS=ON -DGUNSHIP_SANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench:
	scripts/deps.sh test
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGUNSHIP_TESTS=OFF -DGUNSHIP_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	for b in build-bench/bin/bench_*; do $$b; done

clean:
	rm -rf build build-test build-bench
