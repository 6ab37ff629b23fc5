# The two commands of the README. Both install what is missing, then build.
BUILD_DIR ?= build
FUZZ_DIR  ?= build-fuzz
JOBS      ?= $(shell nproc)
FUZZ_SECONDS ?= 10

.PHONY: run test build deps fuzz bench package windows clean

deps:
	@bash scripts/install-deps.sh $(BUILD_DIR)

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)

test: windows fuzz
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The Windows program: Qt for Windows built once per machine (cached outside
# the build folder, see scripts/build-qt-windows.sh), then vertulan.exe,
# vertulan-cli.exe, the portable zip and the installer in $(BUILD_DIR)/windows/,
# in the same build as the Linux programs (configured once, built once).
windows: deps
	@qt=$$(bash scripts/build-qt-windows.sh | tail -n 1) && \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERTULAN_WINDOWS_QT="$$qt" && \
	  cmake --build $(BUILD_DIR) -j $(JOBS) && \
	  ls $(BUILD_DIR)/windows/Vertulan-*-win64.zip $(BUILD_DIR)/windows/Vertulan-*-setup.exe

fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVERTULAN_BUILD_GUI=OFF -DVERTULAN_BUILD_TESTS=OFF -DVERTULAN_BUILD_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target vertulan_fuzz_algorithm_file \
	    vertulan_fuzz_algorithm_roundtrip vertulan_fuzz_number_text
	@bash fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The Debian package of both programs, in $(BUILD_DIR)/.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

bench: deps
	@bash bench/run.sh

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
