// The test adapter of the browser build: the web variant with cloud support, the browser's own fetch,
// and secrets kept in local storage so that a reload (a restart) keeps them.
import { createWebAdapter } from '../../core/platform/web'
import type { PlatformAdapter } from '../../core/platform'

export const TEST_SECRET_PREFIX = 'test-secret.'

export function createWebAdapterForTests(): PlatformAdapter {
  return {
    ...createWebAdapter(),
    cloud: true,
    secrets: {
      get: async (key) => localStorage.getItem(TEST_SECRET_PREFIX + key),
      set: async (key, value) => localStorage.setItem(TEST_SECRET_PREFIX + key, value),
      remove: async (key) => localStorage.removeItem(TEST_SECRET_PREFIX + key),
    },
  }
}

export { createWebAdapterForTests as createWebAdapter }
