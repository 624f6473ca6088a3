// A text box typed in place: a borderless field as wide as the box and as high as its lines, and when
// selected, its toolbar and width handles.
import { useEffect, useLayoutEffect, useReducer, useRef, type ChangeEvent, type KeyboardEvent, type MouseEvent } from 'react'
import { useDocument } from '../../core/documentStore'
import { useText, type Direction } from '../../core/lang'
import { Icon } from '../../core/icons'
import { detectDirection, textBoxFontStack, textBoxFontWeight } from '../raster'
import { textBoxColor, textBoxDir, textBoxFontSize, textBoxLineHeight, textBoxMargin, type Stamp } from '../stamp'
import { directionEvent } from './directionChord'
import { startStampDrag } from './drag'
import { stepFontSize, type Edge, type PageSize } from './geometry'
import { placementTexts as T } from './texts'

/** A stored height closer than this to the field's own height is left alone. */
const heightTolerance = 0.5

type Props = { stamp: Stamp; selected: boolean; page: PageSize; scale: number }

// Pressing on the toolbar or a handle keeps the focus in the text field.
const keepFocus = (event: MouseEvent) => event.preventDefault()

export function TextBoxStamp({ stamp, selected, page, scale }: Props) {
  const t = useText()
  const field = useRef<HTMLTextAreaElement>(null)
  const { updateStamp, removeStamp, select } = useDocument.getState()
  const fontSize = stamp.fontSize ?? textBoxFontSize
  const dir = stamp.dir ?? textBoxDir
  const text = stamp.text ?? ''
  // Web fonts that finish loading change the lines; this redraws the field when they do.
  const [fontsLoaded, fontLoadDone] = useReducer((n: number) => n + 1, 0)

  useEffect(() => {
    const fonts = document.fonts
    fonts.addEventListener('loadingdone', fontLoadDone)
    return () => fonts.removeEventListener('loadingdone', fontLoadDone)
  }, [])

  // The field is exactly as high as its content; that height is the stamp's height.
  useLayoutEffect(() => {
    const element = field.current
    if (!element) return
    element.style.height = '0px'
    const content = element.scrollHeight
    element.style.height = `${content}px`
    const height = content / scale
    const stored = useDocument.getState().stamps.find((s) => s.id === stamp.id)?.height
    if (stored === undefined || Math.abs(height - stored) > heightTolerance) updateStamp(stamp.id, { height })
  }, [text, fontSize, scale, dir, stamp.width, fontsLoaded, stamp.id, updateStamp])

  // A new box (shown while selected) takes the keyboard focus at once, with the caret after its text.
  useEffect(() => {
    const element = field.current
    if (!element || useDocument.getState().selectedId !== stamp.id) return
    element.focus()
    element.setSelectionRange(element.value.length, element.value.length)
    // Only when first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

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

  const current = () => useDocument.getState().stamps.find((s) => s.id === stamp.id)

  const onChange = (event: ChangeEvent<HTMLTextAreaElement>) => {
    const value = event.target.value
    const now = current()
    if (!now) return
    const changes: Partial<Stamp> = { text: value }
    if (now.autoDir) changes.dir = detectDirection(value, now.dir ?? textBoxDir)
    updateStamp(stamp.id, changes)
  }

  const onBlur = () => {
    const now = current()
    if (now && (now.text ?? '').trim() === '') removeStamp(stamp.id)
  }

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Escape' || event.nativeEvent.isComposing) return
    event.preventDefault()
    event.currentTarget.blur()
    select(null)
  }

  const toggleDirection = () => updateStamp(stamp.id, { dir: dir === 'rtl' ? 'ltr' : 'rtl', autoDir: false })
  const resize = (delta: number) => updateStamp(stamp.id, { fontSize: stepFontSize(fontSize, delta) })

  const boxStyle = { left: stamp.x * scale, top: stamp.y * scale, width: stamp.width * scale }
  const fieldStyle = {
    // The text box raster's font, so that the field's lines are the saved file's lines.
    fontFamily: textBoxFontStack,
    fontWeight: textBoxFontWeight,
    fontSize: `${fontSize * scale}px`,
    lineHeight: textBoxLineHeight,
    padding: `${textBoxMargin * scale}px`,
    color: stamp.color ?? textBoxColor,
  }

  const widthHandle = (edge: Edge) => (
    <div
      className={`stamp-width stamp-width-${edge}`}
      data-handle={edge}
      title={t(T.width)}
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
          <button
            type="button"
            className="stamp-tool stamp-drag"
            aria-label={t(T.drag)}
            title={t(T.drag)}
            onPointerDown={(e) => startStampDrag(e, stamp, 'move', page, scale)}
          >
            <GripIcon />
          </button>
          <span className="stamp-toolbar-divider" />
          <button type="button" className="stamp-tool" aria-label={t(T.smaller)} title={t(T.smaller)} onClick={() => resize(-1)}>
            <MinusIcon />
          </button>
          <span className="stamp-font-size" aria-live="polite">{fontSize}</span>
          <button type="button" className="stamp-tool" aria-label={t(T.bigger)} title={t(T.bigger)} onClick={() => resize(1)}>
            <Icon name="plus" size={14} />
          </button>
          <span className="stamp-toolbar-divider" />
          <button
            type="button"
            className="stamp-tool stamp-dir"
            aria-label={t(T.direction)}
            title={t(T.direction)}
            onClick={toggleDirection}
          >
            <DirectionIcon mirrored={dir === 'rtl'} />
            <span>{dir.toUpperCase()}</span>
          </button>
          <span className="stamp-toolbar-divider" />
          <button
            type="button"
            className="stamp-tool stamp-tool-danger"
            aria-label={t(T.remove)}
            title={t(T.remove)}
            onClick={() => removeStamp(stamp.id)}
          >
            <Icon name="trash" size={14} />
          </button>
        </div>
      )}
      <textarea
        ref={field}
        className="stamp-text-field"
        style={fieldStyle}
        dir={dir}
        value={text}
        rows={1}
        spellCheck={false}
        placeholder={t(T.typeHere)}
        onChange={onChange}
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

function GripIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      {[6, 12, 18].flatMap((y) => [9, 15].map((x) => <circle key={`${x}-${y}`} cx={x} cy={y} r="1.8" />))}
    </svg>
  )
}

/** An arrow with text lines, pointing the way the text runs; mirrored for right to left. */
function DirectionIcon({ mirrored }: { mirrored: boolean }) {
  return (
    <svg
      width="14"
      height="14"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      style={mirrored ? { transform: 'scaleX(-1)' } : undefined}
    >
      <path d="M4 6h10M4 11h7M4 18h15M16 15l3 3-3 3" />
    </svg>
  )
}

function MinusIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" aria-hidden="true" focusable="false">
      <path d="M5 12h14" />
    </svg>
  )
}
