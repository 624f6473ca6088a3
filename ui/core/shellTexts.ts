// Texts of the application shell (toolbar, home screen, document screen, password dialog, drop overlay).
import type { Bilingual } from './lang'
import { isMac } from './utils'

/** The modifier shown in shortcut hints: "⌘" on macOS, "Ctrl+" elsewhere. */
export const modPrefix = isMac ? '⌘' : 'Ctrl+'
export const hint = (key: string) => modPrefix + key

export const shellTexts = {
  pages: { en: 'Pages', he: 'עמודים' },
  home: { en: 'Home', he: 'לעמוד הבית' },
  unsaved: { en: 'Unsaved changes', he: 'יש שינויים שלא נשמרו' },
  openFile: { en: 'Open a file', he: 'פתיחת קובץ' },
  saveExport: { en: 'Save & export', he: 'שמירה וייצוא' },
  signedCopy: { en: 'Signed copy (PDF)', he: 'עותק חתום (PDF)' },
  copy: { en: 'Copy (PDF)', he: 'עותק (PDF)' },
  closeDocument: { en: 'Close the document', he: 'סגירת המסמך' },
  opening: { en: 'Opening…', he: 'פותח…' },
  cancelOpening: { en: 'Cancel', he: 'ביטול' },
  toEnglish: { en: 'Switch to English', he: 'Switch to English' },
  toHebrew: { en: 'מעבר לעברית', he: 'מעבר לעברית' },
  // home screen
  heading: { en: 'View and sign PDFs', he: 'צפייה וחתימה על PDF' },
  tagline: {
    en: 'Files open and get signed on your computer — nothing is uploaded.',
    he: 'הקבצים נפתחים ונחתמים במחשב שלכם — בלי להעלות אותם לשום מקום.',
  },
  openPdf: { en: 'Open a PDF', he: 'פתיחת קובץ PDF' },
  orDrag: { en: 'or drag a file here', he: 'או גררו קובץ לכאן' },
  trySample: { en: 'Try a sample document', he: 'לנסות עם מסמך לדוגמה' },
  toOpen: { en: 'to open', he: 'לפתיחה' },
  recent: { en: 'Recent', he: 'נפתחו לאחרונה' },
  clear: { en: 'Clear', he: 'ניקוי הרשימה' },
  removeRecent: { en: 'Remove from the list', he: 'הסרה מהרשימה' },
  webHint: {
    en: 'There is also a desktop app (Mac and Windows) that opens PDFs straight from your folders.',
    he: 'יש גם אפליקציה למחשב (Mac ו-Windows) שפותחת קובצי PDF ישירות מהתיקיות.',
  },
  // document screen
  openAnother: { en: 'Open another file', he: 'פתיחת קובץ אחר' },
  // password dialog
  passwordTitle: { en: 'This file is password-protected', he: 'הקובץ מוגן בסיסמה' },
  password: { en: 'Password', he: 'סיסמה' },
  wrongPassword: { en: 'Wrong password', he: 'הסיסמה שגויה' },
  cancel: { en: 'Cancel', he: 'ביטול' },
  open: { en: 'Open', he: 'פתיחה' },
  // drop overlay
  dropToOpen: { en: 'Drop to open the file', he: 'שחררו כדי לפתוח את הקובץ' },
} satisfies Record<string, Bilingual>

export const PRODUCT = 'Nibora'

/** The window title: the file's name and the product, or the product alone. */
export function windowTitle(fileName: string | null | undefined): string {
  return fileName ? `${fileName} — ${PRODUCT}` : PRODUCT
}
