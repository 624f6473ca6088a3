// The dialog that makes a new saved signature by drawing, typing, from a picture or from a phone.
import { FitText } from './FitText'
import './SignatureDialog.css'
import { useEffect, useId, useRef, useState, type ComponentType } from 'react'
import { Icon } from '../core/icons'
import { Modal } from '../core/Modal'
import { pickText, useText, type Bilingual } from '../core/lang'
import { toast } from '../core/toasts'
import { blobToDataUrl } from '../core/utils'
import { DrawingPad, type DrawingPadHandle } from './drawingPad/DrawingPad'
import { kindLabels, phoneDefaultName, signatureKinds } from './kindLabels'
import { pictureToSignature } from './raster/pictureToSignature'
import { fontReady, type SignatureImage } from './raster/trimToInk'
import { signatureFonts, typedSignature, type SignatureFontId } from './raster/typedSignature'
import { useSignatures, type SavedSignature, type SignatureKind } from './signatureLibrary'

/** Colours offered for drawn and typed signatures; the first is the default. */
export const signatureColors = ['#1b2b6b', '#181c27', '#1f3fd1'] as const

export type DialogTab = 'draw' | 'type' | 'upload' | 'phone'

/** The phone capture view hosted by the "From phone" tab; it hands over the received signature once. */
export type PhoneCaptureView = ComponentType<{ onReceived: (image: SignatureImage) => void }>

export const dialogTexts = {
  title: { en: 'New signature', he: 'חתימה חדשה' },
  draw: { en: 'Draw', he: 'ציור' },
  type: { en: 'Type', he: 'הקלדה' },
  upload: { en: 'From a picture', he: 'מתמונה' },
  phone: { en: 'From phone', he: 'מהטלפון' },
  color: { en: 'Color', he: 'צבע' },
  drawHint: { en: 'Sign with the mouse, trackpad or a pen', he: 'חתמו עם העכבר, משטח המגע או עט' },
  undo: { en: 'Undo', he: 'ביטול קו' },
  clear: { en: 'Clear', he: 'ניקוי' },
  yourName: { en: 'Your name', he: 'השם שלכם' },
  choosePicture: { en: 'Choose a photo of a signature or stamp on white paper', he: 'בחרו צילום של חתימה או חותמת על דף לבן' },
  pictureHint: { en: 'The white background becomes transparent', he: 'הרקע הלבן הופך לשקוף אוטומטית' },
  kind: { en: 'Type', he: 'סוג' },
  name: { en: 'Name (optional)', he: 'שם (לא חובה)' },
  cancel: { en: 'Cancel', he: 'ביטול' },
  save: { en: 'Save and use', he: 'שמירה ושימוש' },
  saveFailed: { en: "Couldn't save the signature", he: 'לא ניתן לשמור את החתימה' },
  noSignature: { en: 'No signature found in the picture', he: 'לא נמצאה חתימה בתמונה' },
  phoneReceived: { en: 'Signature received from your phone', he: 'החתימה התקבלה מהטלפון' },
  phoneReceivedBody: { en: 'Click its place on the page', he: 'לחצו על המקום בעמוד כדי להציב אותה' },
} satisfies Record<string, Bilingual>

const tabs: DialogTab[] = ['draw', 'type', 'upload', 'phone']
const colorNames: Record<(typeof signatureColors)[number], Bilingual> = {
  '#1b2b6b': { en: 'Navy', he: 'כחול כהה' },
  '#181c27': { en: 'Black', he: 'שחור' },
  '#1f3fd1': { en: 'Blue', he: 'כחול' },
}

export type SignatureDialogProps = {
  open: boolean
  onClose: () => void
  /** Receives the stored record; the panel arms it. */
  onCreated: (record: SavedSignature) => void
  /** The signed-in user's name, the typed text's starting value. */
  defaultName?: string
  /** The phone capture view; without it the "From phone" tab cannot be chosen. */
  phoneCapture?: PhoneCaptureView
}

/**
 * Colour and font outlive each opening (the dialog stays mounted while the panel is shown);
 * everything else starts afresh every time it opens.
 */
export function SignatureDialog({ open, onClose, onCreated, defaultName, phoneCapture }: SignatureDialogProps) {
  const [color, setColor] = useState<string>(signatureColors[0])
  const [fontId, setFontId] = useState<SignatureFontId>('hand')
  // Each opening gets a fresh body. Counted while rendering, so the body mounts once per opening:
  // counted in an effect, the first body would be replaced after it was shown, losing what was
  // chosen in it meanwhile.
  const [opening, setOpening] = useState({ open: false, count: 0 })
  if (opening.open !== open) setOpening({ open, count: opening.count + (open ? 1 : 0) })

  useEffect(() => {
    if (!open) return
    // Ask for the three faces now so the Type tab and the typed picture use them at once.
    for (const font of signatureFonts) void fontReady(`${font.weight} 32px ${font.stack}`, 'Aaאב')
  }, [open])

  if (!open) return null
  return (
    <DialogBody
      key={opening.count}
      onClose={onClose}
      onCreated={onCreated}
      defaultName={defaultName}
      phoneCapture={phoneCapture}
      color={color}
      setColor={setColor}
      fontId={fontId}
      setFontId={setFontId}
    />
  )
}

type BodyProps = Omit<SignatureDialogProps, 'open'> & {
  color: string
  setColor: (color: string) => void
  fontId: SignatureFontId
  setFontId: (id: SignatureFontId) => void
}

function DialogBody({ onClose, onCreated, defaultName, phoneCapture: PhoneCapture, color, setColor, fontId, setFontId }: BodyProps) {
  const t = useText()
  const [tab, setTab] = useState<DialogTab>('draw')
  const [kind, setKind] = useState<SignatureKind>('signature')
  const [name, setName] = useState('')
  const [ink, setInk] = useState(false)
  const [typed, setTyped] = useState(defaultName ?? '')
  const [picture, setPicture] = useState<SignatureImage | null>(null)
  const [saving, setSaving] = useState(false)
  const pad = useRef<DrawingPadHandle>(null)
  const fileInput = useRef<HTMLInputElement>(null)
  const fieldId = useId()
  const alive = useRef(true)
  useEffect(() => () => void (alive.current = false), [])

  const chooseTab = (next: DialogTab) => {
    if (next === tab) return
    // The pad goes away with the Draw tab, and its drawing with it.
    if (tab === 'draw') setInk(false)
    setTab(next)
  }

  const canSave =
    !saving && ((tab === 'draw' && ink) || (tab === 'type' && typed.trim() !== '') || (tab === 'upload' && picture !== null))

  const makeImage = async (): Promise<SignatureImage | null> => {
    if (tab === 'draw') return pad.current?.toImage() ?? null
    if (tab === 'type') {
      const font = signatureFonts.find((f) => f.id === fontId) ?? signatureFonts[0]
      return typedSignature(typed.trim(), font.stack, font.weight, color)
    }
    if (tab === 'upload') return picture
    return null
  }

  const save = async () => {
    if (!canSave) return
    setSaving(true)
    try {
      const image = await makeImage()
      if (!image) return
      const record = await useSignatures.getState().add(kind, name.trim() || pickText(kindLabels[kind]), image.image, image.ratio)
      onCreated(record)
      onClose()
    } catch (error) {
      console.warn('save signature:', error)
      toast('error', dialogTexts.saveFailed)
    } finally {
      if (alive.current) setSaving(false)
    }
  }

  const receivedFromPhone = async (image: SignatureImage) => {
    try {
      const record = await useSignatures.getState().add(kind, name.trim() || pickText(phoneDefaultName(kind)), image.image, image.ratio)
      onCreated(record)
      onClose()
      toast('success', dialogTexts.phoneReceived, { body: dialogTexts.phoneReceivedBody })
    } catch (error) {
      console.warn('save phone signature:', error)
      toast('error', dialogTexts.saveFailed)
    }
  }

  const choosePicture = async (file: File | undefined) => {
    if (!file) return
    try {
      const result = await pictureToSignature(await blobToDataUrl(file))
      if (!alive.current) return
      if (!result) throw new Error('no ink in the picture')
      setPicture(result)
    } catch (error) {
      console.warn('signature picture:', error)
      if (!alive.current) return
      setPicture(null)
      toast('error', dialogTexts.noSignature)
    }
  }

  const footer = (
    <>
      <button type="button" className="btn btn-secondary" onClick={onClose}>
        {t(dialogTexts.cancel)}
      </button>
      {tab !== 'phone' ? (
        <button type="button" className={'btn btn-primary' + (saving ? ' loading' : '')} disabled={!canSave} onClick={() => void save()}>
          {saving ? <span className="spinner" aria-hidden="true" /> : null}
          {t(dialogTexts.save)}
        </button>
      ) : null}
    </>
  )

  return (
    <Modal open title={dialogTexts.title} onClose={onClose} footer={footer} width={560} className="signature-dialog">
      <div className="tabs signature-dialog-tabs" role="tablist">
        {tabs.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            disabled={id === 'phone' && !PhoneCapture}
            onClick={() => chooseTab(id)}
          >
            {t(dialogTexts[id])}
          </button>
        ))}
      </div>

      {tab === 'draw' || tab === 'type' ? (
        <div className="signature-colors" role="radiogroup" aria-label={t(dialogTexts.color)}>
          <span className="signature-colors-label">{t(dialogTexts.color)}</span>
          {signatureColors.map((value) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={color === value}
              aria-label={t(colorNames[value])}
              data-tooltip={t(colorNames[value])}
              className="signature-color"
              style={{ ['--swatch' as string]: value }}
              onClick={() => setColor(value)}
            />
          ))}
        </div>
      ) : null}

      <div className="signature-tab-body" role="tabpanel">
        {tab === 'draw' ? (
          <div className="signature-draw">
            <DrawingPad ref={pad} color={color} onInk={setInk} label={t(dialogTexts.drawHint)} />
            <div className="signature-draw-row">
              <span className="signature-hint">{t(dialogTexts.drawHint)}</span>
              <button type="button" className="btn btn-ghost btn-sm" disabled={!ink} onClick={() => pad.current?.undo()}>
                {t(dialogTexts.undo)}
              </button>
              <button type="button" className="btn btn-ghost btn-sm" disabled={!ink} onClick={() => pad.current?.clear()}>
                {t(dialogTexts.clear)}
              </button>
            </div>
          </div>
        ) : null}

        {tab === 'type' ? (
          <div className="signature-type">
            <input
              className="input signature-type-input"
              autoFocus
              value={typed}
              placeholder={t(dialogTexts.yourName)}
              aria-label={t(dialogTexts.yourName)}
              onChange={(e) => setTyped(e.target.value)}
            />
            <div className="signature-fonts" role="radiogroup" aria-label={t(dialogTexts.type)}>
              {signatureFonts.map((font) => (
                <button
                  key={font.id}
                  type="button"
                  role="radio"
                  aria-checked={fontId === font.id}
                  className="signature-font"
                  style={{ fontFamily: font.stack, fontWeight: font.weight, color }}
                  onClick={() => setFontId(font.id)}
                >
                  <FitText text={typed.trim() || t(kindLabels.signature)} size={30} />
                </button>
              ))}
            </div>
          </div>
        ) : null}

        {tab === 'upload' ? (
          <div className="signature-upload">
            <button type="button" className="signature-upload-button" onClick={() => fileInput.current?.click()}>
              {picture ? (
                <img src={picture.image} alt="" />
              ) : (
                <span className="signature-upload-prompt">
                  <Icon name="image" size={26} />
                  {t(dialogTexts.choosePicture)}
                </span>
              )}
            </button>
            <input
              ref={fileInput}
              type="file"
              accept="image/png,image/jpeg,image/webp"
              hidden
              onChange={(e) => {
                const file = e.target.files?.[0]
                e.target.value = ''
                void choosePicture(file)
              }}
            />
            <span className="signature-hint">{t(dialogTexts.pictureHint)}</span>
          </div>
        ) : null}

        {tab === 'phone' && PhoneCapture ? <PhoneCapture onReceived={(image) => void receivedFromPhone(image)} /> : null}
      </div>

      <div className="signature-fields">
        <div className="field">
          <label id={fieldId + "kind"}>{t(dialogTexts.kind)}</label>
          <div className="tabs" role="radiogroup" aria-labelledby={fieldId + "kind"}>
            {signatureKinds.map((value) => (
              <button key={value} type="button" role="radio" aria-checked={kind === value} aria-selected={kind === value} onClick={() => setKind(value)}>
                {t(kindLabels[value])}
              </button>
            ))}
          </div>
        </div>
        <div className="field signature-name-field">
          <label htmlFor={fieldId + "name"}>{t(dialogTexts.name)}</label>
          <input id={fieldId + "name"} value={name} placeholder={t(kindLabels[kind])} onChange={(e) => setName(e.target.value)} />
        </div>
      </div>
    </Modal>
  )
}
