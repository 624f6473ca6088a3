// Texts of the cloud screens: the cloud panel, sign-in, organisations, the account menu, the server dialog.
import type { Bilingual } from '../core/lang'

export const cloudTexts = {
  // the cloud panel without cloud support
  cloudTitle: { en: 'Nibora cloud', he: 'Nibora בענן' },
  cloudLocalOnly: {
    en: "Viewing and signing here happen on your computer only — files aren't uploaded anywhere. Your organization's documents open in the desktop app or on the Nibora website.",
    he: 'הצפייה והחתימה כאן נעשות במחשב שלכם בלבד, והקבצים לא עולים לשום מקום. את המסמכים של הארגון אפשר לפתוח באפליקציית הדסקטופ או באתר של Nibora.',
  },
  openSite: { en: 'Open Nibora', he: 'לאתר של Nibora' },
  // the sign-in card
  signInTitle: { en: 'Sign in to Nibora', he: 'התחברות ל-Nibora' },
  offline: { en: "Can't reach the Nibora server", he: 'אין חיבור לשרת של Nibora' },
  retry: { en: 'Retry', he: 'ניסיון חוזר' },
  signInIntro: {
    en: "Open your organization's documents, sign them with its saved signatures, and upload files from this computer.",
    he: 'פתחו את המסמכים של הארגון, חתמו עליהם עם החתימות השמורות והעלו קבצים מהמחשב.',
  },
  // the sign-in form
  email: { en: 'Email', he: 'אימייל' },
  password: { en: 'Password', he: 'סיסמה' },
  code: { en: 'Verification code', he: 'קוד אימות' },
  codeHint: { en: 'From your authenticator app, or a recovery code', he: 'הקוד מאפליקציית האימות, או קוד שחזור' },
  signIn: { en: 'Sign in', he: 'התחברות' },
  verify: { en: 'Verify', he: 'אימות' },
  back: { en: 'Back', he: 'חזרה' },
  changeServer: { en: 'Change server', he: 'שינוי שרת' },
  // the server dialog
  serverTitle: { en: 'Nibora server', he: 'שרת Nibora' },
  address: { en: 'Address', he: 'כתובת' },
  notAnAddress: { en: 'Not a valid address', he: 'כתובת לא תקינה' },
  useDefault: { en: 'Default', he: 'ברירת מחדל' },
  save: { en: 'Save', he: 'שמירה' },
  // organisations
  chooseOrganisation: { en: 'Choose an organization', he: 'בחירת ארגון' },
  signOut: { en: 'Sign out', he: 'התנתקות' },
  noOrganisations: { en: "This account isn't in any active organization.", he: 'החשבון לא שייך לאף ארגון פעיל.' },
  organisation: { en: 'Organization', he: 'ארגון' },
  // the account menu
  signOutOfNibora: { en: 'Sign out of Nibora', he: 'התנתקות מ-Nibora' },
  account: { en: 'Account', he: 'חשבון' },
  // the sign-in dialog
  sendIntro: {
    en: "To send the document for others to sign, sign in to Nibora. It's uploaded to your organization and you continue in the browser to choose the signers.",
    he: 'כדי לשלוח את המסמך לחתימה של אחרים, התחברו לחשבון Nibora. המסמך יעלה לארגון ותמשיכו בדפדפן לבחירת החותמים.',
  },
  checking: { en: 'Checking your sign-in…', he: 'בודק את ההתחברות…' },
} satisfies Record<string, Bilingual>

/** The server dialog's hint: "e.g. <host> or your organization's server". */
export const serverHint = (host: string): Bilingual => ({
  en: `e.g. ${host} or your organization's server`,
  he: `למשל ${host} או שרת של הארגון`,
})

export const documentsTexts = {
  title: { en: 'Documents in Nibora', he: 'המסמכים ב-Nibora' },
  refresh: { en: 'Refresh', he: 'רענון' },
  search: { en: 'Search documents', he: 'חיפוש מסמכים' },
  noneFound: { en: 'No documents found', he: 'לא נמצאו מסמכים' },
  noneYet: { en: 'No documents yet', he: 'אין עדיין מסמכים בארגון' },
  upload: { en: 'Upload to Nibora', he: 'העלאה ל-Nibora' },
} satisfies Record<string, Bilingual>
