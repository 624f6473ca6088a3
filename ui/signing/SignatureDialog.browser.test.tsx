import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { page, userEvent } from 'vitest/browser'
import { useState } from 'react'
import { useLang } from '../core/lang'
import { useToasts } from '../core/toasts'
import { SignatureDialog, type PhoneCaptureView } from './SignatureDialog'
import { useSignatures, type SavedSignature } from './signatureLibrary'
import { inkBox, mount, pixelsOf, unmountAll, update } from './testing/mount'
import photoUrl from './testing/signature-photo.jpg?url'
import { deleteSignatureDatabase } from './testing/signatureDatabase'


let created: SavedSignature[] = []
let setOpen: (open: boolean) => void = () => {}

async function mountDialog(options: { defaultName?: string; phoneCapture?: PhoneCaptureView } = {}) {
  function Holder() {
    const [open, set] = useState(true)
    setOpen = set
    return (
      <SignatureDialog open={open} onClose={() => set(false)} onCreated={(record) => created.push(record)} {...options} />
    )
  }
  await mount(<Holder />)
}

const button = (name: string) => page.getByRole('button', { name, exact: true })
const tab = (name: string) => page.getByRole('tab', { name })
const dialog = () => document.querySelector('.signature-dialog')
const toastTitles = () => useToasts.getState().items.map((item) => item.title.en)

async function drawOnPad() {
  const canvas = document.querySelector<HTMLCanvasElement>('.signature-dialog canvas')!
  await userEvent.dragAndDrop(canvas, canvas, { sourcePosition: { x: 60, y: 60 }, targetPosition: { x: 300, y: 140 } })
}

async function choosePicture(file: File) {
  const input = document.querySelector<HTMLInputElement>('.signature-dialog input[type=file]')!
  const transfer = new DataTransfer()
  transfer.items.add(file)
  input.files = transfer.files
  input.dispatchEvent(new Event('change', { bubbles: true }))
}

async function whitePicture(): Promise<File> {
  const canvas = new OffscreenCanvas(300, 200)
  const ctx = canvas.getContext('2d')!
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, 300, 200)
  return new File([await canvas.convertToBlob({ type: 'image/png' })], 'white.png', { type: 'image/png' })
}

beforeEach(async () => {
  await page.viewport(1280, 860)
  await deleteSignatureDatabase()
  useSignatures.setState({ items: [], loaded: false })
  useToasts.setState({ items: [] })
  useLang.getState().setLang('en')
  created = []
})
afterEach(async () => {
  vi.restoreAllMocks()
  await unmountAll()
})

describe('signature dialog', () => {
  it('saves a drawing made with the mouse under the kind label when the name is blank', async () => {
    await mountDialog()
    await expect.element(button('Save and use')).toBeDisabled()
    await drawOnPad()
    await expect.element(button('Save and use')).toBeEnabled()
    await button('Save and use').click()
    await vi.waitFor(() => expect(created).toHaveLength(1))
    expect(created[0]).toMatchObject({ kind: 'signature', name: 'Signature' })
    expect(useSignatures.getState().items[0]).toEqual(created[0])
    await vi.waitFor(() => expect(dialog()).toBeNull())
    const pixels = await pixelsOf(created[0].image)
    expect(created[0].ratio).toBeCloseTo(pixels.width / pixels.height)
    expect(inkBox(pixels)).not.toBeNull()
  })

  it('names a blank-named signature after the kind chosen last', async () => {
    await mountDialog()
    await page.getByRole('radio', { name: 'Initials' }).click()
    await expect.element(page.getByLabelText('Name (optional)')).toHaveAttribute('placeholder', 'Initials')
    await drawOnPad()
    await button('Save and use').click()
    await vi.waitFor(() => expect(created).toHaveLength(1))
    expect(created[0]).toMatchObject({ kind: 'initials', name: 'Initials' })
  })

  it('keeps a choice made the moment it opens: the body mounts once per opening', async () => {
    await mountDialog()
    const opened = dialog()
    // Straight after the mount, before any frame: a body replaced later would forget this.
    ;[...document.querySelectorAll<HTMLElement>('.signature-dialog [role=radio]')].find((el) => el.textContent === 'Initials')!.click()
    await expect.element(page.getByLabelText('Name (optional)')).toHaveAttribute('placeholder', 'Initials')
    await new Promise((settled) => requestAnimationFrame(() => setTimeout(settled, 0)))
    expect(dialog()).toBe(opened)
    expect(page.getByLabelText('Name (optional)').element()).toHaveAttribute('placeholder', 'Initials')
    // Closed and opened again: a fresh body, back to the first kind.
    update(() => setOpen(false))
    update(() => setOpen(true))
    await expect.element(page.getByLabelText('Name (optional)')).toHaveAttribute('placeholder', 'Signature')
  })

  it.each([
    ['Latin', 'Dana Levi'],
    ['Hebrew', 'דנה לוי'],
  ])('saves a name typed in %s letters as a picture in the chosen colour', async (_, text) => {
    await mountDialog()
    await page.getByRole('radio', { name: 'Black' }).click()
    await tab('Type').click()
    await expect.element(button('Save and use')).toBeDisabled()
    await page.getByPlaceholder('Your name').fill('   ')
    await expect.element(button('Save and use')).toBeDisabled()
    await page.getByPlaceholder('Your name').fill(`  ${text} `)
    // Every font button previews the trimmed text.
    expect(page.getByRole('radio', { name: text }).elements()).toHaveLength(3)
    await page.getByLabelText('Name (optional)').fill('  Dana  ')
    await button('Save and use').click()
    await vi.waitFor(() => expect(created).toHaveLength(1))
    expect(created[0].name).toBe('Dana')
    const pixels = await pixelsOf(created[0].image)
    expect(pixels.width).toBeGreaterThan(pixels.height)
    const box = inkBox(pixels)!
    const dark = Array.from({ length: pixels.width * pixels.height }, (_, i) => i * 4).find((i) => pixels.data[i + 3] === 255)!
    expect(Array.from(pixels.data.slice(dark, dark + 3))).toEqual([0x18, 0x1c, 0x27])
    expect(box.left).toBe(8)
  })

  it('turns a photo of a signature on paper into a transparent picture', async () => {
    await mountDialog()
    await tab('From a picture').click()
    const photo = await (await fetch(photoUrl)).blob()
    await choosePicture(new File([photo], 'signature.jpg', { type: 'image/jpeg' }))
    await expect.element(page.getByRole('button', { name: /Choose a photo/ })).not.toBeInTheDocument()
    await button('Save and use').click()
    await vi.waitFor(() => expect(created).toHaveLength(1))
    const pixels = await pixelsOf(created[0].image)
    // The ink spans about 730 × 290 pixels of the 1200 × 800 photo; paper around it is gone.
    expect(pixels.width).toBeGreaterThan(720)
    expect(pixels.width).toBeLessThan(780)
    expect(pixels.height).toBeGreaterThan(270)
    expect(pixels.height).toBeLessThan(330)
    const at = (x: number, y: number) => Array.from(pixels.data.slice((y * pixels.width + x) * 4, (y * pixels.width + x) * 4 + 4))
    for (const [x, y] of [[0, 0], [pixels.width - 1, 0], [0, pixels.height - 1], [pixels.width - 1, pixels.height - 1]]) {
      expect(at(x, y)[3]).toBe(0)
    }
    const opaque = Array.from({ length: pixels.width * pixels.height }, (_, i) => i * 4).filter((i) => pixels.data[i + 3] > 200)
    // The ink keeps its blue.
    const mean = (channel: number) => opaque.reduce((sum, i) => sum + pixels.data[i + channel], 0) / opaque.length
    expect(mean(2) - mean(0)).toBeGreaterThan(50)
  })

  it('reports a picture without a signature and keeps nothing', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    await mountDialog()
    await tab('From a picture').click()
    await choosePicture(await whitePicture())
    await vi.waitFor(() => expect(toastTitles()).toEqual(['No signature found in the picture']))
    await expect.element(page.getByRole('button', { name: /Choose a photo/ })).toBeInTheDocument()
    await expect.element(button('Save and use')).toBeDisabled()
  })

  it('starts every opening on an empty Draw tab with kind Signature, keeping the last colour', async () => {
    await mountDialog({ defaultName: 'Dana Levi' })
    await page.getByRole('radio', { name: 'Blue' }).click()
    await page.getByRole('radio', { name: 'Stamp' }).click()
    await page.getByLabelText('Name (optional)').fill('Office')
    await tab('Type').click()
    await expect.element(page.getByPlaceholder('Your name')).toHaveValue('Dana Levi')
    await page.getByPlaceholder('Your name').fill('Someone else')
    await button('Cancel').click()
    await vi.waitFor(() => expect(dialog()).toBeNull())

    update(() => setOpen(true))
    await expect.element(tab('Draw')).toHaveAttribute('aria-selected', 'true')
    await expect.element(button('Save and use')).toBeDisabled()
    await expect.element(page.getByRole('radio', { name: 'Signature' })).toHaveAttribute('aria-checked', 'true')
    await expect.element(page.getByRole('radio', { name: 'Blue' })).toHaveAttribute('aria-checked', 'true')
    await expect.element(page.getByLabelText('Name (optional)')).toHaveValue('')
    await tab('Type').click()
    await expect.element(page.getByPlaceholder('Your name')).toHaveValue('Dana Levi')
  })

  it('discards the drawing when the Draw tab is left', async () => {
    await mountDialog()
    await drawOnPad()
    await expect.element(button('Undo')).toBeEnabled()
    await tab('Type').click()
    await tab('Draw').click()
    for (const name of ['Save and use', 'Undo', 'Clear']) await expect.element(button(name)).toBeDisabled()
  })

  it('reports a library that cannot save and stays open', async () => {
    const blocker = await new Promise<IDBDatabase>((resolve) => {
      const request = indexedDB.open('nibora', 2)
      request.onsuccess = () => resolve(request.result)
    })
    blocker.close()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await mountDialog()
    await drawOnPad()
    await button('Save and use').click()
    await vi.waitFor(() => expect(toastTitles()).toEqual(["Couldn't save the signature"]))
    expect(warn).toHaveBeenCalledWith('save signature:', expect.anything())
    expect(created).toEqual([])
    expect(dialog()).not.toBeNull()
    await expect.element(button('Save and use')).toBeEnabled()
  })

  it('saves a signature received from the phone and says so', async () => {
    const phone: PhoneCaptureView = ({ onReceived }) => (
      <button type="button" onClick={() => onReceived({ image: 'data:image/png;base64,iVBORw0KGgo=', ratio: 2 })}>
        deliver
      </button>
    )
    await mountDialog({ phoneCapture: phone })
    await tab('From phone').click()
    await expect.element(button('Save and use')).not.toBeInTheDocument()
    await button('deliver').click()
    await vi.waitFor(() => expect(created).toHaveLength(1))
    expect(created[0]).toMatchObject({ kind: 'signature', name: 'Signature from phone', ratio: 2 })
    await vi.waitFor(() => expect(dialog()).toBeNull())
    expect(useToasts.getState().items.map((item) => [item.tone, item.title.en, item.body?.en])).toEqual([
      ['success', 'Signature received from your phone', 'Click its place on the page'],
    ])
  })
})
