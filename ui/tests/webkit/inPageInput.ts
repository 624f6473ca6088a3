// WebKitWebDriver in WebKitGTK 6.0 answers "unsupported operation" to every input command (element
// click, element send keys, actions), so in WebKit the tests' pointer and key input is dispatched in
// the page by Testing Library's user-event, with the pointer at real coordinates the way a mouse
// reaches an element. Everything else (viewport, screenshots, custom commands) still goes to the server.
import { userEvent as userEventLibrary } from '@testing-library/user-event'
import { sentinelKey } from './keys'

type Position = { x: number; y: number }
type UploadFile = string | { name: string; mimeType: string; base64: string }
type Commands = { triggerCommand: (command: string, args: unknown[], error?: Error) => Promise<unknown> }

// A fresh instance for each action, on the document the test frame has now: no state is carried
// between actions (keys are real, a drag is one action).
const userOf = () => userEventLibrary.setup({ document: window.document })
const commands = (window as unknown as { __vitest_browser_runner__: { commands: Commands } }).__vitest_browser_runner__.commands

function element(selector: string): Element {
  const found = document.querySelector(selector.replace(/^>>>/, ''))
  if (!found) throw new Error(`no element matches ${selector}`)
  return found
}

/** A point of the element in viewport coordinates: `position` from its padding box's top-left corner (as Playwright takes it), else its centre. */
function point(target: Element, position?: Position): { clientX: number; clientY: number } {
  const r = target.getBoundingClientRect()
  return position
    ? { clientX: r.left + target.clientLeft + position.x, clientY: r.top + target.clientTop + position.y }
    : { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }
}

// Input sent through a driver returns after the browser has handled it and painted; let the page get
// that far (a frame) before the test goes on.
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))

function viaRealKeys(command: string, args: unknown[]) {
  const arrived = new Promise<void>((resolve, reject) => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== sentinelKey) return
      event.preventDefault()
      event.stopImmediatePropagation()
      window.removeEventListener('keydown', onKey, true)
      window.top?.removeEventListener('keydown', astray, true)
      resolve()
    }
    const astray = (event: KeyboardEvent) => {
      if (event.key === sentinelKey) reject(new Error('the keys went to the test runner, not to the test frame'))
    }
    window.addEventListener('keydown', onKey, true)
    window.top?.addEventListener('keydown', astray, true)
  })
  // The frame must hold the focus for the keys to reach it, as a click into it would give.
  if (!document.hasFocus()) window.focus()
  return serverSide(command, args).then(() => arrived).then(() => ({ unreleased: [] }))
}

const buttonKey = (button?: string) => (button === 'right' ? 'MouseRight' : button === 'middle' ? 'MouseMiddle' : 'MouseLeft')

/** Brings the element into view first, as a driver does before it moves the mouse there. */
function reach(selector: string): Element {
  const target = element(selector)
  const r = target.getBoundingClientRect()
  if (r.bottom < 0 || r.right < 0 || r.top > innerHeight || r.left > innerWidth) target.scrollIntoView({ block: 'center', inline: 'center' })
  return target
}

/** A pointer step at a point: the events go to whatever is on top there, as with a real mouse. */
function at(fallback: Element, coords: { clientX: number; clientY: number }, keys?: string) {
  const target = document.elementFromPoint(coords.clientX, coords.clientY) ?? fallback
  return keys ? { keys, target, coords } : { target, coords }
}

async function clickTimes(selector: string, times: number, options: { position?: Position; button?: string } = {}) {
  const target = reach(selector)
  const coords = point(target, options.position)
  await userOf().pointer([at(target, coords), at(target, coords, `[${buttonKey(options.button)}]`.repeat(times))])
}

// user-event reads braces and brackets as key names.
const literal = (text: string) => text.replace(/[{[]/g, (c) => c + c)

const handlers: Record<string, (...args: never[]) => Promise<unknown>> = {
  __vitest_click: (selector: string, options?: { position?: Position; button?: string; clickCount?: number }) =>
    clickTimes(selector, options?.clickCount ?? 1, options),
  __vitest_dblClick: (selector: string, options?: { position?: Position }) => clickTimes(selector, 2, options),
  __vitest_tripleClick: (selector: string, options?: { position?: Position }) => clickTimes(selector, 3, options),
  __vitest_hover: async (selector: string, options?: { position?: Position }) => {
    const target = reach(selector)
    await userOf().pointer(at(target, point(target, options?.position)))
  },
  __vitest_clear: (selector: string) => userOf().clear(element(selector)),
  __vitest_fill: async (selector: string, text: string) => {
    const target = element(selector)
    await userOf().clear(target)
    if (text) await userOf().type(target, literal(text), { skipClick: true })
  },
  __vitest_type: async (selector: string, text: string, options?: { skipClick?: boolean }) => {
    await userOf().type(element(selector), text, { skipClick: options?.skipClick })
    return { unreleased: [] }
  },
  // Keys are real: the server presses them through the X server, then a sentinel key, which arriving
  // here means that every key before it was handled.
  __vitest_keyboard: (text: string) => viaRealKeys('__vitest_keyboard', [text, { unreleased: [] }]),
  __vitest_tab: (options?: { shift?: boolean }) => viaRealKeys('__vitest_tab', [options ?? {}]),
  __vitest_selectOptions: async (selector: string, values: ({ index: number } | { element: string })[]) => {
    const select = element(selector) as HTMLSelectElement
    const options = values.map((v) => ('index' in v ? select.options[v.index] : element(v.element)) as HTMLElement)
    await userOf().selectOptions(select, options)
  },
  __vitest_upload: async (selector: string, files: UploadFile[]) => {
    const made = files.map((f) => {
      if (typeof f === 'string') throw new Error('in WebKit, upload File objects rather than paths')
      return new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, { type: f.mimeType })
    })
    await userOf().upload(element(selector) as HTMLInputElement, made)
  },
  // A mouse drag: press at the source point, move to the target point, release there.
  __vitest_dragAndDrop: async (source: string, target: string, options?: { sourcePosition?: Position; targetPosition?: Position }) => {
    const from = reach(source)
    const to = element(target)
    const start = point(from, options?.sourcePosition)
    const end = point(to, options?.targetPosition)
    const middle = { clientX: (start.clientX + end.clientX) / 2, clientY: (start.clientY + end.clientY) / 2 }
    const user = userOf()
    await user.pointer([at(from, start), at(from, start, '[MouseLeft>]')])
    await user.pointer([at(to, middle), at(to, end)])
    await user.pointer(at(to, end, '[/MouseLeft]'))
  },
  __vitest_wheel: async (selector: string, options: { delta: { x?: number; y?: number }; times?: number }) => {
    const target = element(selector)
    for (let i = 0; i < (options.times ?? 1); i++) {
      target.dispatchEvent(new WheelEvent('wheel', {
        ...point(target), deltaX: options.delta.x ?? 0, deltaY: options.delta.y ?? 0, deltaMode: 0, bubbles: true, cancelable: true,
      }))
    }
  },
}

const serverSide = commands.triggerCommand.bind(commands)
commands.triggerCommand = (command, args, error) => {
  const handler = handlers[command] as ((...a: unknown[]) => Promise<unknown>) | undefined
  if (!handler) return serverSide(command, args, error)
  // Input from outside reaches the page through its event loop: after a rendering update (which
  // decides, for one, whether content-visibility skips a page's content in hit testing), not inside a task.
  return nextFrame()
    .then(() => handler(...args))
    .then(async (result) => {
      await nextFrame()
      return result
    })
}
