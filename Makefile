# make test: what CI runs. Installs packages, configures, builds and runs every test,
# printing how long each stage took.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: test setup configure build check clean run asan tsan fuzz

setup:
	@start=$$(date +%s); ./scripts/setup; echo "== setup: $$(( $$(date +%s) - start ))s"

configure: setup
	@start=$$(date +%s); \
	launcher=""; command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; \
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_ASSERTIONS=ON $$launcher $(CMAKE_FLAGS) >/dev/null && \
	echo "== configure: $$(( $$(date +%s) - start ))s"

build: configure
	@start=$$(date +%s); cmake --build $(BUILD_DIR) -j $(JOBS) && echo "== build: $$(( $$(date +%s) - start ))s"

# A test that fails is run once more and its first failure still printed; one that fails twice
# fails the run. It keeps a rare crash at process exit on a loaded machine (seen once in the
# Qt network tests, never reproduced under the sanitizers) from failing a whole run. Every test
# that passed only at its second attempt is named after the run (ctest prints a second
# attempt's result without the "n/N" count), so a flaky test is seen the day it appears.
# CTEST_ARGS adds arguments (a -E list of tests a build cannot run, for one).
CTEST_ARGS ?=
check:
	@start=$$(date +%s); cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --repeat until-pass:2 -j $(JOBS) \
		--output-log Testing/check.log $(CTEST_ARGS); rc=$$?; \
	echo "== test: $$(( $$(date +%s) - start ))s"; \
	second=$$(grep -E '^ +Test +#[0-9]+: [^ ]+ .* Passed ' Testing/check.log | sed -E 's/^ +Test +#[0-9]+: ([^ ]+) .*/\1/'); \
	if [ -n "$$second" ]; then echo "== passed only at their second attempt:"; echo "$$second" | sed 's/^/   /'; fi; \
	exit $$rc

test: build
	@$(MAKE) --no-print-directory check

# make asan: the whole suite built with AddressSanitizer and UBSan in its own build folder.
# Leaks inside the system libraries named in tests/sanitizers/lsan.supp are not reported;
# any other leak, memory error or undefined behaviour fails its test.
asan:
	@$(MAKE) --no-print-directory test BUILD_DIR=build-asan CMAKE_FLAGS="-DZORV_SANITIZE=address,undefined $(CMAKE_FLAGS)"

# make tsan: the whole suite built with ThreadSanitizer in its own build folder. Races inside the
# libraries built without it, as tests/sanitizers/tsan.supp names them, are not reported; any
# race, lock-order inversion or misused mutex in our code fails its test. Not run there:
# - HeapPolicy.EngineThreadGetsAHugePageHeapAndKeepsLargeBuffersOffMappings: it checks where the
#   C library's allocator puts blocks, and the sanitizer's allocator replaces it;
# - CodecErrors.HoldUnderAMemoryCeiling: it caps the address space at 1 GiB, far below what the
#   sanitizer's shadow memory maps;
# - GameImageStore.LoadsAndRefusals: the fixed clock gives a frame's downloads 10 s, which the
#   33 MiB one outlasts at the sanitizer's speed;
# - EngineAnimHold.HeldFramesShowWhatThePageShowedLately: it paces its frames by the wall clock,
#   and at the sanitizer's speed frames fall so far behind that the held animation's ticks
#   match none of the plain one's;
# - FfiScript.fixed_popup and PreviewOnScreen.AFlickFlingsThePageAndADragMovesItsScrollView:
#   a drag's fling is as fast as the real time between the pointer moves, which the
#   sanitizer's slowdown stretches, so the page stops short of where the test looks for it.
TSAN_SKIP := FfiScript\.fixed_popup|PreviewOnScreen\.AFlickFlingsThePageAndADragMovesItsScrollView|HeapPolicy\.EngineThreadGetsAHugePageHeap|CodecErrors\.HoldUnderAMemoryCeiling|GameImageStore\.LoadsAndRefusals|EngineAnimHold\.HeldFramesShowWhatThePageShowedLately
tsan:
	@$(MAKE) --no-print-directory test BUILD_DIR=build-tsan CMAKE_FLAGS="-DZORV_SANITIZE=thread $(CMAKE_FLAGS)" \
		CTEST_ARGS="-E '$(TSAN_SKIP)'"

# make fuzz: every libFuzzer target under fuzz/ (and only what they link), built with clang-14,
# libFuzzer, AddressSanitizer and UBSan in build-fuzz. Run one with
# build-fuzz/fuzz/<name>/fuzz_<name> fuzz/<name>/corpus; each corpus is also replayed by an
# ordinary test of `make test`.
FUZZ_DIR ?= build-fuzz
fuzz: setup
	@start=$$(date +%s); \
	launcher=""; command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"; \
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_ASSERTIONS=ON -DZORV_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 $$launcher $(CMAKE_FLAGS) >/dev/null && \
	echo "== configure: $$(( $$(date +%s) - start ))s" && \
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target zrv_fuzz_all && \
	echo "== build: $$(( $$(date +%s) - start ))s"

clean:
	rm -rf $(BUILD_DIR)

# make run: installs packages, configures, builds the IDE (and only what it needs) and starts it.
# With no service address configured (ZORV_CLOUD_BASE in the environment, or TOBRIN_API_BASE
# changed from its default for the build) it starts against the bundled loopback fake service
# and its seeded demo account (demo@example.com, password1). CLOUD=real keeps the maker's
# service; CLOUD=fake asks for the fake whatever is configured.
# The default service address, as app/core/net/CMakeLists.txt sets it.
DEFAULT_API_BASE := https://cloud.tobrin.dev
run: configure
	@api=$$(sed -n 's/^TOBRIN_API_BASE:STRING=//p' "$(BUILD_DIR)/CMakeCache.txt"); \
	cloud="$(CLOUD)"; \
	if [ -z "$$cloud" ]; then \
		if [ -n "$$ZORV_CLOUD_BASE" ] || [ -n "$$api" -a "$$api" != "$(DEFAULT_API_BASE)" ]; then \
			cloud=real; else cloud=fake; fi; \
	fi; \
	targets=tobrin_ide; [ "$$cloud" = fake ] && targets="$$targets cloud_fake_server"; \
	start=$$(date +%s); cmake --build $(BUILD_DIR) -j $(JOBS) --target $$targets || exit $$?; \
	echo "== build: $$(( $$(date +%s) - start ))s"; \
	if [ "$$cloud" != fake ]; then exec "$(BUILD_DIR)/runner/tobrin-ide"; fi; \
	echo "== the loopback fake service, demo account demo@example.com / password1 (CLOUD=real: the real service)"; \
	rm -f "$(BUILD_DIR)/cloud_fake.env"; \
	"$(BUILD_DIR)/tests/support/cloud_fake/cloud_fake_server" --seed > "$(BUILD_DIR)/cloud_fake.env" & fake=$$!; \
	trap 'kill $$fake' EXIT; \
	while [ ! -s "$(BUILD_DIR)/cloud_fake.env" ]; do \
		kill -0 $$fake 2>/dev/null || { echo "the fake service did not start"; exit 1; }; sleep 0.1; done; \
	env $$(cat "$(BUILD_DIR)/cloud_fake.env") "$(BUILD_DIR)/runner/tobrin-ide"
