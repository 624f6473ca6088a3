// WebKit never frees a DecompressionStream's zlib state: each stream keeps 7 KB of native memory, and
// 39 KB once its output passes zlib's 32 KB window, after the stream is collected and even after the
// worker that made it ends (WebKitGTK 2.50). PDF.js's worker inflates every Flate stream of a file
// that way when the engine offers it (page contents, pictures, fonts), and with its own inflater when
// it does not. So in WebKit the worker goes without it: otherwise each document opened would leave
// megabytes behind for the app's lifetime.

/** Whether the engine is WebKit: Chromium's user agent (Edge's and WebView2's too) names AppleWebKit, but also Chrome. */
export function isWebKitEngine(userAgent: string): boolean {
  return /AppleWebKit\//.test(userAgent) && !/(Chrome|Chromium)\//.test(userAgent)
}

/** Takes DecompressionStream out of `scope` when the engine is WebKit; answers whether it did. */
export function withoutEngineDecompression(
  scope: object = globalThis,
  userAgent: string = globalThis.navigator?.userAgent ?? '',
): boolean {
  if (!isWebKitEngine(userAgent) || !('DecompressionStream' in scope)) return false
  return Reflect.deleteProperty(scope, 'DecompressionStream') && !('DecompressionStream' in scope)
}

withoutEngineDecompression()
