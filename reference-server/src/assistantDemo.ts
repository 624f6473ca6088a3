// The demo organisations' assistant material: their profiles, two forms with blanks (English and
// Hebrew) and a scanned page that has no text at all.
import { PDFDocument, rgb } from 'pdf-lib'
import { setTenantProfile } from './assistant.ts'
import type { Profile } from './assistantEngine.ts'
import type { Db } from './db.ts'
import { createDocument } from './documents.ts'
import { dot, encodePng, newCanvas } from './png.ts'
import { textWriter, writeInBox, type Writer } from './pdfWrite.ts'
import type { PDFPage } from 'pdf-lib'

export const DEMO_PROFILES: Profile[] = [
  {
    name: { en: 'Nibora Demo Ltd.', he: 'ניבורה דמו בע״מ' },
    address: { en: '12 Herzl Street, Tel Aviv', he: 'רחוב הרצל 12, תל אביב' },
    registration_number: '515123456',
    phone: '03-5551234',
    email: 'office@demo.nibora.test',
    signer_name: { en: 'Dana Levi', he: 'דנה לוי' },
    signer_title: { en: 'Operations manager', he: 'מנהלת תפעול' },
    signer_email: 'dana@demo.nibora.test',
  },
  {
    name: { en: 'Adar Engineering Ltd.', he: 'אדר הנדסה בע״מ' },
    address: { en: '7 Menachem Begin Road, Ramat Gan', he: 'דרך מנחם בגין 7, רמת גן' },
    registration_number: '514987654',
    phone: '03-7654321',
    email: 'office@adar.nibora.test',
    signer_name: { en: 'Avi Cohen', he: 'אבי כהן' },
    signer_title: { en: 'CEO', he: 'מנכ״ל' },
    signer_email: 'avi@demo.nibora.test',
  },
]

type Line = { text: string; x?: number; width?: number; size?: number; gap?: number }

const A4: [number, number] = [595.28, 841.89]
const MARGIN = 56

function write(page: PDFPage, writer: Writer, rtl: boolean, top: number, line: Line): void {
  const size = line.size ?? 11
  const width = line.width ?? A4[0] - 2 * MARGIN
  // Right-to-left lines start at the right margin; `x` counts from the line's starting side.
  const from = line.x ?? 0
  const x = rtl ? A4[0] - MARGIN - from - width : MARGIN + from
  writeInBox(page, writer, { page: 1, x, y: top, width, height: size * 1.4, text: line.text, size, align: rtl ? 'right' : 'left' })
}

/** A one-page form; each entry is one line, or several pieces of one line. */
async function formPdf(title: string, rows: (Line | Line[])[], rtl: boolean): Promise<Uint8Array> {
  const pdf = await PDFDocument.create()
  const writer = await textWriter(pdf)
  const page = pdf.addPage(A4)
  write(page, writer, rtl, 60, { text: title, size: 18 })
  let top = 104
  for (const row of rows) {
    const pieces = Array.isArray(row) ? row : [row]
    for (const piece of pieces) write(page, writer, rtl, top, piece)
    top += Math.max(...pieces.map((piece) => piece.gap ?? 26))
  }
  pdf.setTitle(title)
  return pdf.save()
}

/** The supplier form's texts in each language; the blanks are the same kinds in both. */
const SUPPLIER_FORM = {
  en: {
    rtl: false,
    title: 'Supplier registration form',
    terms: 'This form registers a supplier with the buyer named below. Payment is due within 30 days of each invoice.',
    fee: 'The supplier confirms that the details below are correct. The annual fee is $12,500, starting 1 January 2027.',
    company: 'Company name: ______________________________',
    registration: 'Registration number: [____________]',
    address: 'Address: ________________________________________',
    customer: 'Customer: ________________________',
    confirmation: 'I, [______________], confirm the details above on behalf of the supplier.',
    name: 'Name:',
    role: 'Title:',
    date: 'Date:',
    signature: 'Signature: ______________________',
  },
  he: {
    rtl: true,
    title: 'טופס פרטי ספק',
    terms: 'טופס זה רושם ספק אצל המזמין. התשלום יבוצע בתוך 30 ימים ממועד כל חשבונית.',
    fee: 'הספק מאשר שהפרטים שלהלן נכונים. דמי השירות השנתיים הם 12,500 ש"ח, החל מ-1 בינואר 2027.',
    company: 'שם החברה: ______________________________',
    registration: 'ח.פ.: [____________]',
    address: 'כתובת: ________________________________________',
    customer: 'שם הלקוח: ________________________',
    confirmation: 'אני, [______________], מאשר/ת את הפרטים לעיל בשם הספק.',
    name: 'שם:',
    role: 'תפקיד:',
    date: 'תאריך:',
    signature: 'חתימה: ______________________',
  },
} as const

/** The supplier registration form with every kind of blank the assistant fills. */
function supplierForm(lang: keyof typeof SUPPLIER_FORM): Promise<Uint8Array> {
  const t = SUPPLIER_FORM[lang]
  return formPdf(
    t.title,
    [
      { text: t.terms },
      { text: t.fee },
      { text: t.company, gap: 30 },
      { text: t.registration },
      { text: t.address },
      { text: t.customer },
      { text: t.confirmation, gap: 40 },
      [{ text: t.name, width: 200 }, { text: t.role, x: 260, width: 200 }],
      { text: t.date },
      { text: t.signature },
    ],
    t.rtl,
  )
}

export const englishForm = () => supplierForm('en')
export const hebrewForm = () => supplierForm('he')

/** A page that is one picture of grey lines, as a scanner makes it: no text to read. */
export async function scannedPdf(): Promise<Uint8Array> {
  const canvas = newCanvas(300, 420)
  for (let row = 0; row < 18; row++) {
    const y = 40 + row * 19
    const length = row % 5 === 4 ? 120 : 230
    for (let x = 30; x < 30 + length; x += 1.5) dot(canvas, x, y, 2.2, [90, 90, 96])
  }
  const pdf = await PDFDocument.create()
  const page = pdf.addPage(A4)
  const image = await pdf.embedPng(encodePng(canvas))
  page.drawRectangle({ x: 0, y: 0, width: A4[0], height: A4[1], color: rgb(0.97, 0.96, 0.93) })
  page.drawImage(image, { x: 0, y: 0, width: A4[0], height: A4[1] })
  return pdf.save()
}

/**
 * Profiles for both demo organisations; the forms and the scan go to the second one, so that the first
 * keeps the short list the documents' browser tests count ("Service agreement" there has blanks too).
 */
export async function seedAssistantDemo(db: Db, tenants: string[]): Promise<void> {
  const [demo, second] = tenants
  setTenantProfile(db, demo, { profile: DEMO_PROFILES[0] })
  setTenantProfile(db, second, { profile: DEMO_PROFILES[1] })
  const day = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString()
  createDocument(db, { tenantId: second, title: 'Supplier registration form', status: 'draft', pdf: await englishForm(), fileName: 'supplier-form.pdf', updatedAt: day(0.2) })
  createDocument(db, { tenantId: second, title: 'טופס פרטי ספק', status: 'ready', pdf: await hebrewForm(), fileName: 'supplier-form-he.pdf', updatedAt: day(0.3) })
  createDocument(db, { tenantId: second, title: 'Scanned contract', status: 'draft', pdf: await scannedPdf(), fileName: 'scan.pdf', updatedAt: day(3) })
}
