// Signing on a phone: the desktop interface (test adapter) shows a QR code from the reference server's
// capture service; a second browser context, a narrow touch screen, opens its address, draws and sends.
import { expect, test, type Browser, type Page } from '@playwright/test'
import jsQR from 'jsqr'
import { createServer } from 'node:net'
import { chooseFile, expectDocument, gotoApp, makePdf, pdfFile } from '../fixtures'
import { referenceServerForFile } from './referenceServer'
import { CLOUD_APP as APP } from '../ports'

const service = referenceServerForFile()

test.use({ baseURL: APP })

type CaptureRequest = { method: string; url: string; body: string | null }

/**
 * The app (in English) in signing mode with the signature dialog on "From phone"; every capture request
 * and every created code is recorded. `beforeTab` runs just before the tab is chosen.
 */
async function openPhoneTab(page: Page, beforeTab: () => Promise<void> = async () => {}, serviceUrl = service.url) {
  const requests: CaptureRequest[] = []
  const codes: { id: string; poll_key: string }[] = []
  page.on('request', (request) => {
    if (request.url().includes('/api/capture') && request.method() !== 'OPTIONS') {
      requests.push({ method: request.method(), url: request.url(), body: request.postData() })
    }
  })
  // The created codes, read on their way to the page (a body read back from the browser afterwards
  // may already be gone).
  await page.route(
    (url) => url.pathname === '/api/capture',
    async (route) => {
      if (route.request().method() !== 'POST') return route.fallback()
      const response = await route.fetch().catch(() => null)
      if (!response) return route.abort('connectionrefused')
      if (response.ok()) codes.push(await response.json())
      await route.fulfill({ response })
    },
  )
  /** The `index`th code created, once its answer is in. */
  const code = async (index: number) => {
    await expect.poll(() => codes.length).toBeGreaterThan(index)
    return codes[index]
  }
  await page.addInitScript((service) => {
    Object.defineProperty(window, '__NIBORA_AUTOMATION__', { value: true })
    localStorage.setItem('nibora.lang', 'en')
    localStorage.setItem('nibora.test.captureService', service)
  }, serviceUrl)
  await gotoApp(page)
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('contract.pdf', await makePdf('Contract', 1)))
  await expectDocument(page, 'contract.pdf')
  await page.getByRole('button', { name: 'Sign', exact: true }).click()
  await page.getByRole('menuitem', { name: /Sign it myself/ }).click()
  await page.getByRole('button', { name: 'New signature' }).click()
  const dialog = page.getByRole('dialog')
  await beforeTab()
  await dialog.getByRole('tab', { name: 'From phone' }).click()
  const of = (method: string) => requests.filter((r) => r.method === method)
  return { dialog, requests, code, of, count: (method: string) => of(method).length }
}

/** The address in the QR code on screen, read the way a phone's camera would: from its pixels. */
async function qrAddress(page: Page): Promise<string> {
  const svg = await page.locator('.phone-capture-qr svg').evaluate((node) => node.outerHTML)
  const pixels = await page.evaluate(async (svg) => {
    const image = new Image()
    image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg)
    await image.decode()
    const canvas = document.createElement('canvas')
    canvas.width = canvas.height = 400
    const context = canvas.getContext('2d')!
    context.imageSmoothingEnabled = false
    context.drawImage(image, 0, 0, 400, 400)
    return Array.from(context.getImageData(0, 0, 400, 400).data)
  }, svg)
  const found = jsQR(Uint8ClampedArray.from(pixels), 400, 400)
  expect(found, 'a readable QR code').not.toBeNull()
  return found!.data
}

/** A phone: narrow portrait screen, touch only. */
async function phone(browser: Browser, url: string) {
  const context = await browser.newContext({ viewport: { width: 390, height: 780 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true })
  const page = await context.newPage()
  await page.goto(url)
  return { context, page }
}

/** A finger stroke across the pad, as real touch events. */
async function swipe(page: Page, points: { x: number; y: number }[]) {
  const cdp = await page.context().newCDPSession(page)
  const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', point?: { x: number; y: number }) =>
    cdp.send('Input.dispatchTouchEvent', { type, touchPoints: point ? [{ x: point.x, y: point.y, id: 1 }] : [] })
  await touch('touchStart', points[0])
  for (const point of points.slice(1)) await touch('touchMove', point)
  await touch('touchEnd')
  await cdp.detach()
}

test('a signature drawn on the phone arrives transparent, is saved with the kind chosen meanwhile and armed; the code is then gone', async ({ page, browser }) => {
  test.slow() // two browser contexts on a busy machine
  const desktop = await openPhoneTab(page)
  await expect(desktop.dialog.locator('.phone-capture-steps li')).toHaveText([
    "1Scan the code with your phone's camera",
    '2Sign with your finger and send',
    '3It appears here, transparent and ready to place',
  ])
  await expect(desktop.dialog.locator('.phone-capture-countdown')).toHaveText(/^(10:00|9:5\d)$/)
  await expect(desktop.dialog.getByRole('button', { name: 'Save and use' })).toHaveCount(0)
  expect(desktop.of('POST').map((r) => r.body)).toEqual(['{"lang":"en"}'])
  const code = await desktop.code(0)

  const address = await qrAddress(page)
  expect(address).toMatch(new RegExp(`^${service.url}/capture#[A-Za-z0-9_-]{32,}$`))
  // Chosen while waiting: the received signature takes the kind of the moment it arrives.
  await desktop.dialog.getByRole('radio', { name: 'Initials' }).click()
  const mobile = await phone(browser, address)
  await expect(mobile.page.getByRole('heading', { name: 'Sign for Nibora' })).toBeVisible()
  // Drawing starts once the page has asked the service for its code: the pad shows (Send is in the
  // page, hidden and disabled, before that).
  await expect(mobile.page.getByTestId('pad')).toBeVisible()
  await expect(mobile.page.getByRole('button', { name: 'Send' })).toBeDisabled()
  const pad = (await mobile.page.getByTestId('pad').boundingBox())!
  expect(pad.width).toBeGreaterThan(300)
  await swipe(mobile.page, Array.from({ length: 24 }, (_, i) => ({ x: pad.x + 30 + i * 12, y: pad.y + pad.height / 2 + 40 * Math.sin(i / 3) })))
  await mobile.page.getByRole('button', { name: 'Send' }).click()
  await expect(mobile.page.getByRole('status')).toHaveText(/^Sent/)

  await expect(page.getByRole('dialog')).toHaveCount(0)
  await expect(page.locator('.toast').filter({ hasText: 'Signature received from your phone' })).toBeVisible()
  await expect(page.locator('.signatures-prompt')).toHaveText('Click on the page where "\u2068Initials from phone\u2069" goes. Esc to cancel.')
  const tile = page.locator('.signature-tile-wrap img').first()
  const pixels = await tile.evaluate(async (img: HTMLImageElement) => {
    await img.decode()
    const canvas = document.createElement('canvas')
    canvas.width = img.naturalWidth
    canvas.height = img.naturalHeight
    const context = canvas.getContext('2d')!
    context.drawImage(img, 0, 0)
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data
    let ink = 0
    for (let i = 3; i < data.length; i += 4) if (data[i] > 8) ink++
    return { width: canvas.width, height: canvas.height, corner: data[3], ink, src: img.src.slice(0, 22) }
  })
  expect(pixels.src).toBe('data:image/png;base64,')
  expect(pixels.corner, 'the background is transparent').toBe(0)
  expect(pixels.ink).toBeGreaterThan(200)
  expect(pixels.width, 'cropped to the ink').toBeLessThan(2 * 390)

  expect(desktop.count('DELETE'), 'nothing to cancel after delivery').toBe(0)
  const again = await fetch(`${service.url}/api/capture/${code.id}`, { headers: { Authorization: 'Bearer ' + code.poll_key } })
  expect(again.status, 'the picture is deleted once delivered').toBe(410)
  await mobile.context.close()
})

test('the countdown runs from 10:00; the code lapses by time and by 410; "New code" starts again', async ({ page }) => {
  await page.clock.install()
  // Time stands still from the moment the tab is chosen and moves only when the test says so.
  const desktop = await openPhoneTab(page, async () => page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000)))
  await page.clock.runFor(1) // the session begins on a zero-delay timer
  const countdown = desktop.dialog.locator('.phone-capture-countdown')
  await expect(countdown).toHaveText('10:00')
  await page.clock.runFor(3_000)
  await expect(countdown).toHaveText('9:57')
  // Past the ten minutes at once, as after a sleep (running every second of them would draw the
  // countdown 597 times; landing on the very millisecond of expiry would leave a code whose answer
  // came a moment late still valid). The service still says waiting; the next answer after the time
  // lapses the code on its own.
  // A poll may still be on its way at the jump; the clock then moves on a second at a time until the
  // answer after it has lapsed the code.
  await page.clock.fastForward(600_000)
  await expect(async () => {
    await page.clock.runFor(1_000)
    await expect(desktop.dialog.getByRole('alert')).toContainText('The code expired', { timeout: 1_000 })
  }).toPass()
  expect(desktop.count('DELETE')).toBe(0)

  await desktop.dialog.getByRole('button', { name: 'New code' }).click()
  await page.clock.runFor(1)
  await expect(countdown).toHaveText('10:00')
  expect(desktop.count('POST')).toBe(2)
  await page.route('**/api/capture/*', (route) =>
    route.request().method() === 'GET' ? route.fulfill({ status: 410, headers: { 'Access-Control-Allow-Origin': APP } }) : route.continue(),
  )
  await page.clock.runFor(2_000)
  await expect(desktop.dialog.getByRole('alert')).toContainText('The code expired')
  await desktop.dialog.getByRole('button', { name: 'Cancel' }).click()
  await expect(desktop.dialog).toHaveCount(0)
  expect(desktop.count('DELETE'), 'no cancel after expiry').toBe(0)
})

test('closing the dialog while waiting cancels the code once; a language change cancels and makes a new code', async ({ page }) => {
  const desktop = await openPhoneTab(page)
  await expect(desktop.dialog.locator('.phone-capture-countdown')).toBeVisible()
  expect(desktop.of('POST').map((r) => r.body)).toEqual(['{"lang":"en"}'])
  const first = await desktop.code(0)

  // The switch sits behind the dialog; clicking it from script is the store's real path all the same.
  await page.evaluate(() => (document.querySelector('.lang-switch') as HTMLButtonElement).click())
  await expect(desktop.dialog.locator('.phone-capture-steps li').first()).toHaveText('1סרקו את הקוד עם המצלמה של הטלפון')
  await expect.poll(() => desktop.of('DELETE').map((r) => r.url)).toEqual([`${service.url}/api/capture/${first.id}`])
  await expect.poll(() => desktop.of('POST').map((r) => r.body)).toEqual(['{"lang":"en"}', '{"lang":"he"}'])
  await expect(desktop.dialog.locator('.phone-capture-countdown')).toBeVisible()
  const second = await desktop.code(1)

  await desktop.dialog.getByRole('button', { name: 'ביטול' }).click()
  await expect(desktop.dialog).toHaveCount(0)
  await expect.poll(() => desktop.of('DELETE').map((r) => r.url)).toEqual([
    `${service.url}/api/capture/${first.id}`,
    `${service.url}/api/capture/${second.id}`,
  ])
  // The page has sent its DELETE; the service may still be handling it.
  await expect
    .poll(async () => (await fetch(`${service.url}/api/capture/${second.id}`, { headers: { Authorization: 'Bearer ' + second.poll_key } })).status, {
      message: 'the service forgot the cancelled code',
    })
    .toBe(410)
})

test('a capture service that is down shows the failure, logged; "New code" tries again', async ({ page }) => {
  const port = await new Promise<number>((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number }
      probe.close(() => resolve(port))
    })
  })
  const warnings: string[] = []
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text())
  })
  const desktop = await openPhoneTab(page, undefined, `http://127.0.0.1:${port}`)
  await expect(desktop.dialog.getByRole('alert')).toContainText("Couldn't create a code — check your internet connection")
  expect(warnings.filter((w) => w.startsWith('phone signature:'))).toHaveLength(1)
  await desktop.dialog.getByRole('button', { name: 'New code' }).click()
  await expect.poll(() => desktop.count('POST')).toBe(2)
  await expect(desktop.dialog.getByRole('button', { name: 'New code' })).toBeVisible()
})
