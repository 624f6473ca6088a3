# Nibora: `make run` starts the desktop app, `make test` runs every test; both set up a fresh Debian 12 machine first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
# `make run` builds apart from the tests' build, without warnings as errors: a newer compiler's new
# warning must not keep a newcomer from starting the app. CI and `make test` build with them.
RUN_BUILD_DIR ?= build-run

.PHONY: all setup ui host package run web test test-host test-ui test-e2e bench clean install cloud

all: host

setup:
	@scripts/setup

# The interface is rebuilt only when a file it is built or type-checked from is newer than the build.
UI_SOURCES := $(shell find ui/core ui/signing ui/cloud ui/shell ui/static ui/tests ui/e2e -type f -not -path '*/__screenshots__/*' 2>/dev/null) \
  $(wildcard ui/index.html ui/main.tsx ui/vite-env.d.ts ui/*.config.ts ui/tsconfig.json ui/package.json ui/package-lock.json)

ui: ui/dist/index.html

ui/dist/index.html: $(UI_SOURCES) | setup
	@cd ui && npm run --silent build

# Configures a build folder once (later builds re-run CMake themselves when its files change) and builds it.
define build_host
	@if [ ! -f $(1)/build.ninja ] || ! grep -qx 'NIBORA_WERROR:BOOL=$(2)' $(1)/CMakeCache.txt \
	    || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=$(BUILD_TYPE)' $(1)/CMakeCache.txt; then \
	  cmake -S host -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DNIBORA_WERROR=$(2) >/dev/null; fi
	@cmake --build $(1)
endef

host: ui
	$(call build_host,$(BUILD_DIR),ON)

run: ui
	$(call build_host,$(RUN_BUILD_DIR),OFF)
	$(RUN_BUILD_DIR)/nibora $(ARGS)

package: host
	@cmake --build $(BUILD_DIR) --target nibora_package

# The interface alone, as a plain web page (the web variant), with live reload.
web: setup
	cd ui && npm run dev

# The reference cloud server on 127.0.0.1 with a demo organisation (data kept in .cloud/).
cloud: setup
	@cd reference-server && node --import tsx src/main.ts --demo --db ../.cloud/nibora-cloud.sqlite --port $(or $(CLOUD_PORT),8787)

test: host
	@scripts/test

bench: host
	@scripts/bench

install: host
	@BUILD_DIR=$(BUILD_DIR) scripts/install-desktop

clean:
	rm -rf $(BUILD_DIR) $(RUN_BUILD_DIR) ui/dist
