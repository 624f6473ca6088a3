// The AI assistant against the reference server, in the browser build with the cloud test adapter:
// a question with proposals previewed on the page, the fill as a new version, undo back to the
// original bytes, and the server's failures as the panel and the toasts show them.
import { expect, test, type Page } from '@playwright/test'
import { referenceServerForFile } from './referenceServer'
import { CLOUD_APP as APP } from '../ports'

const cloud = referenceServerForFile()

test.use({ baseURL: APP })
// Each test waits for the server to read a PDF and for new versions to download: bounds for a busy machine.
test.describe.configure({ timeout: 120_000 })

const FORM = 'Supplier registration form'
// The demo organisation that holds the forms with blanks.
const ORGANISATION = 'אדר הנדסה בע״מ'
const card = (page: Page) => page.locator('.home-aside')
const panel = (page: Page) => page.getByRole('complementary', { name: 'AI assistant' })

async function signedInWithForm(page: Page) {
  await page.addInitScript((server) => {
    localStorage.setItem('nibora.lang', 'en')
    localStorage.setItem('nibora.server', server)
  }, cloud.url)
  await page.goto('/')
  await card(page).getByLabel('Email').fill('dana@demo.nibora.test')
  await card(page).getByLabel('Password').fill('nibora-demo')
  await card(page).getByRole('button', { name: 'Sign in', exact: true }).click()
  const chooser = card(page).locator('.org-item').filter({ hasText: ORGANISATION })
  const switcher = card(page).getByLabel('Organization')
  await expect(chooser.or(switcher)).toBeVisible()
  if (await chooser.isVisible()) await chooser.click()
  else await switcher.selectOption({ label: ORGANISATION })
  await expect(switcher.locator('option:checked')).toHaveText(ORGANISATION)
  await card(page).locator('.docs-row').filter({ hasText: FORM }).first().click()
  // The first open in a run also starts the PDF library's worker: a while on a busy machine.
  await expect(page.locator('.page').first().locator('canvas')).toBeVisible({ timeout: 60_000 })
  await page.getByRole('button', { name: 'AI', exact: true }).click()
  await expect(panel(page)).toBeVisible()
}

/** The document's stored file as the server has it now, fetched with the page's session. */
/** A call to the server as the signed-in user of `page`: a POST with `body`, else a GET. */
async function serverCall(page: Page, path: string, body?: string | null): Promise<Response> {
  const token = await page.evaluate(() => localStorage.getItem('test-secret.session-token'))
  const headers: Record<string, string> = { Authorization: `Bearer ${token}`, 'X-Nibora': '1' }
  const response = await fetch(cloud.url + path, body == null ? { headers } : { method: 'POST', headers: { ...headers, 'content-type': 'application/json' }, body })
  expect(response.status, path).toBe(200)
  return response
}

async function storedFile(page: Page, documentId: string): Promise<Buffer> {
  return Buffer.from(await (await serverCall(page, `/api/v1/documents/${documentId}/file`)).arrayBuffer())
}

/** How many times the page downloaded the document. */
function downloads(page: Page): string[] {
  const seen: string[] = []
  page.on('request', (request) => {
    if (/\/api\/v1\/documents\/[^/]+\/file$/.test(request.url())) seen.push(request.url())
  })
  return seen
}

const failNext = (code: string) =>
  fetch(cloud.url + '/api/v1/test/assistant', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ fail: code, times: 1 }) })

type Proposal = { page: number; x: number; y: number; width: number; height: number; text: string; label?: string }

test('ask, proposals previewed on the page, fill as a new version, undo back to the original bytes', async ({ page }) => {
  const files = downloads(page)
  await signedInWithForm(page)
  await expect(panel(page).getByText('Ask about this document — or have it filled in')).toBeVisible()

  const asked = page.waitForRequest((r) => r.url().endsWith('/pdf/ask'), { timeout: 60_000 })
  await panel(page).getByRole('button', { name: 'Fill in the blanks' }).click()
  const request = await asked
  const documentId = /\/documents\/([^/]+)\/pdf\/ask$/.exec(request.url())![1]
  // The answer is asked again from the server, which answers the same question alike: the browser's
  // copy of a response body can be gone by the time a test reads it.
  const answer = (await (await serverCall(page, `/api/v1/documents/${documentId}/pdf/ask`, request.postData())).json()) as { fills: Proposal[] }
  const original = await storedFile(page, documentId)
  expect(answer.fills.length).toBeGreaterThan(1)
  const count = answer.fills.length
  // What the server could not find comes as a blank proposal, which "Fill in" leaves out.
  const known = answer.fills.filter((f) => f.text.trim() !== '').length
  const second = answer.fills.findIndex((f, i) => i > 0 && f.text.trim() !== '')
  const proposed = panel(page).getByRole('group', { name: `${count} blank(s) to fill — check and apply` })
  await expect(proposed).toBeVisible()

  // Each proposal is drawn on its page at its box times the page's scale.
  const pageBox = (await page.locator('.page[data-page="1"]').boundingBox())!
  const scale = pageBox.width / 595.28
  const previews = page.locator('.page[data-page="1"] .fill-preview')
  await expect(previews).toHaveCount(answer.fills.filter((f) => f.page === 1).length)
  const first = answer.fills[0]
  const box = (await previews.first().boundingBox())!
  expect(Math.abs(box.x - (pageBox.x + first.x * scale))).toBeLessThan(1.5)
  expect(Math.abs(box.y - (pageBox.y + first.y * scale))).toBeLessThan(1.5)
  expect(Math.abs(box.width - first.width * scale)).toBeLessThan(1.5)
  await expect(previews.first()).toHaveText(first.text)

  // An edited value shows on the page at once; a blanked one leaves the fill.
  const firstField = proposed.getByRole('textbox').first()
  await firstField.fill('Acme Supplies Ltd.')
  await expect(previews.first()).toHaveText('Acme Supplies Ltd.')
  await expect(proposed.getByRole('button', { name: `Fill in (${known})` })).toBeEnabled()
  await proposed.getByRole('textbox').nth(second).fill('  ')
  const fillButton = proposed.getByRole('button', { name: `Fill in (${known - 1})` })
  await expect(fillButton).toBeEnabled()

  // A refused fill leaves the document and the proposals as they were.
  await failNext('locked')
  await fillButton.click()
  await expect(page.getByText('The document is locked — sent for signature, signed or decided — so nothing was filled.')).toBeVisible()
  await expect(firstField).toHaveValue('Acme Supplies Ltd.')
  await expect(previews.first()).toHaveText('Acme Supplies Ltd.')

  await fillButton.click()
  const toast = page.getByText(/^Filled in — version \d+ created$/)
  await expect(toast).toBeVisible()
  const version = Number(/\d+/.exec((await toast.textContent())!)![0])
  expect(version).toBeGreaterThan(1)
  const applied = panel(page).getByRole('group', { name: `${known - 1} blank(s) filled — version ${version}` })
  await expect(applied).toBeVisible()
  await expect(previews).toHaveCount(0)
  // The new version is the one shown: its own text holds the value.
  await expect(page.locator('.page[data-page="1"] .textLayer')).toContainText('Acme Supplies Ltd.')
  expect(files).toHaveLength(2)

  const restored = page.waitForRequest((r) => r.url().endsWith('/pdf/restore'))
  await applied.getByRole('button', { name: 'Undo' }).click()
  expect((await restored).postDataJSON()).toEqual({ version: version - 1 })
  await expect(page.getByText('The fills were undone — the previous version was restored')).toBeVisible()
  await expect(panel(page).getByText('Fills undone')).toBeVisible()
  await expect(page.locator('.page[data-page="1"] .textLayer')).not.toContainText('Acme Supplies Ltd.')
  await expect.poll(() => files.length).toBe(3)
  expect((await storedFile(page, documentId)).equals(original)).toBe(true)
})

test('a failed question shows its text and Retry asks again; a blank question sends nothing', async ({ page }) => {
  await signedInWithForm(page)
  const field = panel(page).getByRole('textbox', { name: 'Question about the document' })
  const questions: string[] = []
  page.on('request', (r) => {
    if (r.url().endsWith('/pdf/ask')) questions.push(r.postDataJSON().question)
  })
  await field.fill('   ')
  await field.press('Enter')
  await expect(panel(page).getByRole('button', { name: 'Send' })).toBeDisabled()

  await failNext('ai_failed')
  await field.fill('Who is the buyer?')
  await field.press('Enter')
  await expect(panel(page).getByText("The AI model didn't answer. Try again in a moment.")).toBeVisible({ timeout: 60_000 })
  await panel(page).getByRole('button', { name: 'Retry' }).click()
  // The server reads the document's text on its first question: a while on a busy machine.
  await expect(panel(page).locator('.assistant-entry-done')).toHaveCount(1, { timeout: 60_000 })
  await expect(panel(page).locator('.assistant-model')).toHaveText(/\S/)
  expect(questions).toEqual(['Who is the buyer?', 'Who is the buyer?'])
})
