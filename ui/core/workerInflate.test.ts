import { describe, expect, it } from 'vitest'
import { isWebKitEngine, withoutEngineDecompression } from './workerInflate'

const agents = {
  webKitGtk: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15',
  safari: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Safari/605.1.15',
  chromium: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36',
  webView2: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0',
  chromeOnIos: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/131.0 Mobile/15E148 Safari/604.1',
  firefox: 'Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0',
}

describe("the rendering worker's inflater", () => {
  it.each([
    ['WebKitGTK', agents.webKitGtk, true],
    ['Safari', agents.safari, true],
    ['Chromium', agents.chromium, false],
    ['WebView2', agents.webView2, false],
    ['Chrome on iOS (WebKit underneath)', agents.chromeOnIos, true],
    ['Firefox', agents.firefox, false],
    ['no user agent', '', false],
  ])('%s is WebKit: %s', (_, agent, webKit) => {
    expect(isWebKitEngine(agent)).toBe(webKit)
  })

  it("takes the engine's DecompressionStream away only in WebKit, and only where there is one", () => {
    const scope = () => ({ DecompressionStream: class {}, CompressionStream: class {} })
    const inWebKit = scope()
    expect(withoutEngineDecompression(inWebKit, agents.webKitGtk)).toBe(true)
    expect('DecompressionStream' in inWebKit).toBe(false)
    expect('CompressionStream' in inWebKit).toBe(true)
    expect(withoutEngineDecompression(inWebKit, agents.webKitGtk)).toBe(false)

    const inChromium = scope()
    expect(withoutEngineDecompression(inChromium, agents.chromium)).toBe(false)
    expect('DecompressionStream' in inChromium).toBe(true)
  })
})
