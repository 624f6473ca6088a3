# Nibora: `make run` starts the desktop app, `make test` runs every test; both set up a fresh Debian 12 machine first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release

.PHONY: all setup ui host package run web test test-host test-ui test-e2e bench clean install cloud

all: host

setup:
	@scripts/setup

ui: setup
	@cd ui && npm run --silent build

host: ui
	@cmake -S host -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DNIBORA_WERROR=ON >/dev/null
	@cmake --build $(BUILD_DIR)

package: host
	@cmake --build $(BUILD_DIR) --target nibora_package

run: host
	$(BUILD_DIR)/nibora $(ARGS)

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
	rm -rf $(BUILD_DIR) ui/dist
