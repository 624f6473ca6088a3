// The assistant panel in the browser: the question field's keys, and proposals edited in the panel
// showing at once in the previews on the page; the locked document.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { page, userEvent, type Locator } from 'vitest/browser'
import { useBusy } from '../../core/busy'
import { useDocument, type CloudOrigin } from '../../core/documentStore'
import { useLang } from '../../core/lang'
import { platform } from '../../core/platform'
import { useView } from '../../core/viewStore'
import { mount, unmountAll, update } from '../../signing/testing/mount'
import { useSession } from '../sessionStore'
import { json, scriptedFetch, type Recorded } from '../testing'
import { useAssistant, watchPreviews } from './app'
import { AssistantPanel } from './AssistantPanel'
import { FillPreviewLayer } from './FillPreviews'
import '../../core/theme.css'

const SCALE = 1.5
const origin = (status = 'draft'): CloudOrigin => ({ kind: 'cloud', documentId: 'doc-7', revision: 'r1', signable: true, tenantId: 't1', status })
const fills = [
  { page: 1, x: 40, y: 60, width: 160, height: 10, text: 'Dana Levi', label: 'Name: [___]', slot: 'name' },
  { page: 1, x: 40, y: 120, width: 200, height: 30, text: '01.12.2026', label: 'Date', slot: 'date', align: 'left' },
]

let questions: Recorded[]
let stopWatching: () => void

beforeEach(async () => {
  useLang.getState().setLang('en')
  useBusy.setState({ busy: null })
  useView.setState({ ai: true, signing: false })
  useAssistant.setState({ documentId: null, entries: [], pending: [] })
  useSession.setState({ phase: 'signed-in', offline: false, me: { user: { name: 'Dana Levi', email: 'dana@x.test' }, tenants: [{ id: 't1', name: 'Alpha' }], tenant_id: 't1' } })
  useDocument.setState({ file: { name: 'Lease.pdf', origin: origin() }, status: 'ready' })
  const server = scriptedFetch(() => json(200, { answer: 'Two blanks can be filled.', fills, missing: ['Tax number', 'IBAN'], model: 'stand-in 1' }))
  questions = server.requests
  vi.spyOn(platform, 'fetch').mockImplementation(server.fetch as typeof platform.fetch)
  stopWatching = watchPreviews()
  await page.viewport(1100, 700)
  await mount(
    <div style={{ display: 'flex', height: 680 }}>
      <div className="page" style={{ position: 'relative', width: 600 * SCALE, height: 500, flex: 'none' }}>
        <FillPreviewLayer pageNumber={1} scale={SCALE} />
      </div>
      <AssistantPanel />
    </div>,
  )
})
afterEach(async () => {
  stopWatching()
  vi.restoreAllMocks()
  await unmountAll()
  useDocument.setState({ file: null, status: 'idle' })
})

const field = () => page.getByRole('textbox', { name: 'Question about the document' })
// Focused from the page rather than by a click: in WebKit, user-event's click prepares a text field in
// a way that keeps the real keys' text out of it (the keys arrive, their input does not).
const focus = (locator: Locator) => (locator.element() as HTMLElement).focus()
const previews = () => [...document.querySelectorAll<HTMLElement>('.fill-preview')]

describe('the question field', () => {
  it('Shift+Enter makes a new line, Enter sends and empties the field, a blank Enter sends nothing', async () => {
    await expect.element(field()).toHaveAttribute('placeholder', 'A question, or what to fill in…')
    await expect.element(page.getByRole('button', { name: 'Send' })).toBeDisabled()
    focus(field())
    await userEvent.keyboard('Who signs?{Shift>}{Enter}{/Shift}And when?')
    await expect.element(field()).toHaveValue('Who signs?\nAnd when?')
    expect(questions).toHaveLength(0)

    await userEvent.keyboard('{Enter}')
    await expect.element(field()).toHaveValue('')
    await vi.waitFor(() => expect(questions.map((q) => q.body)).toEqual([{ question: 'Who signs?\nAnd when?' }]))
    await expect.element(page.getByText('Two blanks can be filled.')).toBeVisible()
    await expect.element(page.getByText('Not known to me: Tax number · IBAN')).toBeVisible()
    await expect.element(page.getByText('stand-in 1')).toBeVisible()

    focus(field())
    await userEvent.keyboard('   {Enter}')
    expect(questions).toHaveLength(1)
    expect(useAssistant.getState().entries).toHaveLength(1)
  })
})

describe('proposals', () => {
  it('edited texts show in the previews at once; blank ones leave "Fill in"; remove and Cancel take previews away', async () => {
    await userEvent.click(page.getByRole('button', { name: 'Fill in the blanks' }))
    const box = page.getByRole('group', { name: '2 blank(s) to fill — check and apply' })
    await expect.element(box).toBeVisible()
    await expect.element(box.getByRole('button', { name: 'Fill in (2)' })).toBeEnabled()
    await expect.element(box.getByText('Name: ___')).toBeVisible()

    // Sizes: 8 points for a box 10 high, 14 for one 30 high, times the page's scale.
    await vi.waitFor(() => expect(previews()).toHaveLength(2))
    const [name, date] = previews()
    expect(name.style.fontSize).toBe(`${8 * SCALE}px`)
    expect(date.style.fontSize).toBe(`${14 * SCALE}px`)
    expect([name.style.left, name.style.top, name.style.width, name.style.height]).toEqual(['60px', '90px', '240px', '15px'])
    expect(name.textContent).toBe('Dana Levi')
    expect(name.dataset.tooltip).toBe('Name: ___')

    const nameField = box.getByRole('textbox', { name: 'Name: ___' })
    focus(nameField)
    await userEvent.keyboard('{Control>}a{/Control}{Backspace}')
    await expect.element(nameField).toHaveValue('')
    await expect.element(box.getByRole('button', { name: 'Fill in (1)' })).toBeVisible()
    await vi.waitFor(() => expect(previews()[0].textContent).toBe(''))
    await userEvent.keyboard('Noa Cohen')
    await vi.waitFor(() => expect(previews()[0].textContent).toBe('Noa Cohen'))
    await expect.element(box.getByRole('button', { name: 'Fill in (2)' })).toBeVisible()

    await userEvent.click(box.getByRole('button', { name: 'Remove' }).nth(1))
    await expect.element(page.getByRole('group', { name: '1 blank(s) to fill — check and apply' })).toBeVisible()
    await vi.waitFor(() => expect(previews().map((p) => p.textContent)).toEqual(['Noa Cohen']))

    await userEvent.click(page.getByRole('button', { name: 'Cancel' }))
    await vi.waitFor(() => expect(previews()).toHaveLength(0))
    expect(document.querySelector('.assistant-proposed')).toBeNull()
  })

  it('on a locked document: no fill prompts, the asking placeholder, no previews, and "Fill in" stays off', async () => {
    update(() => useDocument.setState({ file: { name: 'Lease.pdf', origin: origin('sent') } }))
    await expect.element(page.getByText('The document is locked, so you can only ask about it.')).toBeVisible()
    await expect.element(field()).toHaveAttribute('placeholder', 'A question about the document…')
    expect(document.body.textContent).not.toContain('Fill in the blanks')
    await userEvent.click(page.getByRole('button', { name: 'Summarize the document' }))
    await expect.element(page.getByRole('button', { name: 'Fill in (2)' })).toBeDisabled()
    expect(previews()).toHaveLength(0)
  })
})
