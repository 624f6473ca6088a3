import { act, useEffect, useState } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { userEvent } from 'vitest/browser'
import { confirm, useConfirm } from './confirm'
import { ConfirmDialog } from './ConfirmDialog'
import { useDocumentDirection } from './documentDirection'
import { useLang } from './lang'
import { Modal } from './Modal'
import { PopupMenu } from './PopupMenu'
import { toast, useToasts } from './toasts'
import { Toasts } from './Toasts'
import './theme.css'

let root: Root
let host: HTMLDivElement

async function mount(node: React.ReactNode) {
  host = document.createElement('div')
  document.body.append(host)
  root = createRoot(host)
  await act(async () => root.render(node))
}

const settle = () => act(async () => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))))

beforeEach(() => {
  useLang.getState().setLang('he')
  useToasts.setState({ items: [] })
  useConfirm.setState({ q: null })
})
afterEach(async () => {
  await act(async () => root.unmount())
  host.remove()
})

function Shell() {
  useDocumentDirection()
  return (
    <>
      <Toasts />
      <ConfirmDialog />
    </>
  )
}

describe('language switch', () => {
  it('re-renders an open toast and confirm dialog and flips the document direction', async () => {
    await mount(<Shell />)
    expect(document.documentElement.dir).toBe('rtl')
    let answer: Promise<boolean> | undefined
    await act(async () => {
      toast('success', { en: 'Saved', he: 'נשמר' }, { body: { en: 'All pages', he: 'כל העמודים' } })
      answer = confirm({ en: 'Discard the placed items?', he: 'לבטל את הפריטים?' }, { confirm: { en: 'Discard', he: 'ביטול הפריטים' }, danger: true })
    })
    const dialog = document.querySelector('[role="dialog"]')!
    expect(document.querySelector('.toast')!.textContent).toContain('נשמר')
    expect(dialog.textContent).toContain('לבטל את הפריטים?')
    expect(dialog.querySelector('.modal-close')!.getAttribute('aria-label')).toBe('סגירה')
    expect(document.activeElement!.textContent).toBe('ביטול הפריטים')

    await act(async () => useLang.getState().setLang('en'))
    expect(document.documentElement.dir).toBe('ltr')
    expect(document.documentElement.lang).toBe('en')
    expect(document.querySelector('.toast')!.textContent).toContain('SavedAll pages')
    expect(dialog.textContent).toContain('Discard the placed items?')
    expect(dialog.textContent).toContain('Cancel')
    expect(dialog.querySelector('.modal-close')!.getAttribute('aria-label')).toBe('Close')
    // The same dialog stays open with the focus on the confirm button, so Enter confirms.
    expect(document.querySelector('[role="dialog"]')).toBe(dialog)
    await userEvent.keyboard('{Enter}')
    await expect(answer).resolves.toBe(true)
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })
})

describe('Escape', () => {
  function Screen({ dialog, deselect, dialogClosed }: { dialog: boolean; deselect: () => void; dialogClosed: () => void }) {
    const [open, setOpen] = useState(dialog)
    useEffect(() => setOpen(dialog), [dialog])
    useEffect(() => {
      // The document screen's own key handling, even in the capture phase, comes after the dialog's.
      const onKey = (event: KeyboardEvent) => event.key === 'Escape' && deselect()
      document.addEventListener('keydown', onKey, true)
      return () => document.removeEventListener('keydown', onKey, true)
    }, [deselect])
    return (
      <>
        <PopupMenu label={{ en: 'Save', he: 'שמירה' }} trigger="menu" items={[{ label: { en: 'Copy', he: 'עותק' }, onChoose: () => {} }]} />
        <Modal open={open} title={{ en: 'Signature', he: 'חתימה' }} onClose={() => { setOpen(false); dialogClosed() }}>
          <input aria-label="name" data-autofocus />
          <button type="button">inside</button>
        </Modal>
      </>
    )
  }

  it('closes only the dialog, then the menu behind it, and only then reaches the page', async () => {
    const deselect = vi.fn()
    const dialogClosed = vi.fn()
    await mount(<Screen dialog={false} deselect={deselect} dialogClosed={dialogClosed} />)
    await userEvent.click(document.querySelector('[aria-haspopup="menu"]') as HTMLElement)
    // A dialog that opens while the menu is open (a launch file arriving) is the newer layer.
    await act(async () => root.render(<Screen dialog deselect={deselect} dialogClosed={dialogClosed} />))
    expect(document.activeElement?.getAttribute('aria-label')).toBe('name')

    await userEvent.keyboard('{Escape}')
    expect(dialogClosed).toHaveBeenCalledTimes(1)
    expect(document.querySelector('[role="dialog"]')).toBeNull()
    expect(document.querySelector('[role="menu"]')).not.toBeNull()
    await userEvent.keyboard('{Escape}')
    expect(document.querySelector('[role="menu"]')).toBeNull()
    expect(deselect).not.toHaveBeenCalled()
    await userEvent.keyboard('{Escape}')
    expect(deselect).toHaveBeenCalledTimes(1)
  })

  it('keeps the focus inside the dialog on Tab and closes on a backdrop click', async () => {
    const closed = vi.fn()
    await mount(
      <>
        <button type="button">outside</button>
        <Modal open title={{ en: 'T', he: 'ת' }} onClose={closed} footer={<button type="button">last</button>}>
          <input aria-label="first" data-autofocus />
        </Modal>
      </>,
    )
    const names = [] as string[]
    for (let i = 0; i < 4; i++) {
      await userEvent.keyboard('{Tab}')
      const el = document.activeElement as HTMLElement
      names.push(el.getAttribute('aria-label') ?? el.textContent ?? '')
    }
    expect(names).toEqual(['last', 'סגירה', 'first', 'last'])
    await settle()
    const backdrop = document.querySelector('.modal-backdrop') as HTMLElement
    await userEvent.click(backdrop, { position: { x: 5, y: 5 } })
    expect(closed).toHaveBeenCalledTimes(1)
  })
})

describe('popup menu', () => {
  it('opens below the trigger at its end side, closes on Escape or an outside press, and closes before running a choice', async () => {
    const events: string[] = []
    await mount(
      <div style={{ display: 'flex', justifyContent: 'center', paddingTop: 40 }}>
        <Shell />
        <button type="button">elsewhere</button>
        <PopupMenu
          label={{ en: 'Save', he: 'שמירה' }}
          trigger="Save"
          items={[
            { kind: 'section', label: { en: 'Document', he: 'מסמך' } },
            { label: { en: 'Signed copy', he: 'עותק חתום' }, hint: 'Ctrl+S', onChoose: () => events.push('copy:' + !!document.querySelector('[role="menu"]')) },
            { label: { en: 'Images', he: 'תמונות' }, detail: { en: 'PNG or JPEG', he: 'PNG או JPEG' }, disabled: true, onChoose: () => events.push('images') },
            { label: { en: 'Text', he: 'טקסט' }, marked: true, onChoose: () => events.push('text') },
          ]}
        />
      </div>,
    )
    const trigger = document.querySelector('[aria-haspopup="menu"]') as HTMLElement
    const open = async () => {
      await userEvent.click(trigger)
      return document.querySelector('[role="menu"]') as HTMLElement
    }
    let menu = await open()
    const t = trigger.getBoundingClientRect()
    const m = menu.getBoundingClientRect()
    expect(m.top).toBeGreaterThanOrEqual(t.bottom)
    expect(Math.round(m.left)).toBe(Math.round(t.left)) // RTL: the end side is the left
    expect(menu.querySelector('[aria-checked="true"]')!.textContent).toContain('טקסט')
    expect((menu.querySelector('.menu-item-hint') as HTMLElement).dir).toBe('ltr')

    await userEvent.click(menu.querySelectorAll<HTMLElement>('.menu-item')[1], { force: true })
    expect(events).toEqual([])
    expect(document.querySelector('[role="menu"]')).not.toBeNull()

    await userEvent.keyboard('{Escape}')
    expect(document.querySelector('[role="menu"]')).toBeNull()

    menu = await open()
    await userEvent.click(document.querySelector('button:not([aria-haspopup])') as HTMLElement)
    expect(document.querySelector('[role="menu"]')).toBeNull()

    await act(async () => useLang.getState().setLang('en'))
    menu = await open()
    expect(Math.round(menu.getBoundingClientRect().right)).toBe(Math.round(trigger.getBoundingClientRect().right))
    await userEvent.click(menu.querySelector('.menu-item') as HTMLElement)
    expect(events).toEqual(['copy:false'])
    expect(document.activeElement).toBe(trigger)
  })
})
