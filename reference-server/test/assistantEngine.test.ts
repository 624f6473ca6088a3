// The assistant's engine on real PDFs read with PDF.js: blanks and their boxes (checked against
// poppler's reading of the same file), rotated pages, the values proposed, the labels understood, and
// questions matched across Hebrew prefixes.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { degrees, PDFDocument } from 'pdf-lib'
import { DEMO_PROFILES, englishForm, hebrewForm } from '../src/assistantDemo.ts'
import { answer, bestSentences, fieldOfLabel, findBlanks, formatDate, intentOf, planFill, sentencesOf, termsOf, variantsOf } from '../src/assistantEngine.ts'
import { extractPdfText } from '../src/pdfText.ts'
import { textWriter, writeInBox } from '../src/pdfWrite.ts'
import { pdfWords } from './pdfWords.ts'

const TODAY = new Date('2026-12-15T09:30:00Z')

for (const [name, make, labels] of [
  ['English', englishForm, ['Company name', 'Registration number: [___]', 'Address', 'Customer', 'I, [___], confirm the details', 'Name', 'Title', 'Date', 'Signature']],
  ['Hebrew', hebrewForm, ['שם החברה', 'ח.פ.: [___]', 'כתובת', 'שם הלקוח', 'אני, [___], מאשר/ת את הפרטים', 'שם', 'תפקיד', 'תאריך', 'חתימה']],
] as const) {
  test(`${name} form: every blank is found, in reading order, with the box of its underscores`, async () => {
    const bytes = await make()
    const blanks = findBlanks(await extractPdfText(bytes))
    assert.deepEqual(blanks.map((b) => b.label), labels)
    assert.deepEqual(blanks.map((b) => b.field), ['org_name', 'registration_number', 'address', 'customer', 'signer_name', 'signer_name', 'signer_title', 'date', 'signature'])
    // Words that are only underscores, maybe in brackets: their glyph widths are known closely enough.
    const runs = pdfWords(bytes).filter((w) => /^[[\]]?_{3,}[[\]]?$/.test(w.text))
    for (const blank of blanks.filter((b) => !/^(Name|Title|Date|שם|תפקיד|תאריך)$/.test(b.label) && !/,/.test(b.label))) {
      // The underscores poppler sees on the blank's line; the box must cover them within 2 points.
      const run = runs.find((w) => w.y1 > blank.y && w.y0 < blank.y + blank.height)
      assert.ok(run, blank.label)
      const underscores = run.text.replace(/^[^_]*/, '').replace(/[^_]*$/, '')
      const share = (run.x1 - run.x0) / run.text.length
      const start = run.x0 + run.text.indexOf('_') * share
      assert.ok(Math.abs(blank.x - start) < 3, `${blank.label}: x ${blank.x} vs ${start}`)
      assert.ok(Math.abs(blank.x + blank.width - (start + underscores.length * share)) < 3, `${blank.label}: end`)
      assert.ok(blank.y <= run.y0 + 3 && blank.y + blank.height >= run.y1 - 1, `${blank.label}: height`)
    }
    // Labels followed by empty space: the box lies on the label's reading side, clear of other text.
    const name = blanks[5]
    const title = blanks[6]
    assert.ok(name.width >= 100 && title.width >= 100)
    assert.ok(name.lang === 'he' ? name.x > title.x + title.width : name.x + name.width < title.x)
  })
}

test('proposals: profile values in the blank\'s language, today\'s date, unknown blanks empty and named as missing, no signature', async () => {
  const plan = planFill(await extractPdfText(await hebrewForm()), DEMO_PROFILES[1], TODAY, undefined, 'Asia/Jerusalem')
  assert.deepEqual(
    plan.fills.map((f) => f.text),
    ['אדר הנדסה בע״מ', '514987654', 'דרך מנחם בגין 7, רמת גן', '', 'אבי כהן', 'אבי כהן', 'מנכ״ל', '15.12.2026'],
  )
  assert.deepEqual(plan.missing, ['שם הלקוח'])
  assert.ok(plan.fills.every((f) => f.align === 'right' && f.page === 1 && f.size > 0 && f.size <= f.height))
  assert.equal(new Set(plan.fills.map((f) => f.slot)).size, plan.fills.length, 'slots tell the blanks apart')
  const english = planFill(await extractPdfText(await englishForm()), {}, TODAY, 'date')
  assert.deepEqual(english.fills.map((f) => [f.label, f.text, f.align]), [['Date', '15 December 2026', 'left']])
})

// A form drawn upright on a page turned by each rotation: the blank's box is in displayed units, and a
// value written into it reads back inside it.
for (const rotation of [0, 90, 180, 270]) {
  test(`a page turned ${rotation}°: blanks and fills use the page as displayed`, async () => {
    const pdf = await PDFDocument.create()
    const writer = await textWriter(pdf)
    const page = pdf.addPage([500, 700])
    page.setRotation(degrees(rotation))
    const line = { page: 1, x: 60, y: 80, width: 380, height: 16, size: 12, align: 'left' }
    writeInBox(page, writer, { ...line, text: 'Date: ____________________' })
    const form = await pdf.save()
    const blank = findBlanks(await extractPdfText(form))[0]
    assert.equal(blank.label, 'Date')
    assert.ok(blank.x > 90 && blank.x < 110 && blank.width > 100 && blank.width < 140, JSON.stringify(blank))
    assert.ok(blank.y < 84 && blank.y + blank.height > 92, JSON.stringify(blank))
    // As the server fills: the stored file loaded afresh.
    const stored = await PDFDocument.load(form)
    writeInBox(stored.getPage(0), await textWriter(stored), { ...blank, text: '15/12/2026', align: 'left' })
    const lines = (await extractPdfText(await stored.save())).pages[0].lines
    const filled = lines.find((l) => l.text.includes('15/12/2026'))
    assert.ok(filled, JSON.stringify(lines.map((l) => l.text)))
    const at = filled.text.indexOf('15/12/2026')
    const glyphs = filled.glyphs.slice(at, at + 10)
    assert.ok(glyphs[0].x0 >= blank.x - 0.5 && glyphs[9].x1 <= blank.x + blank.width + 0.5)
    assert.ok(filled.top >= blank.y - 1 && filled.bottom <= blank.y + blank.height + 1)
  })
}

test('labels of both languages name their fields', () => {
  for (const [label, field] of [
    ['Date:', 'date'],
    ['Date of signing', 'date'],
    ['תאריך:', 'date'],
    ['Full name', 'signer_name'],
    ['I,', 'signer_name'],
    ['שם:', 'signer_name'],
    ['שם מלא', 'signer_name'],
    ['Company name:', 'org_name'],
    ['שם החברה', 'org_name'],
    ['Reg. no.:', 'registration_number'],
    ['ח.פ.', 'registration_number'],
    ['E-mail:', 'email'],
    ['דוא"ל', 'email'],
    ['Client name', 'customer'],
    ['שם הלקוח', 'customer'],
    ['Signature', 'signature'],
    ['Favourite colour', 'unknown'],
  ] as const) {
    assert.equal(fieldOfLabel(label), field, label)
  }
})

test('what a question asks for', () => {
  for (const [question, kind, only, apply] of [
    ['Fill in the blanks', 'fill', undefined, false],
    ['מלאו את הפרטים החסרים', 'fill', undefined, false],
    ["Fill in today's date", 'fill', 'date', false],
    ['מלאו את התאריך של היום', 'fill', 'date', false],
    ['Fill in the blanks and apply them', 'fill', undefined, true],
    ['Summarize the document', 'summary', undefined, undefined],
    ['סכם את המסמך', 'summary', undefined, undefined],
    ['Which dates and amounts appear?', 'dates', undefined, undefined],
    ['אילו תאריכים וסכומים מופיעים?', 'dates', undefined, undefined],
    ['Who are the parties and what are their obligations?', 'question', undefined, undefined],
  ] as const) {
    const intent = intentOf(question)
    assert.deepEqual([intent.kind, 'only' in intent ? intent.only : undefined, 'apply' in intent ? intent.apply : undefined], [kind, only, apply], question)
  }
})

test('questions meet sentences across Hebrew prefixes and English plurals; dates and amounts are listed with pages', async () => {
  assert.deepEqual(termsOf('The parties\' obligations'), ['party', 'obligation'])
  assert.deepEqual(termsOf('והתשלומים לספקים').map(variantsOf), [['והתשלומ', 'התשלומ', 'תשלומ'], ['לספק', 'ספק']])
  assert.deepEqual(variantsOf('החברה'), ['החברה', 'חברה'])
  const text = await extractPdfText(await hebrewForm())
  const [best] = bestSentences('מתי משלמים את התשלומים?', sentencesOf(text))
  assert.equal(best.text, 'התשלום יבוצע בתוך 30 ימים ממועד כל חשבונית.')
  const listed = answer('Which dates and amounts appear?', await extractPdfText(await englishForm()), {}, TODAY)
  assert.equal(listed.answer, 'Dates: 1 January 2027 (p. 1)\nAmounts: $12,500 (p. 1)')
})

test("today's date is the organisation's day, written as each language writes dates", () => {
  const lateEvening = new Date('2026-12-15T22:30:00Z')
  assert.equal(formatDate(lateEvening, 'en', 'Asia/Jerusalem'), '16 December 2026')
  assert.equal(formatDate(lateEvening, 'he', 'Asia/Jerusalem'), '16.12.2026')
  assert.equal(formatDate(lateEvening, 'en', 'UTC'), '15 December 2026')
})
