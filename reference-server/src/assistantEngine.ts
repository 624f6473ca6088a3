// The reference server's document assistant: a deterministic stand-in for an AI model. It finds the
// blanks of a document (runs of underscores, "[___]" brackets, and the empty space after labels such
// as "Date:" or "שם:"), proposes values from the organisation's profile and today's date, and answers
// questions by quoting the sentences that share the most terms with the question, with their pages.
// Pure: the text comes in already read (pdfText.ts), the date and profile are given.
import type { PdfText, TextLine, TextPage } from './pdfText.ts'

export const MODEL_NAME = 'Nibora reference assistant (development stand-in)'

export type Lang = 'he' | 'en'
export type Bilingual = { en: string; he: string }

/** What the organisation tells the assistant about itself; every field may be missing. */
export type Profile = {
  name?: Partial<Bilingual>
  address?: Partial<Bilingual>
  registration_number?: string
  phone?: string
  email?: string
  signer_name?: Partial<Bilingual>
  signer_title?: Partial<Bilingual>
  signer_email?: string
}

export type Field =
  | 'date'
  | 'org_name'
  | 'address'
  | 'registration_number'
  | 'phone'
  | 'email'
  | 'signer_name'
  | 'signer_title'
  | 'signer_email'
  | 'customer'
  | 'signature'
  | 'unknown'

export type Blank = {
  page: number
  x: number
  y: number
  width: number
  height: number
  /** What the blank is, as the document words it ("Date", "I, [___], confirm"). */
  label: string
  field: Field
  lang: Lang
  /** The document's font size around the blank. */
  size: number
  align: 'left' | 'right'
}

export type Proposal = {
  page: number
  x: number
  y: number
  width: number
  height: number
  text: string
  label: string
  slot: string
  size: number
  align: 'left' | 'right'
}

const round = (n: number) => Math.round(n * 100) / 100

// Labels, longest first within a field so that "Company name" wins over "Name". Matched as whole words
// at the end of the text before a blank, with an optional colon.
const LABELS: [Field, string[]][] = [
  ['registration_number', ['registration number', 'registration no', 'reg. no', 'company number', 'company no', 'company id', 'vat number', 'tax id', 'ח.פ', 'ח"פ', 'ח״פ', 'מספר חברה', "מס' חברה", 'מספר רישום', 'עוסק מורשה', 'ע.מ']],
  ['signer_email', ['signer email', 'signer e-mail', 'דוא"ל החותם', 'דוא״ל החותם']],
  ['signer_name', ['name of signatory', 'signatory name', 'signer name', "signer's name", 'signed by', 'full name', 'signatory', 'name', 'i', 'שם החותם', 'שם מלא', 'החותם', 'הח"מ', 'הח״מ', 'אני', 'שם']],
  ['signer_title', ['job title', 'position', 'title', 'role', 'תפקיד']],
  ['org_name', ['company name', 'organization name', 'organisation name', 'name of company', 'supplier name', 'company', 'organization', 'organisation', 'supplier', 'שם החברה', 'שם הארגון', 'שם הספק', 'חברה', 'ארגון', 'הספק', 'ספק']],
  ['customer', ['customer name', 'client name', 'customer', 'client', 'שם הלקוח', 'לקוח', 'הלקוח', 'המזמין']],
  ['address', ['street address', 'address', 'כתובת']],
  ['phone', ['telephone', 'phone', 'tel', 'mobile', 'טלפון', 'נייד', "טל'"]],
  ['email', ['e-mail', 'email', 'דואר אלקטרוני', 'דוא"ל', 'דוא״ל', 'אימייל']],
  ['date', ['date of signing', 'date', 'dated', 'תאריך החתימה', 'תאריך']],
  ['signature', ['signature', 'signed', 'חתימה', 'חתימת']],
]

const LABEL_PATTERNS = LABELS.flatMap(([field, words]) => words.map((word) => ({ field, word })))
  .sort((a, b) => b.word.length - a.word.length)
  .map(({ field, word }) => ({ field, pattern: new RegExp(`(?:^|[^\\p{L}\\p{N}])(${escape(word)})\\.?\\s*[:：]?\\s*$`, 'iu') }))

function escape(text: string) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

const hebrewLetter = /[\u05D0-\u05EA]/

/** The field a label names, or unknown. */
export function fieldOfLabel(label: string): Field {
  const text = label.trim().replace(/[,،]$/, '')
  for (const { field, pattern } of LABEL_PATTERNS) if (pattern.test(text)) return field
  return 'unknown'
}

// A run of underscores, or a bracket holding only underscores, dots or spaces (brackets of a
// right-to-left line may come out mirrored).
const BLANK_RUN = /[[\]]\s*(?:_+|\.{3,}|…+|\s{2,})\s*[[\]]|_{3,}|\.{6,}|…{3,}/g
// A label ending in a colon, at the end of a line or followed by a wide gap.
const LABEL_END = /([\p{L}][\p{L}\p{N}.'"״׳ -]{0,40}?)\s*[:：]\s*$/u

const MIN_GAP = 36
const LABEL_BLANK_WIDTH = 180
const MARGIN = 36

/** Every blank of the document, page by page, top to bottom, in reading order within a line. */
export function findBlanks(text: PdfText): Blank[] {
  const blanks: Blank[] = []
  for (const page of text.pages) {
    for (const line of page.lines) blanks.push(...blanksOfLine(page, line))
  }
  return blanks
}

function blanksOfLine(page: TextPage, line: TextLine): Blank[] {
  const found: Blank[] = []
  const lang: Lang = line.rtl ? 'he' : 'en'
  const height = Math.max(line.size * 1.4, 12)
  // The box sits on the line: its bottom just under the baseline, where underscores are drawn.
  const boxTop = line.baseline + line.size * 0.3 - height
  const align: Blank['align'] = line.rtl ? 'right' : 'left'
  const taken: [number, number][] = []
  for (const match of line.text.matchAll(BLANK_RUN)) {
    const start = match.index
    const end = start + match[0].length
    const bracket = /^[[\]]/.test(match[0])
    // A bracket's value goes between its two halves.
    const glyphs = line.glyphs.slice(bracket ? start + 1 : start, bracket ? end - 1 : end)
    const x0 = Math.min(...glyphs.map((g) => g.x0))
    const x1 = Math.max(...glyphs.map((g) => g.x1))
    taken.push([start, end])
    // Something already written over the blank: it is filled.
    const written = line.glyphs.some((g, i) => (i < start || i >= end) && /[\p{L}\p{N}]/u.test(g.c) && (g.x0 + g.x1) / 2 > x0 && (g.x0 + g.x1) / 2 < x1)
    if (written) continue
    const before = line.text.slice(0, start)
    const label = bracket ? contextLabel(line.text, start, end) : labelBefore(before) || contextLabel(line.text, start, end)
    const field = fieldOfLabel(bracket ? labelBefore(before) : label)
    found.push({ page: page.number, x: round(x0), y: round(boxTop), width: round(x1 - x0), height: round(height), label, field, lang, size: round(line.size), align })
  }
  // Labels followed by nothing (to the end of the line, or to a wide gap).
  const words = splitAtGaps(line)
  for (const segment of words) {
    const found2 = LABEL_END.exec(segment.text)
    if (!found2) continue
    const label = found2[1].trim()
    // Only labels it knows: a heading such as "Terms:" with its text on the next line is no blank.
    if (fieldOfLabel(label) === 'unknown') continue
    if (taken.some(([s, e]) => s < segment.end && e > segment.start)) continue
    const glyphs = line.glyphs.slice(segment.start, segment.end)
    const left = Math.min(...glyphs.map((g) => g.x0))
    const right = Math.max(...glyphs.map((g) => g.x1))
    // The label's own blank is the underscores or bracket beside it, found above.
    const neighbour = line.rtl
      ? line.glyphs.filter((g) => g.x1 <= left && g.c.trim()).sort((a, b) => b.x1 - a.x1)[0]
      : line.glyphs.filter((g) => g.x0 >= right && g.c.trim()).sort((a, b) => a.x0 - b.x0)[0]
    if (neighbour && /[_[\].…]/.test(neighbour.c)) continue
    let x0: number
    let x1: number
    if (line.rtl) {
      // Right to left: the blank lies left of the label, up to the next text or the margin.
      const limit = Math.max(MARGIN, ...line.glyphs.filter((g) => g.x1 <= left - 1 && g.c.trim()).map((g) => g.x1 + 6))
      x1 = left - 4
      x0 = Math.max(limit, x1 - LABEL_BLANK_WIDTH)
    } else {
      const limit = Math.min(page.width - MARGIN, ...line.glyphs.filter((g) => g.x0 >= right + 1 && g.c.trim()).map((g) => g.x0 - 6))
      x0 = right + 4
      x1 = Math.min(limit, x0 + LABEL_BLANK_WIDTH)
    }
    if (x1 - x0 < MIN_GAP) continue
    found.push({ page: page.number, x: round(x0), y: round(boxTop), width: round(x1 - x0), height: round(height), label, field: fieldOfLabel(label), lang, size: round(line.size), align })
  }
  return found.sort((a, b) => (line.rtl ? b.x - a.x : a.x - b.x))
}

/** Parts of a line separated by wide gaps, with their offsets in `line.text`. */
function splitAtGaps(line: TextLine): { text: string; start: number; end: number }[] {
  const parts: { text: string; start: number; end: number }[] = []
  let start = 0
  for (let i = 0; i <= line.text.length; i++) {
    const gap = i < line.text.length && line.text[i] === ' ' && line.glyphs[i].x1 - line.glyphs[i].x0 > MIN_GAP
    if (i === line.text.length || gap) {
      if (i > start) parts.push({ text: line.text.slice(start, i), start, end: i })
      start = i + 1
    }
  }
  return parts
}

/** The words just before a blank, when they read as a label ("Date:", "Signature"). */
function labelBefore(before: string): string {
  const tail = before.replace(/\s+$/, '')
  const cut = tail.split(/_{3,}|[[\]]|\s{3,}|[.;!?](?=\s)/).pop() ?? ''
  const words = cut.trim().replace(/[:：]$/, '').trim().split(/\s+/).slice(-4).join(' ')
  return words.length <= 40 ? words : ''
}

/** The words around a blank inside a sentence, with the blank shown as "[___]". */
function contextLabel(text: string, start: number, end: number): string {
  const before = text.slice(0, start).split(/\s+/).filter(Boolean).slice(-4).join(' ')
  const after = text.slice(end).split(/\s+/).filter(Boolean).slice(0, 4).join(' ')
  return [before, '[___]', after].filter(Boolean).join(' ').replace(/\s+([,.;:])/g, '$1')
}

/** Today's date as the document's language writes it. */
export function formatDate(date: Date, lang: Lang, timeZone?: string): string {
  if (lang === 'he') return new Intl.DateTimeFormat('he-IL', { day: '2-digit', month: '2-digit', year: 'numeric', timeZone }).format(date)
  return new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone }).format(date)
}

const pick = (value: Partial<Bilingual> | undefined, lang: Lang) => (value ? (value[lang] ?? value[lang === 'he' ? 'en' : 'he'] ?? '') : '')

/** The value the assistant knows for sure for a blank, or '' when it does not know it. */
export function valueFor(field: Field, lang: Lang, profile: Profile, today: Date, timeZone?: string): string {
  switch (field) {
    case 'date':
      return formatDate(today, lang, timeZone)
    case 'org_name':
      return pick(profile.name, lang)
    case 'address':
      return pick(profile.address, lang)
    case 'registration_number':
      return profile.registration_number ?? ''
    case 'phone':
      return profile.phone ?? ''
    case 'email':
      return profile.email ?? ''
    case 'signer_name':
      return pick(profile.signer_name, lang)
    case 'signer_title':
      return pick(profile.signer_title, lang)
    case 'signer_email':
      return profile.signer_email ?? ''
    default:
      return ''
  }
}

export type Intent = { kind: 'fill'; only?: Field; apply: boolean } | { kind: 'summary' } | { kind: 'dates' } | { kind: 'question' }

/** What the question asks for. */
export function intentOf(question: string): Intent {
  const q = question.toLocaleLowerCase()
  const fill = /\b(fill|complete)\b/.test(q) || /(^|\s)(מל(א|או|אי|אה)|למלא|השלם|השלימו|להשלים)(\s|$)/.test(q)
  if (fill) {
    const dateOnly = /\bdate\b|תאריך/.test(q) && !/\bblanks?\b|\bfields?\b|\bdetails\b|פרטים|שדות|החסרים/.test(q)
    // Asked to write the values straight away rather than to propose them.
    const apply = /\b(apply|directly|right away|without asking)\b/.test(q) || /(ישירות|מיד|בלי לשאול|והחל|החילו)/.test(q)
    return dateOnly ? { kind: 'fill', only: 'date', apply } : { kind: 'fill', apply }
  }
  if (/\bsummar(y|ise|ize)\b|\bsum up\b|סכ(ם|מו|מי)|תקציר|סיכום/.test(q)) return { kind: 'summary' }
  if (/\b(dates?|amounts?|sums?|prices?)\b/.test(q) && /\b(which|what|list)\b/.test(q)) return { kind: 'dates' }
  if (/(תאריכים|סכומים)/.test(q)) return { kind: 'dates' }
  return { kind: 'question' }
}

/** The language of a text by its letters; `otherwise` when it has as many of each (none, say). */
export function languageOf(text: string, otherwise: Lang = 'en'): Lang {
  const he = (text.match(/[\u05D0-\u05EA]/g) ?? []).length
  const en = (text.match(/[A-Za-z]/g) ?? []).length
  return he > en ? 'he' : en > he ? 'en' : otherwise
}

export type FillPlan = { fills: Proposal[]; missing: string[]; blanks: Blank[] }

/** Proposals for the document's blanks: known values filled, unknown ones left empty and named as missing. */
export function planFill(text: PdfText, profile: Profile, today: Date, only?: Field, timeZone?: string): FillPlan {
  const blanks = findBlanks(text).filter((blank) => blank.field !== 'signature' && (!only || blank.field === only))
  const fills: Proposal[] = []
  const missing: string[] = []
  const counters = new Map<number, number>()
  for (const blank of blanks) {
    const index = (counters.get(blank.page) ?? 0) + 1
    counters.set(blank.page, index)
    const value = valueFor(blank.field, blank.lang, profile, today, timeZone)
    if (!value) missing.push(blank.label || `[___] (${blank.page})`)
    fills.push({
      page: blank.page,
      x: blank.x,
      y: blank.y,
      width: blank.width,
      height: blank.height,
      text: value,
      label: blank.label || '[___]',
      slot: `p${blank.page}-b${index}`,
      size: round(Math.min(blank.size, blank.height * 0.8)),
      align: blank.align,
    })
  }
  return { fills, missing: [...new Set(missing)], blanks }
}

// ---- Questions ----

export type Sentence = { page: number; text: string }

/** The document's sentences, page by page: lines joined where a sentence runs on, cut at full stops. */
export function sentencesOf(text: PdfText): Sentence[] {
  const out: Sentence[] = []
  for (const page of text.pages) {
    let current = ''
    const flush = () => {
      for (const part of current.split(/(?<=[.!?;:׃])\s+(?=\S)/u)) {
        const clean = part.replace(/_{3,}/g, '___').replace(/\s+/g, ' ').trim()
        if (/[\p{L}\p{N}]/u.test(clean)) out.push({ page: page.number, text: clean })
      }
      current = ''
    }
    const widest = Math.max(0, ...page.lines.map((line) => line.right - line.left))
    page.lines.forEach((line, index) => {
      current = current ? current + ' ' + line.text.trim() : line.text.trim()
      const next = page.lines[index + 1]
      // A line that fills the measure and does not end a sentence runs on into the next one.
      const runsOn =
        next &&
        !/[.!?;:׃]$/.test(line.text.trim()) &&
        line.right - line.left > widest * 0.7 &&
        next.top - line.bottom < line.size * 1.2
      if (!runsOn) flush()
    })
    flush()
  }
  return out
}

const STOP = new Set(
  ('a an and are as at be by do does for from has have how i in is it its me my of on or our that the their them there these this those to was ' +
    'we were what when where which who whom whose why will with would you your about into any can all also please tell document ' +
    'של את על עם או גם כי אם זה זו זאת הוא היא הם הן אני אנחנו אתם מה מי איך למה מתי איפה האם יש אין כל לא כן אשר בין עד מן ' +
    'המסמך מסמך בבקשה')
    .split(/\s+/),
)

// Hebrew writes "and", "the", "in", "to", "from", "that" and "as" as one-letter prefixes; a word is
// matched with up to two of them taken off ("and", "that" first). Final letter forms count as the plain ones.
const FINAL_FORMS: Record<string, string> = { ך: 'כ', ם: 'מ', ן: 'נ', ף: 'פ', ץ: 'צ' }
const PREFIXES = 'והבלמשכ'

/** Terms of a text: lower case, marks dropped, plural endings off, stop words out. */
export function termsOf(text: string): string[] {
  const words = text.normalize('NFKD').replace(/\p{M}/gu, '').toLocaleLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []
  const terms: string[] = []
  for (const word of words) {
    if (STOP.has(word) || word.length < 2) continue
    let term = word
    // Plural and possessive endings, so that "party" meets "parties".
    if (!hebrewLetter.test(term)) term = term.replace(/(?:ies)$/, 'y').replace(/(?:'s|s)$/, '')
    else term = term.replace(/[ךםןףץ]/g, (c) => FINAL_FORMS[c]).replace(/(?:ימ|ות)$/, '')
    if (term.length >= 2 && !STOP.has(term)) terms.push(term)
  }
  return terms
}

/** A term and the forms it has with its Hebrew prefixes taken off (at least three letters left). */
export function variantsOf(term: string): string[] {
  const out = [term]
  if (!hebrewLetter.test(term)) return out
  let rest = term
  for (let taken = 0; taken < 2 && rest.length > 3 && PREFIXES.includes(rest[0]); taken++) {
    // A second prefix follows only "and" or "that" (and-the, that-in …).
    if (taken === 1 && !'וש'.includes(term[0])) break
    rest = rest.slice(1)
    if (!STOP.has(rest)) out.push(rest)
  }
  return out
}

export type Quote = { page: number; text: string; score: number }

/** The sentences that share the most (rare) terms with the question, best first. */
export function bestSentences(question: string, sentences: Sentence[], count = 3): Quote[] {
  const wanted = [...new Set(termsOf(question))].map(variantsOf)
  if (wanted.length === 0) return []
  const forms = sentences.map((s) => new Set(termsOf(s.text).flatMap(variantsOf)))
  const meets = (variants: string[], sentence: Set<string>) => variants.some((v) => sentence.has(v))
  // Rarer terms weigh more: a term in every sentence tells none of them apart.
  const weights = wanted.map((variants) => Math.log(1 + sentences.length / Math.max(1, forms.filter((f) => meets(variants, f)).length)))
  const scored = sentences.map((sentence, index) => {
    let score = 0
    wanted.forEach((variants, k) => {
      if (meets(variants, forms[index])) score += weights[k]
    })
    return { page: sentence.page, text: sentence.text, score: score / Math.sqrt(1 + forms[index].size / 12), index }
  })
  return scored
    .filter((s) => s.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, count)
    .map(({ page, text, score }) => ({ page, text, score: round(score) }))
}

/** The sentences that carry most of the document's frequent terms, in document order. */
export function summarySentences(sentences: Sentence[], count = 3): Sentence[] {
  const termLists = sentences.map((s) => termsOf(s.text))
  const frequency = new Map<string, number>()
  for (const terms of termLists) for (const term of terms) frequency.set(term, (frequency.get(term) ?? 0) + 1)
  return sentences
    .map((sentence, index) => ({ sentence, index, score: termLists[index].reduce((sum, t) => sum + (frequency.get(t) ?? 0), 0) / Math.sqrt(1 + termLists[index].length) }))
    .filter((s) => termLists[s.index].length >= 3)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, count)
    .sort((a, b) => a.index - b.index)
    .map((s) => s.sentence)
}

const DATE_PATTERN = /\b\d{1,2}[./-]\d{1,2}[./-]\d{2,4}\b|\b\d{4}-\d{2}-\d{2}\b|\b\d{1,2} (?:January|February|March|April|May|June|July|August|September|October|November|December) \d{4}\b|\d{1,2} ב?(?:ינואר|פברואר|מרץ|אפריל|מאי|יוני|יולי|אוגוסט|ספטמבר|אוקטובר|נובמבר|דצמבר) \d{4}/giu
const NUMBER = String.raw`(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?`
const AMOUNT_PATTERN = new RegExp(String.raw`[₪$€£]\s?${NUMBER}|${NUMBER}\s?(?:₪|NIS|ILS|USD|EUR|ש"ח|ש״ח|שקלים|dollars|euros)`, 'giu')

export type Mention = { page: number; text: string }

/** Dates and amounts written in the document, each once, with the page it first appears on. */
export function datesAndAmounts(text: PdfText): { dates: Mention[]; amounts: Mention[] } {
  const dates = new Map<string, number>()
  const amounts = new Map<string, number>()
  for (const page of text.pages) {
    for (const line of page.lines) {
      for (const m of line.text.matchAll(DATE_PATTERN)) if (!dates.has(m[0])) dates.set(m[0], page.number)
      for (const m of line.text.matchAll(AMOUNT_PATTERN)) if (!amounts.has(m[0].trim())) amounts.set(m[0].trim(), page.number)
    }
  }
  const list = (map: Map<string, number>) => [...map].map(([text, page]) => ({ page, text }))
  return { dates: list(dates), amounts: list(amounts) }
}

export const hasText = (text: PdfText) => text.pages.some((page) => page.lines.some((line) => /[\p{L}\p{N}]/u.test(line.text)))

const T = {
  from: { en: 'From the document:', he: 'מתוך המסמך:' },
  page: { en: (n: number) => `p. ${n}`, he: (n: number) => `עמ' ${n}` },
  notFound: {
    en: "I didn't find this in the document's text.",
    he: 'לא מצאתי את זה בטקסט של המסמך.',
  },
  summary: { en: 'In short, the document says:', he: 'בקצרה, המסמך אומר:' },
  noDates: { en: 'No dates or amounts are written in the document.', he: 'במסמך לא כתובים תאריכים או סכומים.' },
  dates: { en: 'Dates', he: 'תאריכים' },
  amounts: { en: 'Amounts', he: 'סכומים' },
  noBlanks: { en: 'I found no blanks to fill in this document.', he: 'לא מצאתי במסמך מקומות ריקים למילוי.' },
  noDateBlanks: { en: 'I found no place for a date in this document.', he: 'לא מצאתי במסמך מקום לתאריך.' },
  blanks: {
    en: (total: number, known: number) => `I found ${total} blank${total === 1 ? '' : 's'}; I can fill in ${known} of them.`,
    he: (total: number, known: number) => `מצאתי ${total} מקומות ריקים; אני יכול למלא ${known} מהם.`,
  },
  applied: {
    en: (n: number) => `I filled in ${n} blank${n === 1 ? '' : 's'}.`,
    he: (n: number) => `מילאתי ${n} מקומות ריקים.`,
  },
}

const quoteLine = (quote: { page: number; text: string }, lang: Lang) => `“${quote.text}” (${T.page[lang](quote.page)})`

export type EngineAnswer = { answer: string; fills?: Proposal[]; missing?: string[]; intent: Intent }

/** The whole answer to a question about a document whose text has been read. */
export function answer(question: string, text: PdfText, profile: Profile, today: Date, timeZone?: string, uiLang: Lang = 'en'): EngineAnswer {
  const lang = languageOf(question, uiLang)
  const intent = intentOf(question)
  if (intent.kind === 'fill') {
    const plan = planFill(text, profile, today, intent.only, timeZone)
    if (plan.fills.length === 0) return { answer: intent.only ? T.noDateBlanks[lang] : T.noBlanks[lang], fills: [], missing: [], intent }
    const known = plan.fills.filter((fill) => fill.text).length
    return { answer: T.blanks[lang](plan.fills.length, known), fills: plan.fills, missing: plan.missing, intent }
  }
  const sentences = sentencesOf(text)
  if (intent.kind === 'summary') {
    const chosen = summarySentences(sentences)
    if (chosen.length === 0) return { answer: T.notFound[lang], intent }
    return { answer: [T.summary[lang], ...chosen.map((s) => quoteLine(s, lang))].join('\n'), intent }
  }
  if (intent.kind === 'dates') {
    const { dates, amounts } = datesAndAmounts(text)
    if (dates.length + amounts.length === 0) return { answer: T.noDates[lang], intent }
    const lines: string[] = []
    if (dates.length) lines.push(`${T.dates[lang]}: ` + dates.map((d) => `${d.text} (${T.page[lang](d.page)})`).join(', '))
    if (amounts.length) lines.push(`${T.amounts[lang]}: ` + amounts.map((a) => `${a.text} (${T.page[lang](a.page)})`).join(', '))
    return { answer: lines.join('\n'), intent }
  }
  const quotes = bestSentences(question, sentences)
  if (quotes.length === 0) return { answer: T.notFound[lang], intent }
  return { answer: [T.from[lang], ...quotes.map((q) => quoteLine(q, lang))].join('\n'), intent }
}

export const appliedText = (count: number, lang: Lang) => T.applied[lang](count)
