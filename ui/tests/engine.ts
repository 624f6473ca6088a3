// Which engine runs a browser test, for the few tests that a known defect of WebKitGTK's build of
// the app keeps failing there. Such a test is expected to fail in WebKit until the defect is mended,
// and then reports itself, so that its mark is removed with the fix.
import { it } from 'vitest'
import { server } from 'vitest/browser'

/** True in WebKitGTK (the desktop app's engine), false in Chromium. */
export const inWebKit = server.browser === 'MiniBrowser'

/** `it`, or in WebKit `it.fails`, for a test that the named defect keeps failing there. */
export function itUnlessWebKitDefect(defect: string): typeof it {
  void defect // the reason lives at the call site, where the test is
  return inWebKit ? (it.fails as unknown as typeof it) : it
}
