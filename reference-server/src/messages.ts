// Error answers: a code and a message in the language that Accept-Language asks for.
export type Lang = 'he' | 'en'

const messages = {
  invalid_json: { en: 'The request is not valid JSON.', he: 'הבקשה אינה JSON תקין.' },
  unsupported_media_type: { en: 'Send the request as JSON.', he: 'יש לשלוח את הבקשה כ-JSON.' },
  body_too_large: { en: 'The request is too large.', he: 'הבקשה גדולה מדי.' },
  missing_field: { en: 'Fill in {field}.', he: 'חסר שדה: {field}.' },
  field_too_long: { en: '{field} is too long (at most {max} characters).', he: 'השדה {field} ארוך מדי (עד {max} תווים).' },
  invalid_credentials: { en: 'Wrong email or password.', he: 'האימייל או הסיסמה שגויים.' },
  account_locked: {
    en: 'Too many failed sign-ins. Try again in a few minutes.',
    he: 'יותר מדי ניסיונות התחברות שנכשלו. נסו שוב בעוד כמה דקות.',
  },
  mfa_invalid: { en: 'The verification code is wrong.', he: 'קוד האימות שגוי.' },
  mfa_expired: { en: 'The sign-in took too long. Sign in again.', he: 'ההתחברות ארכה יותר מדי. התחברו שוב.' },
  unauthorized: { en: 'Sign in to continue.', he: 'יש להתחבר כדי להמשיך.' },
  not_member: { en: "You aren't a member of this organization.", he: 'אינכם חברים בארגון הזה.' },
  not_found: { en: 'Not found.', he: 'לא נמצא.' },
  capture_gone: { en: 'This code has expired or was already used.', he: 'הקוד פג תוקף או שכבר נעשה בו שימוש.' },
  capture_not_png: { en: 'Send the signature as a PNG picture.', he: 'יש לשלוח את החתימה כתמונת PNG.' },
  capture_too_many: { en: 'Too many codes are waiting. Try again in a few minutes.', he: 'יותר מדי קודים ממתינים. נסו שוב בעוד כמה דקות.' },
  method_not_allowed: { en: 'This method is not allowed here.', he: 'הפעולה אינה מותרת כאן.' },
  internal: { en: 'Something went wrong on the server.', he: 'משהו השתבש בשרת.' },
  // documents
  no_tenant: { en: 'Choose an organization first.', he: 'יש לבחור ארגון קודם.' },
  not_signable: { en: 'This document has no PDF to sign.', he: 'למסמך הזה אין קובץ PDF לחתימה.' },
  revision_conflict: {
    en: 'The document was changed in Nibora since you opened it. Open it again to sign the latest version.',
    he: 'המסמך השתנה ב-Nibora מאז שפתחתם אותו. פתחו אותו שוב כדי לחתום על הגרסה העדכנית.',
  },
  asset_not_found: { en: 'This organization signature is not available.', he: 'חתימת הארגון הזו אינה זמינה.' },
  invalid_placements: { en: 'The signature positions are not valid.', he: 'מיקומי החתימות אינם תקינים.' },
  missing_file: { en: 'Attach a PDF file.', he: 'יש לצרף קובץ PDF.' },
  not_pdf: { en: 'Only PDF files can be uploaded.', he: 'אפשר להעלות רק קובצי PDF.' },
  file_too_large: { en: 'The file is too large (at most {max} MB).', he: 'הקובץ גדול מדי (עד {max} MB).' },
  not_multipart: { en: 'Send the file as a multipart form.', he: 'יש לשלוח את הקובץ כטופס multipart.' },
  // the document assistant
  ai_unavailable: {
    en: 'No AI model is set up for the organization. It can be set up on the Nibora website.',
    he: 'לא הוגדר מודל AI לארגון. אפשר להגדיר אותו באתר של Nibora.',
  },
  ai_budget: { en: 'The organization used up its monthly AI budget.', he: 'הארגון ניצל את תקציב ה-AI החודשי.' },
  no_text: {
    en: 'This PDF has no text layer (scanned). Read it with OCR on the Nibora website first.',
    he: 'למסמך אין שכבת טקסט (מסמך סרוק). קראו אותו קודם עם OCR באתר של Nibora.',
  },
  text_unavailable: { en: "The server can't read text from PDFs.", he: 'השרת לא יכול לקרוא טקסט מקובצי PDF.' },
  ai_failed: { en: "The AI model didn't answer. Try again in a moment.", he: 'מודל ה-AI לא ענה. נסו שוב בעוד רגע.' },
  locked: {
    en: 'The document is locked — sent for signature, signed or decided — so nothing was filled.',
    he: 'המסמך נעול — נשלח לחתימה, נחתם או שהלקוח הכריע בו — ולכן לא מולא.',
  },
  document_changed: {
    en: 'The document changed meanwhile — open it again and try again.',
    he: 'המסמך השתנה בינתיים — פתחו אותו מחדש ונסו שוב.',
  },
  no_permission: {
    en: "You don't have permission to edit the document, so nothing was filled.",
    he: 'אין לכם הרשאה לערוך את המסמך, ולכן לא מולא.',
  },
  pdf_unreadable: {
    en: "The server can't change this PDF: it is encrypted or damaged.",
    he: 'השרת לא יכול לשנות את קובץ ה-PDF הזה: הוא מוצפן או פגום.',
  },
  invalid_fills: { en: 'The values to fill in are not valid.', he: 'הערכים למילוי אינם תקינים.' },
  invalid_version: { en: 'Name the version to restore.', he: 'יש לציין את הגרסה לשחזור.' },
  version_not_found: { en: 'This version of the document does not exist.', he: 'הגרסה הזו של המסמך לא קיימת.' },
  invalid_failure: { en: 'Unknown failure code.', he: 'קוד תקלה לא מוכר.' },
} as const satisfies Record<string, Record<Lang, string>>

export type ErrorCode = keyof typeof messages

const fieldNames: Record<string, Record<Lang, string>> = {
  email: { en: 'Email', he: 'אימייל' },
  password: { en: 'Password', he: 'סיסמה' },
  code: { en: 'Verification code', he: 'קוד אימות' },
  mfa_token: { en: 'The sign-in challenge', he: 'אתגר ההתחברות' },
  tenant_id: { en: 'Organization', he: 'ארגון' },
  question: { en: 'the question', he: 'שאלה' },
  revision: { en: 'the revision', he: 'גרסה' },
}

/** Hebrew when the first language named is Hebrew (he or the old code iw); English otherwise. */
export function langOf(acceptLanguage: string | undefined): Lang {
  const first = (acceptLanguage ?? '').split(',')[0].trim().toLowerCase()
  return /^(he|iw)(?![a-z0-9_])/.test(first) ? 'he' : 'en'
}

export function messageOf(code: ErrorCode, lang: Lang, values: Record<string, string | number> = {}): string {
  let text: string = messages[code][lang]
  for (const [name, value] of Object.entries(values)) {
    const shown = name === 'field' ? (fieldNames[String(value)]?.[lang] ?? String(value)) : String(value)
    text = text.replace(`{${name}}`, shown)
  }
  return text
}

/** Thrown by handlers; the router turns it into a JSON error answer. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: ErrorCode,
    readonly values: Record<string, string | number> = {},
  ) {
    super(code)
  }
}
