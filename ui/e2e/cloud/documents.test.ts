// Cloud documents against the reference server, in the browser build with the cloud test adapter:
// the list and its search, opening, signing with organisation signatures, upload and send for others.
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { expect, test, type Page, type Request } from '@playwright/test'
import { codeAt, counterAt } from '../../../reference-server/src/totp'
import { chooseFile, makePdf, pdfFile } from '../fixtures'
import { DEMO, referenceServerForFile } from './referenceServer'
import { CLOUD_APP as APP, WEB_APP } from '../ports'

const cloud = referenceServerForFile()

test.use({ baseURL: APP })

const card = (page: Page) => page.locator('.home-aside')
const rows = (page: Page) => card(page).locator('.docs-row')

/** Records every call to the reference server's API (what was asked; the answers are read from the server). */
function apiCalls(page: Page): Request[] {
  const seen: Request[] = []
  page.on('request', (request) => {
    if (request.url().startsWith(cloud.url + '/api/v1/') && request.method() !== 'OPTIONS') seen.push(request)
  })
  return seen
}

type CloudDocument = { id: string; title: string; revision: number; content: { kind: string; file: { name: string } | null } }

/** The documents of the organisation the page is signed in to, as the server has them now. */
async function serverDocuments(page: Page): Promise<CloudDocument[]> {
  const token = await page.evaluate(() => localStorage.getItem('test-secret.session-token'))
  const answer = await fetch(`${cloud.url}/api/v1/documents`, { headers: { Authorization: 'Bearer ' + token } })
  expect(answer.status).toBe(200)
  return answer.json()
}

/** The one document that is in the organisation now and was not among `before`. */
async function addedDocument(page: Page, before: CloudDocument[]): Promise<CloudDocument> {
  const added = (await serverDocuments(page)).filter((doc) => !before.some((old) => old.id === doc.id))
  expect(added).toHaveLength(1)
  return added[0]
}

const paths = (calls: Request[], prefix: string) => calls.map((c) => c.method() + ' ' + c.url().slice(cloud.url.length + 7)).filter((p) => p.includes(prefix))

/** The browser opened by the send flow: window.open is recorded instead of opening a tab. */
async function recordOpenedAddresses(page: Page) {
  await page.addInitScript(() => {
    const opened: string[] = []
    ;(window as unknown as { opened: string[] }).opened = opened
    window.open = ((url: string) => {
      opened.push(url)
      return null
    }) as typeof window.open
  })
}
const openedAddresses = (page: Page) => page.evaluate(() => (window as unknown as { opened: string[] }).opened)

async function signedIn(page: Page, organisation = 'Nibora Demo') {
  await page.addInitScript((server) => {
    localStorage.setItem('nibora.lang', 'en')
    localStorage.setItem('nibora.server', server)
  }, cloud.url)
  await page.goto('/')
  await card(page).getByLabel('Email').fill(DEMO.dana)
  await card(page).getByLabel('Password').fill(DEMO.password)
  await card(page).getByRole('button', { name: 'Sign in', exact: true }).click()
  const chooser = card(page).locator('.org-item').filter({ hasText: organisation })
  const switcher = card(page).getByLabel('Organization')
  await expect(chooser.or(switcher)).toBeVisible()
  if (await chooser.isVisible()) await chooser.click()
  else await switcher.selectOption({ label: organisation })
  await expect(switcher.locator('option:checked')).toHaveText(organisation)
}

async function openFromList(page: Page, title: string, fileName = title + '.pdf') {
  await rows(page).filter({ hasText: title }).first().click()
  await expect(page.locator('.toolbar-file-name')).toHaveText(fileName)
  await expect(page.locator('.page').first().locator('canvas')).toBeVisible()
}

async function startSigning(page: Page) {
  await page.getByRole('button', { name: 'Sign', exact: true }).click()
  await page.getByRole('menuitem', { name: /Sign it myself/ }).click()
}

/** Arms a tile (unless armed already) and clicks the first page at (x, y) in page units. */
async function place(page: Page, tile: string, x: number, y: number) {
  const button = page.locator('.signatures-panel .signature-tile').filter({ hasText: tile })
  if ((await button.getAttribute('aria-pressed')) !== 'true') await button.click()
  await expect(button).toHaveAttribute('aria-pressed', 'true')
  const first = page.locator('.page').first()
  const scale = (await first.boundingBox())!.width / 595.28
  const before = await page.locator('.stamp').count()
  // A locator click waits until the page stands still, so a layout change cannot move it away.
  await first.click({ position: { x: x * scale, y: y * scale } })
  await expect(page.locator('.stamp')).toHaveCount(before + 1)
}

test('the list: groups, badges and times; a search asks once after typing stops, a clear at once, Hebrew encoded', async ({ page }) => {
  await page.clock.install()
  const calls = apiCalls(page)
  await signedIn(page)
  await expect(rows(page)).toHaveCount(4)
  // Newest first, with the status group's label and whether a PDF is stored.
  await expect(rows(page).locator('.docs-title')).toHaveText(['Service agreement', 'הסכם שכירות', 'NDA — Acme', 'Price quote'])
  await expect(rows(page).locator('.docs-badge')).toHaveText(['In progress', 'Awaiting signature', 'Signed', 'Closed'])
  await expect(rows(page).locator('.docs-pdf')).toHaveCount(3)
  await expect(rows(page).last().locator('.docs-pdf')).toHaveCount(0)
  await expect(rows(page).nth(1).locator('.docs-time')).toHaveText('yesterday')

  const listed = () => paths(calls, '/documents').length
  const before = listed()
  // Time stands still from here: only runFor moves it.
  await page.clock.pauseAt(Date.now() + 1000)
  await card(page).getByLabel('Search documents').pressSequentially('הסכם', { delay: 20 })
  await page.clock.runFor(299)
  expect(listed()).toBe(before)
  await page.clock.runFor(2)
  await expect.poll(listed).toBe(before + 1)
  expect(paths(calls, '/documents').at(-1)).toBe('GET /documents?q=' + encodeURIComponent('הסכם'))
  await expect(rows(page)).toHaveCount(1)
  await expect(rows(page).locator('.docs-title')).toHaveText('הסכם שכירות')

  await card(page).getByLabel('Search documents').fill('no such thing')
  await page.clock.runFor(300)
  await expect(card(page).getByText('No documents found')).toBeVisible()

  await card(page).getByLabel('Search documents').fill('')
  // No time passes: the cleared search asks at once.
  await expect.poll(() => paths(calls, '/documents').at(-1)).toBe('GET /documents')
  await expect(rows(page)).toHaveCount(4)
  expect(listed()).toBe(before + 3)
})

test('open a signable and a non-signable document; neither enters the recent files', async ({ page }) => {
  const calls = apiCalls(page)
  await signedIn(page)
  await openFromList(page, 'Service agreement')
  await expect(page.locator('.toolbar-cloud-badge')).toBeVisible()
  expect(paths(calls, '/file')).toHaveLength(1)
  await startSigning(page)
  await expect(page.getByRole('heading', { name: 'Organization signatures' })).toBeVisible()
  // Switched off, waiting for a rendition and not a PNG: left out.
  await expect(page.locator('.signatures-section[aria-label="Organization signatures"] .signature-tile')).toHaveText([
    'Dana Levi · Personal signature',
    'Company stamp',
    'Short · Short signature',
  ])
  await page.getByRole('button', { name: 'Close', exact: true }).click()

  await page.locator('.toolbar-home').click()
  await openFromList(page, 'Price quote')
  expect(paths(calls, '/export.pdf')).toHaveLength(1)
  await expect(page.locator('.textLayer').first()).toContainText('Quote for 12 licences.')
  await startSigning(page)
  await expect(page.getByRole('heading', { name: 'Organization signatures' })).toHaveCount(0)
  await expect(page.getByRole('button', { name: 'Save signed copy' })).toBeVisible()
  expect(await page.evaluate(() => localStorage.getItem('nibora.recent'))).toBeNull()
})

type Placement = { page: number; x: number; y: number; width: number; height: number }

/** Pixels of a page rendered by poppler at 72 dpi (one pixel per page unit), as RGB triples. */
function renderPage(pdf: Buffer): { width: number; height: number; at: (x: number, y: number) => [number, number, number] } {
  const dir = mkdtempSync(join(tmpdir(), 'nibora-sign-'))
  try {
    writeFileSync(join(dir, 'doc.pdf'), pdf)
    execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', join(dir, 'doc.pdf'), join(dir, 'page')])
    const ppm = readFileSync(join(dir, 'page-1.ppm'))
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'))!
    const [width, height] = [Number(header[1]), Number(header[2])]
    const start = header[0].length
    return { width, height, at: (x, y) => [0, 1, 2].map((c) => ppm[start + (y * width + x) * 3 + c]) as [number, number, number] }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

/** How many pixels inside the box are of the colour the test asks for. */
function inkIn(render: ReturnType<typeof renderPage>, box: Placement, isInk: (rgb: [number, number, number]) => boolean): number {
  let count = 0
  for (let y = Math.ceil(box.y); y < box.y + box.height; y++) {
    for (let x = Math.ceil(box.x); x < box.x + box.width; x++) if (isInk(render.at(x, y))) count++
  }
  return count
}
const blue = ([r, g, b]: [number, number, number]) => b > 80 && b > r + 40 && b > g + 30
const red = ([r, g, b]: [number, number, number]) => r > 150 && g < 90 && b < 90

test('sign with organisation signatures A, B, A: two requests in order, the second on the first revision, the new version in place', async ({ page }) => {
  const calls = apiCalls(page)
  await signedIn(page)
  await openFromList(page, 'Service agreement')
  await startSigning(page)
  await place(page, 'Dana Levi', 60, 300)
  await place(page, 'Company stamp', 360, 280)
  await place(page, 'Dana Levi', 60, 470)
  await page.getByRole('button', { name: 'Sign in Nibora' }).click()
  await expect(page.getByText('Signed in Nibora', { exact: true })).toBeVisible()
  await expect(page.getByText('A new version of the document was saved')).toBeVisible()
  await expect(page.locator('.stamp')).toHaveCount(0)
  await expect(page.locator('.toolbar-unsaved')).toHaveCount(0)
  await expect(page.locator('.signatures-panel')).toHaveCount(0)

  const signs = calls.filter((c) => c.url().endsWith('/pdf/sign'))
  expect(signs).toHaveLength(2)
  const [first, second] = signs.map((c) => c.postDataJSON() as { revision: number; asset_id: string; placements: Placement[] })
  expect(first.placements).toHaveLength(2)
  expect(second.placements).toHaveLength(1)
  expect(first.asset_id).not.toBe(second.asset_id)
  // The second asked on the revision the first made, and the document is now one past it.
  const id = /documents\/(doc_\w+)\//.exec(signs[0].url())![1]
  expect(second.revision).toBe(first.revision + 1)
  expect((await serverDocuments(page)).find((doc) => doc.id === id)?.revision).toBe(second.revision + 1)
  for (const p of [...first.placements, ...second.placements]) {
    for (const v of [p.x, p.y, p.width, p.height]) expect(Math.round(v * 100) / 100).toBe(v)
  }
  // The version on screen is the one downloaded after the last signing.
  expect(paths(calls, '/file').at(-1)).toMatch(/^GET \/documents\/doc_\w+\/file$/)

  const token = await page.evaluate(() => localStorage.getItem('test-secret.session-token'))
  const pdf = Buffer.from(await (await fetch(`${cloud.url}/api/v1/documents/${id}/file`, { headers: { Authorization: 'Bearer ' + token } })).arrayBuffer())
  const render = renderPage(pdf)
  for (const box of first.placements) expect(inkIn(render, box, blue)).toBeGreaterThan(150)
  expect(inkIn(render, second.placements[0], red)).toBeGreaterThan(500)
  // Nothing drawn where nothing was placed.
  expect(inkIn(render, { page: 1, x: 300, y: 600, width: 200, height: 150 }, (c) => blue(c) || red(c))).toBe(0)

  // Signing the old revision again is refused and explained.
  const stale = await fetch(`${cloud.url}/api/v1/documents/${id}/pdf/sign`, {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
    body: JSON.stringify(first),
  })
  expect(stale.status).toBe(409)
})

test('a local item disables "Sign in Nibora" and shows the note; the copy can still be saved', async ({ page }) => {
  await signedIn(page)
  await openFromList(page, 'NDA — Acme', 'NDA — Acme.pdf')
  await startSigning(page)
  await place(page, 'Company stamp', 300, 400)
  await expect(page.getByRole('button', { name: 'Sign in Nibora' })).toBeEnabled()
  const today = page.getByRole('button', { name: "Today's date" })
  await today.click()
  await expect(today).toHaveAttribute('aria-pressed', 'true')
  await page.locator('.page').first().click({ position: { x: 60, y: 60 } })
  await expect(page.locator('.stamp')).toHaveCount(2)
  await expect(page.getByRole('button', { name: 'Sign in Nibora' })).toBeDisabled()
  await expect(page.getByText('Nibora signs with organization signatures only. To use your own, save a copy.')).toBeVisible()
  await expect(page.getByRole('button', { name: 'Save a signed copy' })).toBeEnabled()
})

test('upload Contract.PDF: the file name kept, the title without the extension, the document now in the cloud', async ({ page }) => {
  await signedIn(page)
  const before = await serverDocuments(page)
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('Contract.PDF', await makePdf('Contract', 1)))
  await expect(page.locator('.toolbar-file-name')).toHaveText('Contract.PDF')
  await page.getByRole('button', { name: 'Upload to Nibora' }).click()
  await expect(page.getByText('Uploaded to Nibora')).toBeVisible()
  await expect(page.locator('.toast').filter({ hasText: 'Uploaded to Nibora' })).toContainText('Contract')
  await expect(page.locator('.toolbar-cloud-badge')).toBeVisible()
  await expect(page.getByRole('button', { name: 'Upload to Nibora' })).toHaveCount(0)
  expect(await addedDocument(page, before)).toMatchObject({ title: 'Contract', content: { kind: 'pdf', file: { name: 'Contract.PDF' } } })
})

test.describe('send for others', () => {
  test('same organisation, nothing placed: no upload, the web page of that document opens', async ({ page }) => {
    await recordOpenedAddresses(page)
    const calls = apiCalls(page)
    await signedIn(page)
    await openFromList(page, 'Service agreement')
    await page.getByRole('button', { name: 'Sign', exact: true }).click()
    await expect(page.getByRole('menuitem', { name: /Send for others to sign/ })).toContainText('It goes up to Nibora, where you choose the signers')
    await page.getByRole('menuitem', { name: /Send for others to sign/ }).click()
    await expect(page.getByText('The document is in Nibora — continue in your browser')).toBeVisible()
    const id = /documents\/(doc_\w+)\/file/.exec(paths(calls, '/file')[0])![1]
    expect(await openedAddresses(page)).toEqual([`${cloud.url}/documents/${id}?send=1`])
    expect(paths(calls, '/upload')).toEqual([])
    // The address lands on a real page.
    const landing = await fetch(`${cloud.url}/documents/${id}?send=1`)
    expect(landing.status).toBe(200)
    expect(await landing.text()).toContain('Service agreement')
    await page.getByRole('button', { name: 'Open again' }).click()
    expect(await openedAddresses(page)).toHaveLength(2)
  })

  test('same organisation with items placed: asked first, then a new copy goes up', async ({ page }) => {
    await recordOpenedAddresses(page)
    const calls = apiCalls(page)
    await signedIn(page)
    const before = await serverDocuments(page)
    await openFromList(page, 'Service agreement')
    await startSigning(page)
    await place(page, 'Company stamp', 300, 300)
    await page.getByRole('button', { name: 'Sign', exact: true }).click()
    await page.getByRole('button', { name: 'Sign', exact: true }).click()
    await page.getByRole('menuitem', { name: /Send for others to sign/ }).click()
    const question = page.getByRole('dialog', { name: 'Upload a new copy?' })
    await question.getByRole('button', { name: 'Cancel' }).click()
    expect(paths(calls, '/upload')).toEqual([])
    await page.getByRole('button', { name: 'Sign', exact: true }).click()
    await page.getByRole('menuitem', { name: /Send for others to sign/ }).click()
    await question.getByRole('button', { name: 'Upload and send' }).click()
    await expect(page.getByText('The document is in Nibora — continue in your browser')).toBeVisible()
    expect(paths(calls, '/upload')).toHaveLength(1)
    const uploaded = await addedDocument(page, before)
    expect(uploaded.title).toBe('Service agreement')
    expect(await openedAddresses(page)).toEqual([`${cloud.url}/documents/${uploaded.id}?send=1`])
    await expect(page.locator('.stamp')).toHaveCount(0)
  })

  test('signed out: the sign-in dialog, then the flow goes on; another organisation is uploaded without asking', async ({ page }) => {
    await recordOpenedAddresses(page)
    const calls = apiCalls(page)
    await signedIn(page)
    await openFromList(page, 'Service agreement')
    await page.getByRole('button', { name: 'Dana Levi' }).click()
    await page.getByRole('menuitem', { name: 'Sign out of Nibora' }).click()
    await page.getByRole('button', { name: 'Sign', exact: true }).click()
    await expect(page.getByRole('menuitem', { name: /Send for others to sign/ })).toContainText('Sign in to Nibora; it goes up and you choose the signers there')
    await page.getByRole('menuitem', { name: /Send for others to sign/ }).click()
    const dialog = page.getByRole('dialog', { name: 'Sign in to Nibora' })
    await expect(dialog.getByText(/To send the document for others to sign, sign in to Nibora/)).toBeVisible()
    // Avi is only in the Hebrew organisation: the open document is of another one.
    await dialog.getByLabel('Email').fill(DEMO.avi)
    await dialog.getByLabel('Password').fill(DEMO.password)
    await dialog.getByRole('button', { name: 'Sign in', exact: true }).click()
    await dialog.getByLabel('Verification code').fill(codeAt(cloud.totpSecret, counterAt(Date.now())))
    await dialog.getByRole('button', { name: 'Verify' }).click()
    // The first sign-in of this account asks for the organisation; the flow waits for it.
    const chooser = page.getByRole('dialog', { name: 'Choose an organization' }).locator('.org-item').first()
    const done = page.getByText('The document is in Nibora — continue in your browser')
    await expect(chooser.or(done)).toBeVisible()
    if (await chooser.isVisible()) await chooser.click()
    await expect(done).toBeVisible()
    await expect(page.getByRole('dialog')).toHaveCount(0)
    expect(paths(calls, '/upload')).toHaveLength(1)
    // The copy is in Avi's organisation, the one signed in now, under a new id.
    const opened = /\/documents\/(doc_\w+)\?send=1$/.exec((await openedAddresses(page)).join(' '))
    const original = /documents\/(doc_\w+)\/file/.exec(paths(calls, '/file')[0])![1]
    expect(opened?.[1]).not.toBe(original)
    expect((await serverDocuments(page)).find((doc) => doc.id === opened?.[1])?.title).toBe('Service agreement')
    expect(await openedAddresses(page)).toHaveLength(1)
  })
})

test('without cloud support: the server site opens and the toast says to continue there', async ({ page }) => {
  await recordOpenedAddresses(page)
  await page.addInitScript((server) => {
    localStorage.setItem('nibora.lang', 'en')
    localStorage.setItem('nibora.server', server)
  }, cloud.url)
  // The plain web build: no cloud on this platform.
  await page.goto(`${WEB_APP}/`)
  await chooseFile(page, () => page.getByRole('button', { name: /Open a PDF/ }).click(), pdfFile('local.pdf', await makePdf('Local', 1)))
  await page.getByRole('button', { name: 'Sign', exact: true }).click()
  await expect(page.getByRole('menuitem', { name: /Send for others to sign/ })).toContainText('Continue on the Nibora site')
  await page.getByRole('menuitem', { name: /Send for others to sign/ }).click()
  await expect(page.getByText('Continue in Nibora')).toBeVisible()
  await expect(page.getByText('Upload the file there and send it for signature')).toBeVisible()
  expect(await openedAddresses(page)).toEqual([cloud.url])
  await expect(page.getByRole('button', { name: 'Upload to Nibora' })).toHaveCount(0)
})

test.describe('signing that fails', () => {
  test('the second of three groups fails: the user sees what was applied, the server version shows, the rest stays placed', async ({ page }) => {
    const calls = apiCalls(page)
    await signedIn(page)
    await openFromList(page, 'NDA — Acme', 'NDA — Acme.pdf')
    await startSigning(page)
    await place(page, 'Dana Levi', 60, 300)
    await place(page, 'Company stamp', 360, 280)
    await place(page, 'Short', 60, 470)
    let signs = 0
    await page.route('**/pdf/sign', async (route) => {
      if (++signs === 2) await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'internal', message: 'Something went wrong on the server.' }) })
      else await route.continue()
    })
    await page.getByRole('button', { name: 'Sign in Nibora' }).click()
    const failure = page.locator('.toast').filter({ hasText: "Couldn't sign" })
    await expect(failure).toContainText('Already signed in Nibora: Dana Levi.')
    await expect(failure).toContainText('Something went wrong on the server.')
    // The applied signature is now in the document; the other two are still placed, on the new revision.
    await expect(page.locator('.stamp')).toHaveCount(2)
    await page.unroute('**/pdf/sign')
    await page.getByRole('button', { name: 'Sign in Nibora' }).click()
    await expect(page.getByText('Signed in Nibora', { exact: true })).toBeVisible()
    const bodies = calls.filter((c) => c.url().endsWith('/pdf/sign')).map((c) => c.postDataJSON() as { revision: number; asset_id: string })
    expect(bodies.map((b) => b.revision)).toEqual([1, 2, 2, 3])
    await expect(page.locator('.stamp')).toHaveCount(0)
  })

  test('a stale revision is explained', async ({ page }) => {
    await signedIn(page)
    // Someone else signs the document after it was opened here.
    await openFromList(page, 'הסכם שכירות')
    const token = await page.evaluate(() => localStorage.getItem('test-secret.session-token'))
    const auth = { Authorization: 'Bearer ' + token }
    const list = await (await fetch(`${cloud.url}/api/v1/documents`, { headers: auth })).json()
    const lease = list.find((d: { title: string }) => d.title === 'הסכם שכירות')
    const assets = await (await fetch(`${cloud.url}/api/v1/signature-assets`, { headers: auth })).json()
    const behind = await fetch(`${cloud.url}/api/v1/documents/${lease.id}/pdf/sign`, {
      method: 'POST',
      headers: { ...auth, 'Content-Type': 'application/json' },
      body: JSON.stringify({ revision: lease.revision, asset_id: assets[0].id, placements: [{ page: 1, x: 10, y: 10, width: 90, height: 30 }] }),
    })
    expect(behind.status).toBe(200)
    await startSigning(page)
    await place(page, 'Company stamp', 300, 300)
    await page.getByRole('button', { name: 'Sign in Nibora' }).click()
    await expect(page.locator('.toast').filter({ hasText: "Couldn't sign" })).toContainText('The document changed in Nibora after you opened it.')
    await expect(page.locator('.stamp')).toHaveCount(1)
  })
})
