// A text box typed in place: a borderless field as wide as the box and as high as its lines, and when
// selected, its toolbar and width handles.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode } from 'react'
import { useDocument } from '../../core/documentStore'
import { useText, type Direction } from '../../core/lang'
import { Icon } from '../../core/icons'
import { detectDirection, textBoxFontStack, textBoxFontWeight, textBoxPixelsPerUnit } from '../raster'
import { textBoxColor, textBoxDir, textBoxFontSize, textBoxLineHeight, textBoxMargin, type Stamp } from '../stamp'
import { directionEvent } from './directionChord'
import { fieldLayoutScale } from './fieldLayout'
import { startStampDrag } from './drag'
import { readText, renderText, selectionOffsets, setSelectionOffsets, showsText } from './editableText'
import { stepFontSize, type Edge, type PageSize } from './geometry'
import { placementTexts as T } from './texts'

/** A stored height closer than this to the field's own height is left alone. */
const heightTolerance = 0.5

type Props = { stamp: Stamp; selected: boolean; page: PageSize; scale: number }
type Snapshot = { text: string; start: number; end: number }

// Pressing on the toolbar or a handle keeps the focus in the text field.
const keepFocus = (event: MouseEvent) => event.preventDefault()

let measuring: CanvasRenderingContext2D | null = null

/** A word's width in the text box raster's pixels, measured as the raster measures it. */
function rasterWidth(word: string, fontSize: number): number {
  measuring ??= document.createElement('canvas').getContext('2d')
  if (!measuring) return 0
  measuring.font = `${textBoxFontWeight} ${fontSize * textBoxPixelsPerUnit}px ${textBoxFontStack}`
  return measuring.measureText(word).width
}

export function TextBoxStamp({ stamp, selected, page, scale }: Props) {
  const t = useText()
  const field = useRef<HTMLDivElement>(null)
  const { updateStamp, removeStamp, select } = useDocument.getState()
  const fontSize = stamp.fontSize ?? textBoxFontSize
  const dir = stamp.dir ?? textBoxDir
  const text = stamp.text ?? ''
  // The field's height on screen, which the box takes: the field is laid out larger and shrunk by a
  // transform (see fieldLayout), so its layout box is not its size on screen.
  const [shownHeight, setShownHeight] = useState<number | null>(null)
  // Web fonts that finish loading change the lines; this redraws the field when they do.
  const [fontsLoaded, fontLoadDone] = useReducer((n: number) => n + 1, 0)
  const composing = useRef(false)
  const history = useRef<{ past: Snapshot[]; future: Snapshot[]; before: Snapshot | null }>({ past: [], future: [], before: null })

  useEffect(() => {
    const fonts = document.fonts
    fonts.addEventListener('loadingdone', fontLoadDone)
    return () => fonts.removeEventListener('loadingdone', fontLoadDone)
  }, [])

  // Words wider than the box are the only ones the screen breaks (the saved copy cuts them off).
  const breakable = useCallback(
    (word: string) => rasterWidth(word, fontSize) > (stamp.width - 2 * textBoxMargin) * textBoxPixelsPerUnit,
    // fontsLoaded: widths change when the face arrives.
    [fontSize, stamp.width, fontsLoaded],
  )

  const current = () => useDocument.getState().stamps.find((s) => s.id === stamp.id)

  /** Shows `value` in the field with the selection kept at the given text offsets. */
  const show = useCallback(
    (value: string, start?: number, end?: number) => {
      const element = field.current
      if (!element) return
      renderText(element, value, breakable)
      if (start !== undefined && document.activeElement === element) setSelectionOffsets(element, start, end ?? start)
    },
    [breakable],
  )

  // The field follows the stored text (changes from elsewhere, a new width or font size).
  useLayoutEffect(() => {
    const element = field.current
    if (!element || composing.current || showsText(element, text, breakable)) return
    const selection = document.activeElement === element ? selectionOffsets(element) : null
    show(text, selection ? Math.min(selection.start, text.length) : undefined, selection ? Math.min(selection.end, text.length) : undefined)
  }, [text, breakable, show])

  // The field is exactly as high as its content; that height is the box's and the stamp's height.
  useLayoutEffect(() => {
    const element = field.current
    if (!element) return
    const shown = element.getBoundingClientRect().height
    setShownHeight((before) => (before !== null && Math.abs(before - shown) < 0.01 ? before : shown))
    const height = shown / scale
    const stored = current()?.height
    if (stored === undefined || Math.abs(height - stored) > heightTolerance) updateStamp(stamp.id, { height })
  }, [text, fontSize, scale, dir, stamp.width, fontsLoaded, stamp.id, updateStamp])

  // A new box (shown while selected) takes the keyboard focus at once, with the caret after its text.
  useEffect(() => {
    const element = field.current
    if (!element || useDocument.getState().selectedId !== stamp.id) return
    element.focus()
    setSelectionOffsets(element, text.length)
    // Only when first shown.
  }, [])

  /** Stores an edited text; while the direction is automatic it follows the text. */
  const store = (value: string) => {
    const now = current()
    if (!now || value === (now.text ?? '')) return
    const changes: Partial<Stamp> = { text: value }
    if (now.autoDir) changes.dir = detectDirection(value, now.dir ?? textBoxDir)
    updateStamp(stamp.id, changes)
  }

  const snapshot = (): Snapshot => {
    const element = field.current
    const value = current()?.text ?? ''
    const selection = element ? selectionOffsets(element) : null
    return { text: value, start: selection?.start ?? value.length, end: selection?.end ?? value.length }
  }

  /** After the browser edited the field: read the text back, lay it out again, store it. */
  const syncFromField = () => {
    const element = field.current
    if (!element || composing.current) return
    const value = readText(element)
    const before = history.current.before
    if (before && before.text !== value) {
      history.current.past.push(before)
      history.current.future = []
    }
    history.current.before = null
    if (!showsText(element, value, breakable)) {
      const selection = selectionOffsets(element)
      show(value, selection?.start, selection?.end)
    }
    store(value)
  }

  const restore = (from: Snapshot[], to: Snapshot[]) => {
    const target = from.pop()
    if (!target) return
    to.push(snapshot())
    show(target.text, target.start, target.end)
    store(target.text)
  }
  const undo = () => restore(history.current.past, history.current.future)
  const redo = () => restore(history.current.future, history.current.past)

  // Line breaks are inserted as line feeds, and undo works on the text, since the field is laid out anew
  // after every edit.
  useEffect(() => {
    const element = field.current
    if (!element) return
    const onBeforeInput = (event: InputEvent) => {
      if (event.inputType === 'historyUndo' || event.inputType === 'historyRedo') {
        event.preventDefault()
        if (event.inputType === 'historyUndo') undo()
        else redo()
        return
      }
      history.current.before ??= snapshot()
      if (event.inputType === 'insertParagraph' || event.inputType === 'insertLineBreak') {
        event.preventDefault()
        const { text: value, start, end } = snapshot()
        const next = value.slice(0, start) + '\n' + value.slice(end)
        show(next, start + 1)
        syncFromField()
      }
    }
    element.addEventListener('beforeinput', onBeforeInput)
    return () => element.removeEventListener('beforeinput', onBeforeInput)
  })

  // The direction chord sets the field's direction; the box keeps it from then on.
  useEffect(() => {
    const element = field.current
    if (!element) return
    const onDirection = (event: Event) => {
      const chosen = (event as CustomEvent<Direction>).detail
      if (chosen === 'rtl' || chosen === 'ltr') updateStamp(stamp.id, { dir: chosen, autoDir: false })
    }
    element.addEventListener(directionEvent, onDirection)
    return () => element.removeEventListener(directionEvent, onDirection)
  }, [stamp.id, updateStamp])

  const onBlur = () => {
    const now = current()
    if (now && (now.text ?? '').trim() === '') removeStamp(stamp.id)
  }

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.nativeEvent.isComposing) return
    const command = (event.ctrlKey || event.metaKey) && !event.altKey
    const key = event.key.toLowerCase()
    if (command && (key === 'z' || key === 'y' || event.code === 'KeyZ' || event.code === 'KeyY')) {
      event.preventDefault()
      if (key === 'y' || event.code === 'KeyY' || event.shiftKey) redo()
      else undo()
      return
    }
    if (event.key !== 'Escape') return
    event.preventDefault()
    event.currentTarget.blur()
    select(null)
  }

  const toggleDirection = () => updateStamp(stamp.id, { dir: dir === 'rtl' ? 'ltr' : 'rtl', autoDir: false })
  const resize = (delta: number) => updateStamp(stamp.id, { fontSize: stepFontSize(fontSize, delta) })

  const boxStyle = {
    left: stamp.x * scale,
    top: stamp.y * scale,
    width: stamp.width * scale,
    height: shownHeight ?? stamp.height * scale,
  }
  // Laid out `grow` times larger, on lines of a whole number of pixels, and shrunk back on screen.
  const linePixels = fontSize * textBoxLineHeight * scale
  const grow = fieldLayoutScale(linePixels)
  const fieldStyle = {
    // The text box raster's font, so that the field's lines are the saved file's lines.
    fontFamily: textBoxFontStack,
    fontWeight: textBoxFontWeight,
    fontSize: `${fontSize * scale * grow}px`,
    lineHeight: `${Math.round(linePixels * grow)}px`,
    width: `${stamp.width * scale * grow}px`,
    padding: `${textBoxMargin * scale * grow}px`,
    // One line even while empty.
    minHeight: `${(fontSize * textBoxLineHeight + 2 * textBoxMargin) * scale * grow}px`,
    transform: grow === 1 ? undefined : `scale(${1 / grow})`,
    color: stamp.color ?? textBoxColor,
  }

  const widthHandle = (edge: Edge) => (
    <div
      className={`stamp-width stamp-width-${edge}`}
      data-handle={edge}
      data-tooltip={t(T.width)}
      onMouseDown={keepFocus}
      onPointerDown={(e) => startStampDrag(e, stamp, edge, page, scale)}
    />
  )

  return (
    <div
      className={`stamp stamp-text${selected ? ' is-selected' : ''}`}
      data-stamp={stamp.id}
      data-kind="textbox"
      style={boxStyle}
      onPointerDown={(e) => e.stopPropagation()}
    >
      {selected && (
        <div className="stamp-toolbar" onMouseDown={keepFocus}>
          <ToolButton label={t(T.drag)} className="stamp-drag" onPointerDown={(e) => startStampDrag(e, stamp, 'move', page, scale)}>
            <GripIcon />
          </ToolButton>
          <span className="stamp-toolbar-divider" />
          <ToolButton label={t(T.smaller)} onClick={() => resize(-1)}>
            <ToolGlyph d="M5 12h14" />
          </ToolButton>
          <span className="stamp-font-size" aria-live="polite">{fontSize}</span>
          <ToolButton label={t(T.bigger)} onClick={() => resize(1)}>
            <Icon name="plus" size={14} />
          </ToolButton>
          <span className="stamp-toolbar-divider" />
          <ToolButton label={t(T.direction)} className="stamp-dir" onClick={toggleDirection}>
            {/* Lines of text with an arrow the way they run; mirrored for right to left. */}
            <ToolGlyph d="M4 6h10M4 11h7M4 18h15M16 15l3 3-3 3" mirrored={dir === 'rtl'} />
            <span>{dir.toUpperCase()}</span>
          </ToolButton>
          <span className="stamp-toolbar-divider" />
          <ToolButton label={t(T.remove)} className="stamp-tool-danger" onClick={() => removeStamp(stamp.id)}>
            <Icon name="trash" size={14} />
          </ToolButton>
        </div>
      )}
      <div
        ref={field}
        className="stamp-text-field"
        style={fieldStyle}
        dir={dir}
        contentEditable="plaintext-only"
        role="textbox"
        aria-multiline="true"
        aria-label={t(T.typeHere)}
        data-placeholder={t(T.typeHere)}
        spellCheck={false}
        onInput={syncFromField}
        onCompositionStart={() => {
          composing.current = true
        }}
        onCompositionEnd={() => {
          composing.current = false
          syncFromField()
        }}
        onFocus={() => {
          if (useDocument.getState().selectedId !== stamp.id) select(stamp.id)
        }}
        onBlur={onBlur}
        onKeyDown={onKeyDown}
      />
      {selected && widthHandle('start')}
      {selected && widthHandle('end')}
    </div>
  )
}

type ToolButtonProps = {
  label: string
  className?: string
  onClick?: () => void
  onPointerDown?: (event: PointerEvent<HTMLButtonElement>) => void
  children: ReactNode
}

function ToolButton({ label, className, onClick, onPointerDown, children }: ToolButtonProps) {
  return (
    <button
      type="button"
      className={className ? `stamp-tool ${className}` : 'stamp-tool'}
      aria-label={label}
      data-tooltip={label}
      onClick={onClick}
      onPointerDown={onPointerDown}
    >
      {children}
    </button>
  )
}

function GripIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      {[6, 12, 18].flatMap((y) => [9, 15].map((x) => <circle key={`${x}-${y}`} cx={x} cy={y} r="1.8" />))}
    </svg>
  )
}

function ToolGlyph({ d, mirrored = false }: { d: string; mirrored?: boolean }) {
  return (
    <svg
      width="14"
      height="14"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.9"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      style={mirrored ? { transform: 'scaleX(-1)' } : undefined}
    >
      <path d={d} />
    </svg>
  )
}
