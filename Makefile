# The two set-up commands are `make run` and `make test`; the rest are their steps.
# docs/build.md explains the two configurations and how long they take.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# The unit tests wait on their local peers, sockets and child programs for much of their time,
# so two more run than there are cores (on two cores: 8.5 minutes against 12.4 at one a core;
# on eight, twice as many as cores was slower than one a core).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
TEST_DIR := build/test
REL_DIR := build/release
PLAYER_DIR := build/player
# The test configuration treats warnings as errors (CI runs `make test`); WERROR=OFF for a
# local build that tolerates them. REL_WERROR does the same for the release build.
WERROR ?= ON
REL_WERROR ?= OFF
# Debug information of the test build: line tables are what the sanitizers' and the crash
# handler's reports need, and they compile about a sixth faster than full debug information;
# TEST_DEBUG=-g for a build to step through in a debugger.
TEST_DEBUG ?= -gline-tables-only
# Extra arguments for the game in `make run`, e.g. RUN_ARGS="--frames 1".
RUN_ARGS ?=
# The screens the scripted player's road is played on besides the present one, and the seed
# of its presses' hold times (empty: the player's fixed seed).
PLAYER_SCREENS ?= 1280x800 1024x768 2560x1080
PLAYER_SEED ?=
# What the player does with its check of what stands over what on its frames: fail, report, off.
PLAYER_OVERLAPS ?= fail
# What the player does with its check of the game's account against the server's: fail, report, off.
PLAYER_ACCOUNTS ?= fail
# What the player does with its check of the map at rest against a fresh start: fail, report, off.
PLAYER_RESTS ?= fail
# What the player does with its check of the prices shown against the prices charged: fail, report, off.
PLAYER_PRICES ?= fail
# What the player does with its check of what the windows say against the account and the
# content (times, counts, names): fail, report, off.
PLAYER_TEXTS ?= fail
# What the player does with its crawl's findings: fail, report, off. The crawl presses every
# control of every state it reaches from its seeds, to PLAYER_CRAWL_DEPTH presses from a seed and
# PLAYER_CRAWL_STATES states a seed (a state with a control no press reached yet goes first; raise
# them for a deeper run), on each of CRAWL_SCREENS side by side; under report the checks it runs
# report too.
PLAYER_CRAWL ?= fail
PLAYER_CRAWL_DEPTH ?= 3
PLAYER_CRAWL_STATES ?= 12
CRAWL_SCREENS ?= 1366x768 2560x1080
# Each screen's crawl in this many parts side by side (every CRAWL_PARTS-th seed a part), judged
# together once all are done.
CRAWL_PARTS ?= 2
CRAWL_CHECKS = $(if $(filter fail,$(PLAYER_CRAWL)),$(1),report)
# The screens the crawl runs the overlap check at too: its drawing at 2560x1080 would double the
# crawl's time there, and the gallery judges every window at that screen.
CRAWL_OVERLAP_SCREENS ?= 1366x768
# The screens the gallery (every window of the shipped content, judged) is shown on: 4:3, 16:9
# and 21:9.
GALLERY_SCREENS ?= 1024x768 1366x768 2560x1080

.PHONY: all deps configure-test build-test test unit-test fuzz configure-release release run bench bench-smoke clean configure-player build-player player player-levels player-lost-answers

all: release

deps:
	@bash scripts/install-deps

# One test configuration: clang with AddressSanitizer and UndefinedBehaviorSanitizer; the
# unit tests and the libFuzzer targets link the same libraries.
configure-test:
	@if [ -f $(TEST_DIR)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' $(TEST_DIR)/CMakeCache.txt; then \
		echo "configure-test: $(TEST_DIR) was configured with another compiler; starting it afresh"; \
		rm -rf $(TEST_DIR); fi
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 $(TEST_DEBUG)" -DCMAKE_C_FLAGS_DEBUG="-O1 $(TEST_DEBUG)" \
		-DMWK_SANITIZE=ON -DMWK_FUZZ=ON -DMWK_TESTS=ON -DQE_HINT_OVERLAY=ON -DMWK_WERROR=$(WERROR) >/dev/null

build-test: configure-test
	@cmake --build $(TEST_DIR) -j $(JOBS)

# Fuzzers run first so that the unit tests' summary closes the output.
test: deps build-test fuzz unit-test

unit-test:
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 -LE fuzz

fuzz:
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) -L fuzz

# The scripted player on the release build (build/player: the release configuration with the
# player's test program, and the benches that `bench-smoke` builds there): the whole road, every
# shipped level from the map, then missions 4 to 10 each from an account that holds the missions
# before it, and a tournament session with the tournament's end, results and prizes after
# mission 10, carried on past a restart of the game and its server; the tournament road once
# more with every event batch's answer lost once after the server applied it (its account at the
# end set against the first play's: a difference fails); then the road and the tournament
# again on each of
# PLAYER_SCREENS (a laptop's 16:10, a 4:3 and a 21:9 screen). Every state its frames come to
# rest in is checked for what stands over what (PLAYER_OVERLAPS), and at the end of every step
# and across every restart the game's account against the server's (PLAYER_ACCOUNTS), and the
# map at rest against a fresh start of the same account (PLAYER_RESTS); then the
# gallery opens every window of the shipped content on each of GALLERY_SCREENS and judges it the
# same way. CI runs it after `make test`; with PLAYER_WATCH=1 and DISPLAY set it plays in a
# window. PLAYER_SEED repeats a run's presses.
configure-player:
	@cmake -S . -B $(PLAYER_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMWK_TESTS=ON -DMWK_BENCH=ON \
		-DMWK_WERROR=$(REL_WERROR) >/dev/null

build-player: deps configure-player
	@cmake --build $(PLAYER_DIR) -j $(JOBS) --target game_player_tests

player: build-player
	@status=0; \
	MWK_PLAYER_OVERLAPS=$(PLAYER_OVERLAPS) MWK_PLAYER_ACCOUNTS=$(PLAYER_ACCOUNTS) MWK_PLAYER_RESTS=$(PLAYER_RESTS) MWK_PLAYER_PRICES=$(PLAYER_PRICES) MWK_PLAYER_TEXTS=$(PLAYER_TEXTS) MWK_PLAYER_ROAD=full MWK_PLAYER_LEVELS=1 MWK_PLAYER_TOURNAMENT=1 MWK_PLAYER_WATCH=$(PLAYER_WATCH) MWK_PLAYER_SEED=$(PLAYER_SEED) \
		MWK_TEST_SOURCE_DIR=$(CURDIR) $(PLAYER_DIR)/tests/src/game/player/game_player_tests || status=1; \
	MWK_PLAYER_ACCOUNTS=$(PLAYER_ACCOUNTS) MWK_PLAYER_PRICES=$(PLAYER_PRICES) MWK_PLAYER_TEXTS=$(PLAYER_TEXTS) MWK_PLAYER_LOSE_ANSWERS=1 MWK_PLAYER_TOURNAMENT=1 MWK_PLAYER_WATCH=$(PLAYER_WATCH) MWK_PLAYER_SEED=$(PLAYER_SEED) \
		MWK_TEST_SOURCE_DIR=$(CURDIR) $(PLAYER_DIR)/tests/src/game/player/game_player_tests \
		--gtest_filter='PlayerTournament.*' || status=1; \
	for screen in $(PLAYER_SCREENS); do \
		MWK_PLAYER_OVERLAPS=$(PLAYER_OVERLAPS) MWK_PLAYER_ACCOUNTS=$(PLAYER_ACCOUNTS) MWK_PLAYER_RESTS=$(PLAYER_RESTS) MWK_PLAYER_PRICES=$(PLAYER_PRICES) MWK_PLAYER_TEXTS=$(PLAYER_TEXTS) MWK_PLAYER_SCREEN=$$screen MWK_PLAYER_ROAD=full MWK_PLAYER_TOURNAMENT=1 MWK_PLAYER_WATCH=$(PLAYER_WATCH) MWK_PLAYER_SEED=$(PLAYER_SEED) \
			MWK_TEST_SOURCE_DIR=$(CURDIR) $(PLAYER_DIR)/tests/src/game/player/game_player_tests \
			--gtest_filter='PlayerRoad.*:PlayerTournament.*' || status=1; \
	done; \
	for screen in $(GALLERY_SCREENS); do \
		MWK_PLAYER_OVERLAPS=$(PLAYER_OVERLAPS) MWK_PLAYER_RESTS=$(PLAYER_RESTS) MWK_PLAYER_PRICES=$(PLAYER_PRICES) MWK_PLAYER_TEXTS=$(PLAYER_TEXTS) MWK_PLAYER_SCREEN=$$screen MWK_PLAYER_GALLERY=1 MWK_PLAYER_WATCH=$(PLAYER_WATCH) MWK_PLAYER_SEED=$(PLAYER_SEED) \
			MWK_TEST_SOURCE_DIR=$(CURDIR) $(PLAYER_DIR)/tests/src/game/player/game_player_tests \
			--gtest_filter='PlayerGallery.*' || status=1; \
	done; \
	MWK_PLAYER_SCREEN=1366x768 MWK_PLAYER_GALLERY_PLANTED=1 MWK_PLAYER_SEED=$(PLAYER_SEED) MWK_TEST_SOURCE_DIR=$(CURDIR) \
		$(PLAYER_DIR)/tests/src/game/player/game_player_tests \
		--gtest_filter='PlayerGallery.AWindowOverAWindowWithoutItsFaderIsFound' || status=1; \
	if [ "$(PLAYER_CRAWL)" != off ]; then \
		crawls=""; rm -f $(PLAYER_DIR)/crawl_*.part $(PLAYER_DIR)/crawl_*.log; \
		for screen in $(CRAWL_SCREENS); do for part in $$(seq 0 $$(( $(CRAWL_PARTS) - 1 ))); do \
			MWK_PLAYER_CRAWL=$(PLAYER_CRAWL) MWK_PLAYER_CRAWL_DEPTH=$(PLAYER_CRAWL_DEPTH) MWK_PLAYER_CRAWL_STATES=$(PLAYER_CRAWL_STATES) \
			MWK_PLAYER_CRAWL_SHARD=$$part/$(CRAWL_PARTS) MWK_PLAYER_CRAWL_PART=$(PLAYER_DIR)/crawl_$${screen}_$$part.part \
			MWK_PLAYER_OVERLAPS=$$(case " $(CRAWL_OVERLAP_SCREENS) " in *" $$screen "*) echo $(call CRAWL_CHECKS,$(PLAYER_OVERLAPS));; *) echo off;; esac) \
			MWK_PLAYER_ACCOUNTS=$(call CRAWL_CHECKS,$(PLAYER_ACCOUNTS)) \
			MWK_PLAYER_RESTS=$(call CRAWL_CHECKS,$(PLAYER_RESTS)) MWK_PLAYER_PRICES=$(call CRAWL_CHECKS,$(PLAYER_PRICES)) MWK_PLAYER_TEXTS=$(call CRAWL_CHECKS,$(PLAYER_TEXTS)) \
			MWK_PLAYER_SCREEN=$$screen MWK_PLAYER_SEED=$(PLAYER_SEED) MWK_TEST_SOURCE_DIR=$(CURDIR) \
				$(PLAYER_DIR)/tests/src/game/player/game_player_tests --gtest_filter='PlayerCrawl.*' \
				> $(PLAYER_DIR)/crawl_$${screen}_$$part.log 2>&1 & crawls="$$crawls $$!"; \
		done; done; \
		for crawl in $$crawls; do wait $$crawl || status=1; done; \
		for screen in $(CRAWL_SCREENS); do \
			cat $(PLAYER_DIR)/crawl_$${screen}_*.log; \
			MWK_PLAYER_CRAWL=$(PLAYER_CRAWL) MWK_PLAYER_CRAWL_DEPTH=$(PLAYER_CRAWL_DEPTH) MWK_PLAYER_CRAWL_STATES=$(PLAYER_CRAWL_STATES) \
			MWK_PLAYER_CRAWL_PARTS="$$(echo $(PLAYER_DIR)/crawl_$${screen}_*.part)" MWK_PLAYER_SCREEN=$$screen MWK_TEST_SOURCE_DIR=$(CURDIR) \
				$(PLAYER_DIR)/tests/src/game/player/game_player_tests --gtest_filter='PlayerCrawl.*' || status=1; \
		done; \
	fi; \
	exit $$status

# The tournament road with the server losing the answer of every event batch once, after applying
# it, alone, as `make player` plays it: the account check against the server at every step, and
# its end account set against the plain play's, which `make player`'s first road leaves (without
# it the run fails).
player-lost-answers: build-player
	@MWK_PLAYER_ACCOUNTS=$(PLAYER_ACCOUNTS) MWK_PLAYER_LOSE_ANSWERS=1 MWK_PLAYER_TOURNAMENT=1 MWK_PLAYER_WATCH=$(PLAYER_WATCH) MWK_PLAYER_SEED=$(PLAYER_SEED) \
		MWK_TEST_SOURCE_DIR=$(CURDIR) $(PLAYER_DIR)/tests/src/game/player/game_player_tests --gtest_filter='PlayerTournament.*'

# Missions 4 to 10 alone.
player-levels: build-player
	@MWK_PLAYER_LEVELS=1 MWK_PLAYER_WATCH=$(PLAYER_WATCH) MWK_PLAYER_SEED=$(PLAYER_SEED) MWK_TEST_SOURCE_DIR=$(CURDIR) \
		$(PLAYER_DIR)/tests/src/game/player/game_player_tests --gtest_filter='Missions/PlayerLevels.*'

configure-release:
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMWK_TESTS=OFF -DMWK_BENCH=ON \
		-DMWK_WERROR=$(REL_WERROR) >/dev/null

release: deps configure-release
	@cmake --build $(REL_DIR) -j $(JOBS)

# Builds everything (the game, its packages and the local peers), then runs the game on the
# local peers (scripts/run).
run: release
	@bash scripts/run $(RUN_ARGS)

# Every benchmark, then the game's own CPU and memory over 300 passes measured as window_bench
# measures a window (headless and in a window on Xvfb).
bench: release
	@for b in $(REL_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@cd $(REL_DIR)/game && ../bench/window_bench --program "$$PWD/pasturo" --frames 300; true

# Every bench once, briefly (bench/smoke), built in the player's build, whose libraries the
# player has built: fails on a bench's error or a frame that held nothing, never on a time. CI
# runs it after `make player`.
bench-smoke: deps configure-player
	@cmake --build $(PLAYER_DIR) -j $(JOBS) --target bench
	@bash bench/smoke $(PLAYER_DIR)/bench

clean:
	rm -rf build
