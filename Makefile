# Front door. Every target installs what is missing first (as root), then builds.
.PHONY: test deps clean fuzz install bench demo stress

test:
	scripts/test.sh

# The sample hosts with their plug-ins and profiles, under Wine; exits non-zero when a step
# fails.
demo:
	scripts/demo.sh

deps:
	scripts/deps.sh

clean:
	rm -rf build

# FUZZ_SECONDS=N sets the time per target (default 60), FUZZ_PROGRESS_SECONDS=N how often a
# running target reports its progress.
fuzz:
	scripts/fuzz.sh

# The SDK tree (DLL, profile tool, import libraries, headers, debug information, CMake and
# pkg-config packages, toolchain file, docs and samples) of the MinGW build, in PREFIX
# (default build/sdk). The tree is relocatable. Builds only what the tree holds, and needs
# only the packages for that.
PREFIX ?= $(CURDIR)/build/sdk
install:
	scripts/deps.sh sdk
	cmake --preset mingw-sdk >/dev/null
	cmake --build --preset mingw-sdk -j "$$(nproc)"
	cmake --install build/mingw-sdk --prefix "$(PREFIX)"

# Every performance row: the platform-free rows natively, the Windows rows under Wine, one
# table on stdout (100 columns; BENCH_WIDE=1 for the wide one) and in build/bench.json.
# BENCH_ROWS=part-of-a-name runs some rows only. Not part of make test.
bench:
	scripts/bench.sh

# The stress, fault and bad-input suite under Wine, a few minutes; STRESS_SECONDS=N sets its
# time budget (default 180). Table on stdout and in build/stress.md. make test runs a
# short pass of it.
stress:
	scripts/stress.sh
