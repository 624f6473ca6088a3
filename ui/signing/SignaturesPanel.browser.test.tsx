import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { page, userEvent } from 'vitest/browser'
import { useBusy } from '../core/busy'
import { ConfirmDialog } from '../core/ConfirmDialog'
import { useDocument } from '../core/documentStore'
import { useLang } from '../core/lang'
import { useToasts } from '../core/toasts'
import { useView } from '../core/viewStore'
import { SignaturesPanel } from './SignaturesPanel'
import { useSignatures, type SavedSignature } from './signatureLibrary'
import type { NewStamp } from './stamp'
import { mount, unmountAll, update } from './testing/mount'
import { deleteSignatureDatabase } from './testing/signatureDatabase'


async function writeRecords(records: SavedSignature[], version = 1) {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const request = indexedDB.open('nibora', version)
    request.onupgradeneeded = () => request.result.createObjectStore('signatures', { keyPath: 'id' })
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error)
  })
  if (records.length) {
    await new Promise<void>((resolve) => {
      const tx = db.transaction('signatures', 'readwrite')
      for (const record of records) tx.objectStore('signatures').put(record)
      tx.oncomplete = () => resolve()
    })
  }
  db.close()
}

/** A small picture with a distinct colour, so tiles can be told apart. */
function picture(color: string): string {
  const canvas = document.createElement('canvas')
  canvas.width = 60
  canvas.height = 20
  const ctx = canvas.getContext('2d')!
  ctx.fillStyle = color
  ctx.fillRect(5, 5, 50, 10)
  return canvas.toDataURL('image/png')
}

const record = (id: string, name: string, createdAt: number, kind: SavedSignature['kind'] = 'signature'): SavedSignature => ({
  id, name, createdAt, kind, image: picture(`#${createdAt.toString(16).padStart(6, '0')}`), ratio: 3,
})

const stamp = (page: number): NewStamp => ({ page, kind: 'signature', image: picture('#000000'), ratio: 3, x: 10, y: 10, width: 90, height: 30 })

const button = (name: string | RegExp) => page.getByRole('button', { name, exact: typeof name === 'string' })
const tiles = () => Array.from(document.querySelectorAll('.signature-tile-wrap .signature-tile')).map((tile) => tile.textContent)
const prompt = () => document.querySelector('.signatures-prompt')!.textContent!.replace(/[\u2068\u2069]/g, '')
const footer = () => document.querySelector('.signatures-count')!.textContent

let onSave = vi.fn()

async function mountPanel() {
  onSave = vi.fn()
  await mount(
    <div style={{ height: 800, display: 'flex' }}>
      <SignaturesPanel onSave={onSave} />
      <ConfirmDialog />
    </div>,
  )
}

beforeEach(async () => {
  await page.viewport(1280, 860)
  await deleteSignatureDatabase()
  useSignatures.setState({ items: [], loaded: false })
  useToasts.setState({ items: [] })
  useDocument.getState().clearStamps()
  useView.setState({ signing: true, placing: null })
  useBusy.setState({ busy: null })
  useLang.getState().setLang('en')
})
afterEach(async () => {
  vi.restoreAllMocks()
  await unmountAll()
})

describe('signatures panel', () => {
  it('loads the saved signatures newest first and toggles a tile between armed and not', async () => {
    await writeRecords([record('sig_old', 'Dana', 1), record('sig_new', 'D.L.', 3, 'initials'), record('sig_mid', 'Stamp', 2, 'stamp')])
    await mountPanel()
    await vi.waitFor(() => expect(tiles()).toEqual(['D.L. · Initials', 'Stamp', 'Dana · Signature']))
    expect(prompt()).toBe('Choose a signature, then click its place on the page. Drag to move, corners to resize.')

    const dana = button('Dana · Signature')
    await dana.click()
    expect(useView.getState().placing).toMatchObject({ kind: 'signature', label: 'Dana', ratio: 3 })
    expect(useView.getState().placing?.assetId).toBeUndefined()
    await expect.element(dana).toHaveAttribute('aria-pressed', 'true')
    expect(prompt()).toBe('Click on the page where "Dana" goes. Esc to cancel.')

    await button('Stamp').click()
    expect(useView.getState().placing).toMatchObject({ kind: 'stamp', label: 'Stamp' })
    await expect.element(dana).toHaveAttribute('aria-pressed', 'false')

    await button('Stamp').click()
    expect(useView.getState().placing).toBeNull()
  })

  it('arms a signature drawn and saved in the dialog', async () => {
    await mountPanel()
    await button('New signature').click()
    const canvas = document.querySelector<HTMLCanvasElement>('.signature-dialog canvas')!
    await userEvent.dragAndDrop(canvas, canvas, { sourcePosition: { x: 50, y: 50 }, targetPosition: { x: 250, y: 120 } })
    await page.getByLabelText('Name (optional)').fill('My mark')
    await button('Save and use').click()
    await vi.waitFor(() => expect(useView.getState().placing).toMatchObject({ kind: 'signature', label: 'My mark' }))
    expect(useView.getState().placing?.image).toBe(useSignatures.getState().items[0].image)
    await vi.waitFor(() => expect(tiles()).toEqual(['My mark · Signature']))
    await expect.element(button('My mark · Signature')).toHaveAttribute('aria-pressed', 'true')
    expect(prompt()).toBe('Click on the page where "My mark" goes. Esc to cancel.')
  })

  it('deletes a saved signature only after confirmation', async () => {
    await writeRecords([record('sig_a', 'Dana', 1)])
    await mountPanel()
    await vi.waitFor(() => expect(tiles()).toHaveLength(1))
    await button('Delete').click()
    await expect.element(page.getByRole('dialog', { name: 'Delete this signature?' })).toBeInTheDocument()
    await button('Cancel').click()
    expect(tiles()).toHaveLength(1)

    await button('Delete').click()
    await expect.element(page.getByRole('dialog')).toHaveTextContent('Dana')
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click()
    await vi.waitFor(() => expect(tiles()).toEqual([]))
    const fresh = useSignatures.getState()
    useSignatures.setState({ items: [], loaded: false })
    await fresh.load()
    expect(useSignatures.getState().items).toEqual([])
  })

  it('arms a text box and today\'s date in the interface language', async () => {
    useLang.getState().setLang('he')
    await mountPanel()
    await button('תיבת טקסט').click()
    expect(useView.getState().placing).toEqual({ kind: 'textbox', image: '', ratio: 0, label: 'תיבת טקסט', dir: 'rtl' })
    await button('תאריך היום').click()
    const today = useView.getState().placing!
    expect(today).toMatchObject({ kind: 'textbox', dir: 'rtl' })
    expect(today.text).toMatch(/^\d\d\.\d\d\.\d{4}$/)
    expect(today.label).toBe(today.text)
    await button('תאריך היום').click()
    expect(useView.getState().placing).toBeNull()
  })

  it('counts what was placed, clears it, and saves only when something is placed and nothing is busy', async () => {
    await mountPanel()
    expect(footer()).toBe('Nothing placed yet')
    await expect.element(button('Save signed copy')).toBeDisabled()

    update(() => void useDocument.getState().addStamp(stamp(1)))
    expect(footer()).toBe('1 placed on 1 pageClear')
    update(() => {
      useDocument.getState().addStamp(stamp(2))
      useDocument.getState().addStamp(stamp(2))
    })
    expect(footer()).toBe('3 placed on 2 pagesClear')
    update(() => useLang.getState().setLang('he'))
    expect(footer()).toBe('3 פריטים ב-2 עמודיםניקוי')
    update(() => useLang.getState().setLang('en'))

    await button('Save signed copy').click()
    expect(onSave).toHaveBeenCalledOnce()
    update(() => useBusy.setState({ busy: { en: 'Saving…', he: 'שומר…' } }))
    await expect.element(button('Save signed copy')).toBeDisabled()
    update(() => useBusy.setState({ busy: null }))

    await button('Clear').click()
    expect(useDocument.getState().stamps).toEqual([])
    expect(footer()).toBe('Nothing placed yet')
  })

  it('shows no saved signatures when the database cannot be opened, and cannot save one', async () => {
    await writeRecords([record('sig_a', 'Dana', 1)], 2)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await mountPanel()
    await vi.waitFor(() => expect(useSignatures.getState().loaded).toBe(true))
    expect(warn).toHaveBeenCalledWith('signature library:', expect.anything())
    expect(tiles()).toEqual([])
    await expect.element(button('New signature')).toBeInTheDocument()

    await button('New signature').click()
    await page.getByRole('tab', { name: 'Type' }).click()
    await page.getByPlaceholder('Your name').fill('Dana')
    await button('Save and use').click()
    await vi.waitFor(() => expect(useToasts.getState().items.map((item) => item.title.en)).toEqual(["Couldn't save the signature"]))
    expect(useView.getState().placing).toBeNull()
  })

  it('leaves signing mode from its close button', async () => {
    await mountPanel()
    update(() => useView.getState().arm({ kind: 'textbox', image: '', ratio: 0, label: 'Text box' }))
    await button('Close').click()
    expect(useView.getState()).toMatchObject({ signing: false, placing: null })
  })
})
